#include "desktop/commands/cleanup_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent_bridge/cleanup/removal_engine.hpp"
#include "agent_bridge/cleanup/worktree_diet.hpp"
#include "desktop/desktop_fixture.hpp"
#include "support/cleanup_fixture.hpp"

namespace kestrom::desktop {
namespace {

using kestrom::testing::read_file;
using testing::error_text;
using testing::make_item;
using testing::TestApp;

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
        auto engine = remove;
        remove = [this, engine](const std::vector<ScanItem>& items, DeleteMode mode) {
            shell.record("remove");
            removed.push_back(ids_of(items));
            return engine(items, mode);
        };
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
    for (const Case& c : after_scan) EXPECT_EQ(error_text(t.call(c.command, c.args)), c.error);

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
    EXPECT_EQ(t.removed, (std::vector<std::vector<std::string>>{{"cache::/c", "wt::/w"}}));
    EXPECT_EQ(t.shell.calls().back(), "answer");
    auto calls = t.shell.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "emit:scan-updated"), calls.end());
    EXPECT_TRUE(got[0].json.starts_with(
        R"({"totalRequested":2,"succeeded":2,"failed":0,"totalFreedBytes":500,)"))
        << got[0].json;
    EXPECT_EQ(load_settings().totalTrashedBytes, 500u);
    EXPECT_EQ(t.scans.load(), 2);
}

TEST(CleanupCommands, DietWithNothingToDoStillRescansAndAFailedJobDoesNot) {
    CleanupApp t;
    DesktopApp& app = t.start();
    ASSERT_TRUE(t.call("scan_now").ok);
    CommandAnswer answer =
        t.call("diet_worktrees", R"({"itemIds": ["cache::/c"], "mode": "permanent"})");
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
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[diet] task error: git crashed\n");
    EXPECT_EQ(t.scans.load(), 2);
    (void)app;
}

// The stored report is older than the disk: since the scan, a linked worktree's folder was
// replaced by a fresh clone (with build output of its own), and a cache became a link.
TEST(CleanupCommands, StoredItemsAreCheckedAgainBeforeTheyAreTrashedOrDieted) {
    TestApp t;
    auto& h = t.home;
    // GLib keeps the first home it saw; this test's trash is in its own home.
    kestrom::testing::ignore_leak(g_get_home_dir());
    kestrom::testing::ignore_leak(g_get_user_data_dir());
    g_set_user_dirs("HOME", h.home().c_str(), "XDG_DATA_HOME", h.path(".local/share").c_str(),
                    nullptr);
    kestrom::testing::make_repo_with_worktree(h.path("repo"), h.path("wt"));
    h.write("big/data.bin", std::string(1000, 'x'));

    ScanItem worktree = make_item("git-wt::" + h.path("wt").string(), ItemCategory::worktree,
                                  SessionState::orphaned);
    worktree.path = h.path("wt").string();
    worktree.parentRepo = h.path("repo").string();
    worktree.isDirty = false;
    worktree.sizeBytes = 700;
    worktree.heavyArtifactsBytes = 300;
    ScanItem cache = make_item("cache::link", ItemCategory::cache, SessionState::safe_cache);
    cache.path = h.path("cache").string();
    cache.sizeBytes = 1000;
    t.scan = [=](const AppSettings&) {
        ScanReport report;
        report.items = {worktree, cache};
        return report;
    };
    t.remove = [](const std::vector<ScanItem>& items, DeleteMode mode) {
        return remove_items(items, mode);
    };
    t.diet = [](const std::vector<ScanItem>& items, DeleteMode mode) {
        return diet_items(items, mode);
    };
    t.write_settings(R"({"legacyMigrated": true})");
    t.start();
    ASSERT_TRUE(t.call("scan_now").ok);

    kestrom::testing::git(h.path("repo"), {"worktree", "remove", "--force", h.path("wt").string()});
    kestrom::testing::git(h.home(),
                          {"clone", "-q", h.path("repo").string(), h.path("wt").string()});
    h.write("wt/dist/app.js", "built");
    std::filesystem::create_directory_symlink(h.path("big"), h.path("cache"));

    const std::string ids = R"({"itemIds": [")" + worktree.id + R"(", "cache::link"], "mode": )";
    CommandAnswer deleted = t.call("delete_selected_items", ids + R"("recycle_bin"})");
    ASSERT_TRUE(deleted.ok) << deleted.json;
    EXPECT_TRUE(deleted.json.starts_with(
        R"({"totalRequested":2,"succeeded":1,"failed":1,"totalFreedBytes":0,)"))
        << deleted.json;
    EXPECT_NE(deleted.json.find("no longer links back to its repository"), std::string::npos)
        << deleted.json;
    CommandAnswer dieted = t.call("diet_worktrees", ids + R"("permanent"})");
    ASSERT_TRUE(dieted.ok) << dieted.json;
    EXPECT_NE(dieted.json.find(R"("failed":1)"), std::string::npos) << dieted.json;

    EXPECT_TRUE(std::filesystem::is_directory(h.path("wt/.git")));
    EXPECT_EQ(read_file(h.path("wt/README")), "hello\n");
    EXPECT_EQ(read_file(h.path("wt/dist/app.js")), "built");
    // Only the link went; its target and the totals are as they were.
    EXPECT_EQ(read_file(h.path("big/data.bin")), std::string(1000, 'x'));
    EXPECT_FALSE(std::filesystem::exists(h.path(".local/share/Trash/files/wt")));
    const AppSettings settings = load_settings();
    EXPECT_EQ(settings.totalSavedBytes, 0u);
    EXPECT_EQ(settings.totalTrashedBytes, 0u);
}

TEST(CleanupCommands, InspectionTakesAnyPathAndPassesItsErrorThrough) {
    TestApp t;
    t.start();
    t.home.write("outside/big.bin", std::string(5000, 'x'));
    CommandAnswer answer = t.call("inspect_item_contents",
                                  R"({"path": ")" + t.home.path("outside").string() + R"("})");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_NE(answer.json.find(R"("totalFiles":1)"), std::string::npos) << answer.json;
    EXPECT_EQ(error_text(t.call("inspect_item_contents",
                                R"({"path": ")" + t.home.path("missing").string() + R"("})")),
              "Path no longer exists on disk");
    EXPECT_EQ(t.scans.load(), 0);
}

}  // namespace
}  // namespace kestrom::desktop
