/*
 * Rechecks worktree items of a stored scan against the disk and git just before a cleanup runs.
 * with_fresh_worktree_state refreshes an item's dirty flag and risk. recheck_refusal gives the
 * cause for holding an item back. run_rechecked applies recheck_refusal to a batch, hands the kept
 * items to the engine and merges the refused ones back as failed outcomes in item order. Only
 * worktree items still present on disk are checked; every other item passes unchanged.
 */
#include "agent_bridge/cleanup/item_recheck.hpp"

#include <sys/stat.h>

#include <cstddef>

#include "git/worktree_probe.hpp"
#include "scanner/worktree_links.hpp"

namespace kestrom {

namespace {

// lstat does not follow links, so a symbolic link counts as present even when its target is gone.
bool on_disk(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

ScanItem with_fresh_worktree_state(ScanItem item) {
    if (item.category != ItemCategory::worktree || !on_disk(item.path)) return item;
    // A folder whose state git cannot tell, checkout or not, may hold work found nowhere else.
    if (worktree_dirty(item.path).value_or(true)) {
        item.isDirty = true;
        item.riskLevel = RiskLevel::caution_backup;
        item.impactCode = "dirty_worktree";
        item.safeToAutoSelect = false;
    } else {
        item.isDirty = false;
    }
    return item;
}

std::optional<std::string> recheck_refusal(const ScanItem& item, CleanupAction action) {
    if (item.category != ItemCategory::worktree || !on_disk(item.path)) return std::nullopt;
    if (item.id.starts_with(LINKED_GIT_ID_PREFIX) &&
        !(item.parentRepo && links_back_to_repository(item.path, *item.parentRepo)))
        return "it no longer links back to its repository" +
               (item.parentRepo ? " " + *item.parentRepo : std::string()) +
               " (the folder was replaced since the scan); rescan first";
    // A worktree chosen while the scan saw it dirty was chosen knowingly; one it saw clean
    // or could not tell must not have become dirty, nor untellable after being clean.
    if (action == CleanupAction::remove && item.isDirty != true) {
        const std::optional<bool> dirty = worktree_dirty(item.path);
        // Comparing the optional with true holds only when git answered and said dirty.
        if (dirty == true) return "it has uncommitted changes since the scan";
        // Refused only when the scan saw the item clean (false); an item whose scan state was
        // already unknown (nullopt) passes here.
        if (!dirty && item.isDirty == false)
            return "git can no longer tell whether it has uncommitted changes; rescan first";
    }
    return std::nullopt;
}

ExecutionResult run_rechecked(
    const std::vector<ScanItem>& items, CleanupAction action, const std::string& failure,
    const std::function<ExecutionResult(const std::vector<ScanItem>&)>& engine) {
    std::vector<ScanItem> kept;
    std::vector<std::optional<std::string>> refusals;
    for (const ScanItem& item : items) {
        refusals.push_back(recheck_refusal(item, action));
        if (!refusals.back()) kept.push_back(item);
    }
    // The engine is never called with an empty list; an empty result stands in.
    ExecutionResult done = kept.empty() ? ExecutionResult{} : engine(kept);
    // With nothing refused, the engine's result is returned untouched.
    if (kept.size() == items.size()) return done;

    ExecutionResult result = std::move(done);
    std::vector<ItemOutcome> engine_outcomes = std::move(result.outcomes);
    result.outcomes.clear();
    std::size_t next = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (refusals[i]) {
            result.outcomes.push_back(
                ItemOutcome{items[i].id, items[i].path, false, 0, failure + *refusals[i]});
            // Each refused item is added to the counts of the engine's result.
            ++result.failed;
            ++result.totalRequested;
        } else if (next < engine_outcomes.size() && engine_outcomes[next].id == items[i].id) {
            result.outcomes.push_back(std::move(engine_outcomes[next++]));
        }
    }
    // Engine outcomes left unmatched are appended at the end, so none are dropped.
    for (; next < engine_outcomes.size(); ++next)
        result.outcomes.push_back(std::move(engine_outcomes[next]));
    return result;
}

}  // namespace kestrom
