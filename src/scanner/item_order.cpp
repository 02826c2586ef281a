/*
 * Puts scan items in report order with a stable sort on reclaimability, then on size from largest
 * down.
 */
#include "scanner/item_order.hpp"

#include <algorithm>

namespace kestrom {

void sort_report_order(std::vector<ScanItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) {
        const bool ra = is_reclaimable(a.sessionState);
        const bool rb = is_reclaimable(b.sessionState);
        // A reclaimable item sorts ahead of a non-reclaimable one.
        if (ra != rb) return ra;
        return a.sizeBytes > b.sizeBytes;
    });
}

}  // namespace kestrom
