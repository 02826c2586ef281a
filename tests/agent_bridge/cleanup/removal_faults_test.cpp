// Removal and proposal files under injected failures: a failure at each call index, with each
// error a disk meets, fails the item with its cause, frees nothing it claims, never turns a
// refused trash into a deletion, and leaves a disk that the next scan reports as it is.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "agent_bridge/cleanup/proposals.hpp"
#include "agent_bridge/cleanup/removal_engine.hpp"
#include "fs/trash.hpp"
#include "scanner/full_scan.hpp"
#include "support/cleanup_fixture.hpp"
#include "support/failing_calls.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::calls_counted;
using testing::entry_exists;
using testing::fail_call_number;
using testing::failing_fs_calls;
using testing::fault_due;
using testing::item_at;
using testing::read_file;
using testing::TrashHome;

constexpr int ERRORS[] = {EACCES, EXDEV, ENOSPC, EBUSY, ENOENT};

std::expected<void, std::string> trash_that_may_fail(const std::string& path) {
    if (fault_due()) return std::unexpected(std::string(std::strerror(errno)));
    return move_to_trash(path);
}

CleanupCalls failing_cleanup_calls() {
    return CleanupCalls{failing_fs_calls(), trash_that_may_fail};
}

// The bytes of the regular files under `root`, as a scan counts them.
std::uint64_t bytes_under(const fs::path& root) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

// A Claude cache folder of files and folders, found by a scan of the home. Each file is above
// the size below which a scan leaves a cache out.
struct CacheHome {
    TrashHome home;
    fs::path cache = home.path(".config/Claude/Cache");

    CacheHome() {
        home.write(".config/Claude/Cache/a", std::string(5000, 'a'));
        home.write(".config/Claude/Cache/sub/b", std::string(6000, 'b'));
        home.write(".config/Claude/Cache/sub/deeper/c", std::string(7000, 'c'));
        home.write(".config/Claude/Cache/z", std::string(8000, 'z'));
    }

    std::optional<ScanItem> scanned() const {
        AppSettings settings;
        settings.githubIntegrationEnabled = false;
        ScanOverrides overrides;
        overrides.snapshot = ProcessSnapshot{};  // no agent runs, whatever runs the tests
        overrides.now = static_cast<std::int64_t>(std::time(nullptr)) + 3600;
        for (const ScanItem& item : full_scan(settings, overrides).report.items)
            if (item.path == cache.string()) return item;
        return std::nullopt;
    }
};

TEST(RemovalFaults, PermanentRemovalFailingAtAnyCallFailsTheItemAndTheNextScanSeesTheRest) {
    for (int error : ERRORS) {
        for (int n = 1;; ++n) {
            CacheHome h;
            const std::optional<ScanItem> before = h.scanned();
            ASSERT_TRUE(before.has_value());
            ASSERT_EQ(before->sizeBytes, 26000u);

            fail_call_number(n, error);
            const ExecutionResult r =
                remove_items({*before}, DeleteMode::permanent, failing_cleanup_calls());
            const int calls = calls_counted();
            fail_call_number(0, 0);

            const std::string where =
                "call " + std::to_string(n) + " fails with " + std::strerror(error);
            ASSERT_EQ(r.outcomes.size(), 1u) << where;
            const ItemOutcome& outcome = r.outcomes[0];
            if (outcome.success) {
                EXPECT_FALSE(entry_exists(h.cache)) << where;
                EXPECT_EQ(outcome.freedBytes, 26000u) << where;
                EXPECT_EQ(r.totalFreedBytes, 26000u) << where;
            } else {
                const std::string cause = outcome.error.value_or("");
                EXPECT_TRUE(cause.starts_with("Failed to ")) << where << ": " << cause;
                // A call that says an entry vanished fails the item on the folder left behind.
                if (error != ENOENT) {
                    EXPECT_NE(cause.find(std::strerror(error)), std::string::npos)
                        << where << ": " << cause;
                }
                EXPECT_EQ(outcome.freedBytes, 0u) << where;
                EXPECT_EQ(r.totalFreedBytes, 0u) << where;
                EXPECT_EQ(r.failed, 1u) << where;
            }

            // The next scan reports what is left, at its size, or nothing when it is gone.
            const std::optional<ScanItem> after = h.scanned();
            if (entry_exists(h.cache)) {
                const std::uint64_t left = bytes_under(h.cache);
                if (left > 0) {
                    ASSERT_TRUE(after.has_value()) << where;
                }
                if (after) {
                    EXPECT_EQ(after->sizeBytes, left) << where;
                }
            } else {
                EXPECT_FALSE(after.has_value()) << where;
            }
            if (n > calls) {
                EXPECT_TRUE(outcome.success) << where << ": " << outcome.error.value_or("");
                break;
            }
        }
    }
}

