#pragma once

#include <string>
#include <vector>

#include "agent_bridge/removal_engine.hpp"
#include "records/cleanup_records.hpp"
#include "records/scan_item.hpp"

namespace kestrom {

// Removes only the heavy build-artifact folders (HEAVY_ARTIFACT_NAMES) of each worktree item,
// to the trash or permanently. Pinned items, other categories, protected roots, missing
// folders and worktrees without artifact folders get no outcome. An artifact folder that is or
// holds a mount point (mount_refusal) is left whole and fails the item. A failed item still reports
// the bytes of the folders it did remove. Never fails as a whole. Touches the disk.
ExecutionResult diet_items(const std::vector<ScanItem>& items, DeleteMode mode);
ExecutionResult diet_items(const std::vector<ScanItem>& items, DeleteMode mode,
                           const CleanupCalls& calls);

// Appends to `found` the artifact folders below `folder`, depth first in listing order, from
// its direct children (depth 0) down to four levels below it. Never enters ".git", an artifact
// folder or a symbolic link. Folders that cannot be listed are skipped. Reads the disk only.
void collect_artifact_dirs(const std::string& folder, unsigned depth,
                           std::vector<std::string>& found);

}  // namespace kestrom
