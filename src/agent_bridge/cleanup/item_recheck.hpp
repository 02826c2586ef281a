#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/cleanup_records.hpp"
#include "records/scan_item.hpp"

namespace kestrom {

// What a caller asks of an item: its removal, or a diet of its build artifacts.
enum class CleanupAction { remove, diet };

// The item with a fresh dirty state when it is a worktree still on disk (runs git): clean, or
// dirty with the caution risk; a folder whose state git cannot tell comes back dirty. Any
// other item comes back as it is.
ScanItem with_fresh_worktree_state(ScanItem item);

// Why an item of a stored scan must not be handed to the removal or the diet now, although the
// scan allowed it; none when it may. A linked worktree found through its repository's metadata
// that is still on disk must still link back to that repository (a folder made at its path
// since is someone else's), for either action; for a removal, a worktree the scan did not see
// dirty must not be dirty now, and one it saw clean not of a state git cannot tell. Reads the
// disk and runs git.
std::optional<std::string> recheck_refusal(const ScanItem& item, CleanupAction action);

// Runs `engine` on the items that pass recheck_refusal and adds a failed outcome (freeing
// nothing) for each other one, with `failure` in front of its cause, in item order.
ExecutionResult run_rechecked(
    const std::vector<ScanItem>& items, CleanupAction action, const std::string& failure,
    const std::function<ExecutionResult(const std::vector<ScanItem>&)>& engine);

}  // namespace kestrom