TEST(RemovalFaults, RefusedTrashFailsTheItemAndDeletesNothing) {
    const ItemCategory categories[] = {ItemCategory::cache, ItemCategory::session_data,
                                       ItemCategory::archived_history};
    for (ItemCategory category : categories) {
        for (int error : ERRORS) {
            CacheHome h;
            const ScanItem item = item_at(h.cache, category, 26000);

            fail_call_number(1, error);
            const ExecutionResult r =
                remove_items({item}, DeleteMode::recycle_bin, failing_cleanup_calls());
            const int calls = calls_counted();
            fail_call_number(0, 0);

            const std::string where =
                std::string(to_text(category)) + ", trash fails with " + std::strerror(error);
            ASSERT_EQ(r.outcomes.size(), 1u) << where;
            EXPECT_FALSE(r.outcomes[0].success) << where;
            EXPECT_EQ(r.outcomes[0].error.value_or(""),
                      std::string("Failed to move to Trash: ") + std::strerror(error))
                << where;
            EXPECT_EQ(r.totalFreedBytes, 0u) << where;
            // The trash was the only call: nothing was deleted in its place.
            EXPECT_EQ(calls, 1) << where;
            EXPECT_EQ(bytes_under(h.cache), 26000u) << where;
            EXPECT_FALSE(entry_exists(h.home.trash_files() / "Cache")) << where;
            const std::optional<ScanItem> after = h.scanned();
            ASSERT_TRUE(after.has_value()) << where;
            EXPECT_EQ(after->sizeBytes, 26000u) << where;
        }
    }
}

TEST(RemovalFaults, ProposalFileIsCompleteOrAbsentForAFailureAtEveryCall) {
    for (int error : ERRORS) {
        for (int n = 1;; ++n) {
            testing::TempHome home;
            ScanItem item = item_at(home.path("x/cache"), ItemCategory::cache, 1000);
            item.safeToAutoSelect = true;

            fail_call_number(n, error);
            const auto created =
                create_proposal({item}, std::nullopt, std::nullopt, "delete", failing_fs_calls());
            const int calls = calls_counted();
            fail_call_number(0, 0);

            const std::string where =
                "call " + std::to_string(n) + " fails with " + std::strerror(error);
            // A failed proposal leaves no file, not even a temporary one. (After a stored
            // one, the removal of its temporary name may be the call that failed.)
            size_t proposals = 0;
            for (const auto& entry : fs::directory_iterator(proposals_dir())) {
                EXPECT_TRUE(created.has_value()) << where << ": " << entry.path();
                if (entry.path().extension() == ".json") ++proposals;
            }
            if (created) {
                EXPECT_EQ(proposals, 1u) << where;
                const auto read = read_proposal(proposals_dir(), created->proposalId);
                ASSERT_TRUE(read.has_value()) << where << ": " << read.error();
                EXPECT_EQ(*read, *created) << where;
            } else {
                EXPECT_TRUE(created.error().starts_with("Failed to save proposal: "))
                    << where << ": " << created.error();
            }
            if (n > calls) {
                EXPECT_TRUE(created.has_value()) << where;
                break;
            }
        }
    }
}

}  // namespace
}  // namespace kestrom
