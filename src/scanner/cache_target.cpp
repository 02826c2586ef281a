/*
 * Turns cache targets into scan items. Each target is checked for existence, sized and classified,
 * in parallel over a list, and anything under 4096 bytes is dropped. A pin overrides every
 * classification when the item is pushed. safe_cache_target builds the default low-risk target
 * that scanners hand in.
 */
#include "scanner/cache_target.hpp"

#include "scanner/scan_fs.hpp"
#include "scanner/scan_primitives.hpp"
#include "scanner/work_pool.hpp"

namespace kestrom {

namespace {
constexpr uint64_t MIN_CACHE_BYTES = 4096;
}

std::optional<ScanItem> cache_item(const CacheTarget& target, const ProcessSnapshot& snapshot,
                                   int64_t now) {
    // A missing path gives no item, and its folder is never walked.
    if (!stat_exists(target.path)) return std::nullopt;
    const uint64_t size = dir_size(target.path);
    if (size < MIN_CACHE_BYTES) return std::nullopt;

    const std::string key = path_key(target.path);
    const uint64_t mtime = modified_secs(target.path);
    const double ageHours = age_hours(now, mtime);
    // When a minimum age is set, it decides auto-selection instead of safeDefault; with
    // minAgeHours 168, a folder last modified 200 hours ago is selected and one 100 hours old is
    // not.
    const bool autoSelect =
        target.minAgeHours ? ageHours >= *target.minAgeHours : target.safeDefault;
    const bool running = process_running(snapshot, target.app);

    ScanItem item;
    item.id = target.idPrefix + "::" + key;
    item.app = target.app;
    item.appLabel = app_label(target.app);
    item.category = target.category;
    // The lock flag takes precedence. Otherwise a cache of a running app needs review. Only when
    // neither applies do the target's own codes and auto-selection hold.
    if (target.lockFlag) {
        item.impactCode = "app_running_lock";
        item.riskLevel = RiskLevel::protected_active;
        item.sessionState = SessionState::active;
        item.safeToAutoSelect = false;
        item.activeReason = std::string(app_label(target.app)) + " em execução (em uso)";
    } else if (target.category == ItemCategory::cache && running) {
        item.impactCode = "app_live_runtime";
        item.riskLevel = RiskLevel::caution_backup;
        item.sessionState = SessionState::needs_review;
        item.safeToAutoSelect = false;
    } else {
        item.impactCode = target.kind;
        item.riskLevel = target.riskLevel;
        item.sessionState = target.sessionState;
        item.safeToAutoSelect = autoSelect;
    }
    item.name = target.name;
    item.path = path_text(target.path);
    item.sizeBytes = size;
    item.lastModifiedEpoch = static_cast<int64_t>(mtime);
    item.ageHours = ageHours;
    item.sessionNote = target.description;
    // Pinning is not applied here; push_item_with_pin sets it afterwards.
    item.heavyArtifactsBytes = 0;
    item.isPinned = false;
    item.isPermanentBranch = false;
    return item;
}

std::vector<ScanItem> cache_items(const std::vector<CacheTarget>& targets,
                                  const ProcessSnapshot& snapshot, int64_t now) {
    // Targets that yield no item are dropped; the rest keep the order in which parallel_map
    // returns them.
    auto measured = parallel_map(
        targets, [&](const CacheTarget& target) { return cache_item(target, snapshot, now); });
    std::vector<ScanItem> items;
    for (auto& item : measured) {
        if (item) items.push_back(std::move(*item));
    }
    return items;
}

void push_item_with_pin(std::vector<ScanItem>& items, const std::set<std::string>& pinned,
                        ScanItem item) {
    // Matching uses the path_key of the item's path, so the pinned set holds path keys; a pin
    // replaces every risk field and stops auto-selection.
    if (!pinned.empty() && pinned.contains(path_key(item.path))) {
        item.isPinned = true;
        item.sessionState = SessionState::protected_;
        item.riskLevel = RiskLevel::protected_active;
        item.impactCode = "pinned";
        item.safeToAutoSelect = false;
        item.activeReason = "Protegido manualmente pelo usuário";
    }
    items.push_back(std::move(item));
}

CacheTarget safe_cache_target(AppId app, std::string name, std::filesystem::path path,
                              std::string_view kind, std::string description, bool lockFlag) {
    CacheTarget target;
    target.name = std::move(name);
    target.path = std::move(path);
    // The item id is this "cache" prefix joined with the path key.
    target.idPrefix = "cache";
    target.kind = kind;
    target.description = std::move(description);
    // Auto-selected by default, unless cache_item finds the lock flag or a running app.
    target.safeDefault = true;
    target.lockFlag = lockFlag;
    target.riskLevel = RiskLevel::safe_zero_loss;
    target.category = ItemCategory::cache;
    target.app = app;
    target.sessionState = SessionState::safe_cache;
    return target;
}

}  // namespace kestrom
