/*
 * Runs the two cleanup commands and the folder inspection. Delete and diet share run_cleanup, and
 * a CleanupKind picks each one's empty-selection code, standard-error tag and engine. run_cleanup
 * reads the arguments and copies the chosen items out of the stored report under its lock. It then
 * releases the lock and runs the engine on the blocking pool; only on success does it add the
 * freed bytes to the lifetime totals before serializing the result. Inspection runs
 * inspect_folder_contents on the blocking pool and keeps a failed job apart from a failed
 * inspection.
 */
#include "desktop/commands/cleanup_commands.hpp"

#include <cstdio>
#include <optional>

#include "agent_bridge/cleanup/item_recheck.hpp"
#include "desktop/app/app_context.hpp"
#include "desktop/app/scan_routine.hpp"
#include "records/settings_slot.hpp"
#include "scanner/folder_contents.hpp"

namespace kestrom::desktop {

namespace {

// What differs between the two cleanup commands; DELETE_KIND and DIET_KIND below are its only
// instances.
struct CleanupKind {
    const char* empty_selection;
    const char* stderr_tag;
    bool diet;  // diet_items instead of remove_items
};

const CleanupKind DELETE_KIND{"ERR_NO_SELECTION", "[clean] task error: ", false};
const CleanupKind DIET_KIND{"ERR_NO_DIET_SELECTION", "[diet] task error: ", true};

CommandResult run_cleanup(DesktopApp& app, const CommandArgs& args, const CleanupKind& kind) {
    auto ids = args.text_list("itemIds");
    if (!ids) return std::unexpected(ids.error());
    auto mode = args.delete_mode("mode");
    if (!mode) return std::unexpected(mode.error());

    std::vector<ScanItem> selection;
    {
        // The lock is held only while the matching items are copied, and the block ends before the
        // engine runs, so a long removal does not hold the stored report.
        auto stored = app.state.last_report.lock();
        if (stored.failed()) return std::unexpected(std::string("ERR_SETTINGS_LOCK"));
        if (!stored->has_value()) return std::unexpected(std::string("ERR_NO_SCAN"));
        selection = collect_items_by_ids((*stored)->items, *ids);
    }
    // Empty when the id list is empty or when no id matches a stored item.
    if (selection.empty()) return std::unexpected(std::string(kind.empty_selection));

    // The removal checks the stored items again itself; the diet gets the same checks here.
    auto result = app.runtime.run_blocking(
        [engine = kind.diet ? app.services.diet : app.services.remove, diet = kind.diet,
         selection = std::move(selection), mode = *mode] {
            if (!diet) return engine(selection, mode);
            const std::string failure = mode == DeleteMode::permanent
                                            ? "Failed to delete artifact: "
                                            : "Failed to move artifact to Trash: ";
            return run_rechecked(
                selection, CleanupAction::diet, failure,
                [&](const std::vector<ScanItem>& kept) { return engine(kept, mode); });
        });
    // A failed job: its detail goes only to standard error, the page gets the fixed code, and the
    // totals stay unchanged.
    if (!result) {
        std::string line = kind.stderr_tag + result.error() + "\n";
        std::fputs(line.c_str(), stderr);
        return std::unexpected(std::string("ERR_CLEAN_FAILED"));
    }

    add_saved_bytes(app.state.settings, result->totalFreedBytes, *mode);
    return execution_result_to_json(*result);
}

}  // namespace

std::vector<ScanItem> collect_items_by_ids(const std::vector<ScanItem>& items,
                                           const std::vector<std::string>& ids) {
    std::vector<ScanItem> selection;
    // Items form the outer loop and ids the inner one, with a break after the first match, so
    // items [a,b,c] and ids [c,a,a] give [a,c].
    for (const ScanItem& item : items) {
        for (const std::string& id : ids) {
            if (item.id == id) {
                selection.push_back(item);
                break;
            }
        }
    }
    return selection;
}

CommandResult delete_selected_items_command(DesktopApp& app, const CommandArgs& args) {
    return run_cleanup(app, args, DELETE_KIND);
}

CommandResult diet_worktrees_command(DesktopApp& app, const CommandArgs& args) {
    return run_cleanup(app, args, DIET_KIND);
}

CommandResult inspect_item_contents_command(DesktopApp& app, const CommandArgs& args) {
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());
    auto inspected = app.runtime.run_blocking(
        [path = std::move(*path)] { return inspect_folder_contents(path); });
    // The outer layer is the job itself failing; the inner one is inspect_folder_contents' own
    // error, passed on as it is.
    if (!inspected) return std::unexpected("Falha ao inspecionar pasta: " + inspected.error());
    if (!*inspected) return std::unexpected(inspected->error());
    return to_compact_text(**inspected);
}

}  // namespace kestrom::desktop
