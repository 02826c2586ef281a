/*
 * Checks the desktop cleanup commands: how selected ids are matched against the stored report, and
 * the order in which delete and diet refuse bad calls. It also covers the rescan and report event
 * that follow a delete, the diet result when nothing qualifies or the job throws, and the content
 * inspection command. CleanupApp replaces the scan with a fixed two-item report. It wraps the
 * removal and diet hooks so each run records its ids and a marker in the shell's call log, which
 * lets tests compare the order of events with the answer.
 */
#include "desktop/cleanup_commands.hpp"

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"

namespace kestrom::desktop {
namespace {

using testing::error_text;
using testing::make_item;
using testing::TestApp;

// Keeps ids in the given order, duplicates included, so selections can be compared exactly.
std::vector<std::string> ids_of(const std::vector<ScanItem>& items) {
    std::vector<std::string> ids;
    for (const ScanItem& item : items) ids.push_back(item.id);
    return ids;
}

TEST(CleanupCommands, SelectionKeepsReportOrderOnceEachAndMatchesBytesExactly) {
    const std::vector<ScanItem> items = {
        make_item("cache::/a", ItemCategory::cache, SessionState::safe_cache),
        make_item("cache::/b", ItemCategory::cache, SessionState::safe_cache),
        make_item("cache::/c", ItemCategory::cache, SessionState::safe_cache),
    };
    // Duplicates and request order are dropped: the result follows the report's order with each
    // item once. Ids must match byte for byte, so a case change or a trailing slash selects
    // nothing.
    EXPECT_EQ(ids_of(collect_items_by_ids(items, {"cache::/c", "cache::/a", "cache::/c"})),
              (std::vector<std::string>{"cache::/a", "cache::/c"}));
    EXPECT_TRUE(collect_items_by_ids(items, {"cache::/A", "cache::/a/", "nothing"}).empty());
    EXPECT_TRUE(collect_items_by_ids(items, {}).empty());
}

// An app whose stored report holds a cache and a worktree.
struct CleanupApp : TestApp {
    std::vector<std::vector<std::string>> removed;
    CleanupApp() {
        scan = [](const AppSettings&) {
            ScanReport report;
            ScanItem cache = make_item("cache::/c", ItemCategory::cache, SessionState::safe_cache);
            cache.sizeBytes = 500;
            report.items = {cache,
                            make_item("wt::/w", ItemCategory::worktree, SessionState::orphaned)};
            return report;
        };
        // The original removal hook is copied before it is replaced, so the wrapper delegates to
        // it instead of calling itself.
        auto engine = remove;
        remove = [this, engine](const std::vector<ScanItem>& items, DeleteMode mode) {
            shell.record("remove");
            removed.push_back(ids_of(items));
            return engine(items, mode);
        };
        // The diet hook only records the call and its ids and returns an empty result.
        diet = [this](const std::vector<ScanItem>& items, DeleteMode) {
            shell.record("diet");
            removed.push_back(ids_of(items));
            return ExecutionResult{};
        };
    }
};

TEST(CleanupCommands, ErrorsComeInTheirFixedOrder) {
    CleanupApp t;
    DesktopApp& app = t.start();
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    // No report stored yet: arguments are still checked first.
    const Case before_scan[] = {
        {"delete_selected_items", R"({"itemIds": ["cache::/c"], "mode": "trash"})", nullptr},
        {"delete_selected_items", R"({"itemIds": [], "mode": "permanent"})", "ERR_NO_SCAN"},
        {"diet_worktrees", R"({"itemIds": ["wt::/w"], "mode": "recycle_bin"})", "ERR_NO_SCAN"},
    };
    // A null error marks the case with an invalid mode. Argument parsing fails before the missing
    // report is noticed, and the message begins with the field name.
    for (const Case& c : before_scan) {
        std::string error = error_text(t.call(c.command, c.args));
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_TRUE(error.starts_with("invalid args `mode`")) << error;
    }

    ASSERT_TRUE(t.call("scan_now").ok);
    const Case after_scan[] = {
        {"delete_selected_items", R"({"itemIds": [], "mode": "permanent"})", "ERR_NO_SELECTION"},
        {"delete_selected_items", R"({"itemIds": ["CACHE::/c"], "mode": "permanent"})",
         "ERR_NO_SELECTION"},
        {"diet_worktrees", R"({"itemIds": ["nothing"], "mode": "permanent"})",
         "ERR_NO_DIET_SELECTION"},
    };
    // An existing id in the wrong case selects nothing. An id matching no item gives the
    // diet-specific error.
    for (const Case& c : after_scan) EXPECT_EQ(error_text(t.call(c.command, c.args)), c.error);

    // With the report lock failed, the lock error is returned even for the empty selection that
    // would otherwise be refused as such.
    app.state.last_report.mark_failed();
    EXPECT_EQ(
        error_text(t.call("delete_selected_items", R"({"itemIds": [], "mode": "permanent"})")),
        "ERR_SETTINGS_LOCK");
    EXPECT_TRUE(t.removed.empty());
    EXPECT_EQ(t.scans.load(), 1);  // no rescan after any refusal
}

TEST(CleanupCommands, DeleteCountsTheBytesRescansAndSendsTheReportBeforeTheAnswer) {
    CleanupApp t;
    t.write_settings(R"({"legacyMigrated": true})");
    DesktopApp& app = t.start();
    ASSERT_TRUE(t.call("scan_now").ok);
    t.shell.clear();

    testing::Answers answers;
    // The responder records "answer" in the same shell log as the scan-updated event, so the log
    // shows the event came before the answer.
    ASSERT_TRUE(
        invoke_handler(app, "delete_selected_items",
                       R"({"itemIds": ["wt::/w", "cache::/c", "wt::/w"], "mode": "recycle_bin"})",
                       [&](CommandAnswer answer) {
                           t.shell.record("answer");
                           answers.responder()(std::move(answer));
                       }));
    auto got = answers.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].ok) << got[0].json;
    // The duplicated worktree id and the reversed order still give a single removal run, with each
    // item once and in report order.
    EXPECT_EQ(t.removed, (std::vector<std::vector<std::string>>{{"cache::/c", "wt::/w"}}));
    EXPECT_EQ(t.shell.calls().back(), "answer");
    auto calls = t.shell.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "emit:scan-updated"), calls.end());
    EXPECT_TRUE(got[0].json.starts_with(
        R"({"totalRequested":2,"succeeded":2,"failed":0,"totalFreedBytes":500,)"))
        << got[0].json;
    // The 500 bytes freed in recycle_bin mode are added to the stored trashed total. The second
    // scan is the rescan after the delete.
    EXPECT_EQ(load_settings().totalTrashedBytes, 500u);
    EXPECT_EQ(t.scans.load(), 2);
}

