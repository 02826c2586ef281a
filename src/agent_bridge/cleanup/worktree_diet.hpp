#pragma once

#include <string>
#include <vector>

#include "agent_bridge/cleanup/removal_engine.hpp"
#include "records/cleanup_records.hpp"
#include "records/scan_item.hpp"

namespace kestrom {

// Removes only the heavy build-artifact folders (HEAVY_ARTIFACT_NAMES) of each worktree item,
// to the trash or permanently. Pinned items, other categories, protected roots, missing
// folders and worktrees without artifact folders get no outcome. The worktree's folder is
// opened once and every artifact is found and reached from it by descriptor, no link
// followed; permanent removal goes through that descriptor, and the trash is handed a path
// only once it leads to the very folder found. An artifact folder is left whole, failing the
// item, when it is or holds a mount point (mount_refusal), when a mount point lies between the
// worktree's folder and it, or when it is no longer the folder found. A folder with an
// artifact's name that holds ".git" at its top is a checkout of its own and no artifact. A
// failed item still reports the bytes of the folders it did remove. Never fails as a whole.
// Touches the disk.
ExecutionResult diet_items(const std::vector<ScanItem>& items, DeleteMode mode);
ExecutionResult diet_items(const std::vector<ScanItem>& items, DeleteMode mode,
                           const CleanupCalls& calls);

// Appends to `found` the artifact folders below `folder`, depth first in listing order, from
// its direct children (depth 0) down to four levels below it. Never enters ".git", an artifact
// folder or a symbolic link, and leaves out artifact-named folders that hold ".git". Folders
// that cannot be listed are skipped. Reads the disk only.
void collect_artifact_dirs(const std::string& folder, unsigned depth,
                           std::vector<std::string>& found);

}  // namespace kestrom
