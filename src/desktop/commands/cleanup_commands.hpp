#pragma once

#include <string>
#include <vector>

#include "desktop/commands/command_args.hpp"
#include "records/scan_item.hpp"

namespace kestrom::desktop {

class DesktopApp;

// Copies of the items whose id equals one of the ids byte for byte, in item order, each once.
// Pure.
std::vector<ScanItem> collect_items_by_ids(const std::vector<ScanItem>& items,
                                           const std::vector<std::string>& ids);

// delete_selected_items {itemIds, mode}: removes copies of the stored report's chosen items on
// the blocking pool, adds the freed bytes to the lifetime totals and answers the ExecutionResult
// (the dispatcher delivers a success after the rescan, whose "scan-updated" goes out first).
// Errors, in the order tested: the argument rejection, "ERR_SETTINGS_LOCK" (the report's lock
// failed), "ERR_NO_SCAN", "ERR_NO_SELECTION", "ERR_CLEAN_FAILED" (the removal job failed: a
// "[clean] task error: " line on standard error, no totals, no rescan). Blocks; touches the disk.
CommandResult delete_selected_items_command(DesktopApp& app, const CommandArgs& args);

// diet_worktrees {itemIds, mode}: the same with diet_items, "ERR_NO_DIET_SELECTION" and a
// "[diet] task error: " line. The stored items are checked again first as remove_items checks
// them (run_rechecked): one that fails the check gets a failed outcome and is not dieted.
CommandResult diet_worktrees_command(DesktopApp& app, const CommandArgs& args);

// inspect_item_contents {path}: the InspectResult of any path, inspected on the blocking pool;
// "Path no longer exists on disk" when it cannot be read, "Falha ao inspecionar pasta: <cause>"
// when the job fails. Takes no lock and rescans nothing. Blocks; reads the disk.
CommandResult inspect_item_contents_command(DesktopApp& app, const CommandArgs& args);

}  // namespace kestrom::desktop