TEST(CleanupCommands, DietWithNothingToDoStillRescansAndAFailedJobDoesNot) {
    CleanupApp t;
    DesktopApp& app = t.start();
    ASSERT_TRUE(t.call("scan_now").ok);
    CommandAnswer answer =
        t.call("diet_worktrees", R"({"itemIds": ["cache::/c"], "mode": "permanent"})");
    // The cache id is in the report but is not a worktree. The run still succeeds with an all-zero
    // result and still rescans.
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.json,
              R"({"totalRequested":0,"succeeded":0,"failed":0,"totalFreedBytes":0,"outcomes":[]})");
    EXPECT_EQ(t.scans.load(), 2);

    t.diet = [](const std::vector<ScanItem>&, DeleteMode) -> ExecutionResult {
        throw std::runtime_error("git crashed");
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(
        error_text(t.call("diet_worktrees", R"({"itemIds": ["wt::/w"], "mode": "permanent"})")),
        "ERR_CLEAN_FAILED");
    // The thrown message is logged to stderr with the diet prefix. The command answers with the
    // generic failure code and does not rescan.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[diet] task error: git crashed\n");
    EXPECT_EQ(t.scans.load(), 2);
    (void)app;
}

TEST(CleanupCommands, InspectionTakesAnyPathAndPassesItsErrorThrough) {
    TestApp t;
    t.start();
    t.home.write("outside/big.bin", std::string(5000, 'x'));
    // The folder is not part of any scanned item; inspection accepts it and counts its single
    // file.
    CommandAnswer answer = t.call("inspect_item_contents",
                                  R"({"path": ")" + t.home.path("outside").string() + R"("})");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_NE(answer.json.find(R"("totalFiles":1)"), std::string::npos) << answer.json;
    EXPECT_EQ(error_text(t.call("inspect_item_contents",
                                R"({"path": ")" + t.home.path("missing").string() + R"("})")),
              "Path no longer exists on disk");
    // Neither inspection call, the successful one or the failing one, starts a scan.
    EXPECT_EQ(t.scans.load(), 0);
}

}  // namespace
}  // namespace kestrom::desktop
