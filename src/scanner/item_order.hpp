#pragma once

#include <vector>

#include "records/scan_item.hpp"

namespace kestrom {

// Sorts items into report order: reclaimable states ("orphaned", "inactive_session",
// "safe_cache", "needs_review") first, then larger sizeBytes first; ties keep their order. Pure.
void sort_report_order(std::vector<ScanItem>& items);

}  // namespace kestrom
