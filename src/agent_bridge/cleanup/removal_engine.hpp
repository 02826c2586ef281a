#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/saturating.hpp"
#include "fs/fd_remover.hpp"
#include "records/cleanup_records.hpp"
#include "records/scan_item.hpp"

namespace kestrom {

// Everything a cleanup run does to the disk goes through these, so that a test can make one
// file-system call or the trash fail.
struct CleanupCalls {
    FsCalls fs;
    std::expected<void, std::string> (*trash)(const std::string& path);
};

// The real file-system calls and the desktop trash.
const CleanupCalls& system_cleanup_calls();

// Removes the items, in order, to the trash or permanently, and reports one outcome per item.
// Pinned items and protected roots are refused, and so is a worktree that git holds locked;
// a path already gone is a success that frees 0, and a path still there after a removal that
// reported success is a failure that frees 0. An item of an older scan is checked again first
// (recheck_refusal). An item that is a mount point or holds one (mount_refusal) fails with
// nothing of it touched. A symbolic link is removed as the link and frees 0.
// A worktree goes with its own entry in its repository's ".git/worktrees" (the one that links
// back to it), in the trash as an entry of its own; nothing else of the repository is touched,
// and no entry is reached through a link. A permanent removal goes by descriptor and refuses a
// full clone and a worktree that holds submodules. Orphaned metadata is that one entry.
// Never fails as a whole. Touches the disk and runs git (status probes).
ExecutionResult remove_items(const std::vector<ScanItem>& items, DeleteMode mode);
ExecutionResult remove_items(const std::vector<ScanItem>& items, DeleteMode mode,
                             const CleanupCalls& calls);

// The warning for an item that was removed while in use (risk "protected_active", state
// "active" or an activeReason); empty for an item not in use. Pure.
std::optional<std::string> in_use_warning(const ScanItem& item);

}  // namespace kestrom
