/*
 * Checks that sort_report_order ranks scan items by session state before size. One mixed list of
 * eight items is sorted in place, and its ids are compared with the expected order.
 */
#include "scanner/item_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrom {
namespace {

// Sets only id, session state and size; every other field keeps its default.
ScanItem item(const char* id, SessionState state, uint64_t size) {
    ScanItem i;
    i.id = id;
    i.sessionState = state;
    i.sizeBytes = size;
    return i;
}

std::vector<std::string> ids(const std::vector<ScanItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
}

TEST(ItemOrder, ReclaimableFirstThenLargerFirstAndStableOnTies) {
    using S = SessionState;
    std::vector<ScanItem> items = {
        item("active-10", S::active, 10),
        item("huge-protected", S::protected_, 10'000'000'000),
        item("review-a", S::needs_review, 500),
        item("cache-10", S::safe_cache, 10),
        item("orphan-10b", S::orphaned, 10),
        item("review-b", S::needs_review, 500),
        item("inactive-900", S::inactive_session, 900),
        item("active-big", S::active, 20'000),
    };
    // The 10-billion-byte protected item lands after the 10-byte cache and orphan items, so state
    // outranks size. review-a and review-b share state and size and keep their input order.
    // active-big (20000) comes before active-10.
    sort_report_order(items);
    EXPECT_EQ(ids(items), (std::vector<std::string>{"inactive-900", "review-a", "review-b",
                                                    "cache-10", "orphan-10b", "huge-protected",
                                                    "active-big", "active-10"}));
}

}  // namespace
}  // namespace kestrom
