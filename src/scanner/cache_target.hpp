#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/scan_item.hpp"
#include "scanner/process_snapshot.hpp"

namespace kestrom {

// A cache, log, temporary or archive folder that a scanner wants reported; cache_item
// measures it and decides its item.
struct CacheTarget {
    std::optional<double> minAgeHours;  // auto-selectable only from this age on
    std::string name;
    std::filesystem::path path;
    std::string idPrefix;
    std::string kind;          // impact code when no running agent changes it
    std::string description;   // becomes the sessionNote
    bool safeDefault = false;  // auto-selectable when minAgeHours is absent
    bool lockFlag = false;     // locked while its agent runs
    RiskLevel riskLevel = RiskLevel::safe_zero_loss;
    ItemCategory category = ItemCategory::cache;
    AppId app = AppId::claude;
    SessionState sessionState = SessionState::safe_cache;
};

// A regenerable cache of `app` under the "cache" identifier prefix: safe and selected
// automatically. Pure.
CacheTarget safe_cache_target(AppId app, std::string name, std::filesystem::path path,
                              std::string_view kind, std::string description,
                              bool lockFlag = false);

// Measures the target and builds its item; nothing when the path cannot be read or holds less
// than 4096 bytes. Reads the disk (metadata and a size walk); never writes.
std::optional<ScanItem> cache_item(const CacheTarget& target, const ProcessSnapshot& snapshot,
                                   int64_t now);

// Runs cache_item over the targets on a work pool; the results keep the targets' order and
// targets without an item are left out. Reads the disk; never writes.
std::vector<ScanItem> cache_items(const std::vector<CacheTarget>& targets,
                                  const ProcessSnapshot& snapshot, int64_t now);

// Appends the item, turned into a protected one when its path key is in `pinned` (a set of
// path keys). Pure.
void push_item_with_pin(std::vector<ScanItem>& items, const std::set<std::string>& pinned,
                        ScanItem item);

}  // namespace kestrom
