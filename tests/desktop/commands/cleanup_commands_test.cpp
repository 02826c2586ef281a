/*
 * Checks the desktop cleanup commands from the window's side: id selection against the stored
 * report, the fixed order of refusals, and the rescan and report event around a delete. It also
 * covers diet results when nothing qualifies or the job throws, and inspection of any path. Two
 * further tests connect the commands to the real removal and diet engines on git repositories in a
 * temporary home. They show that stored items are checked against the disk again before anything
 * is trashed, dieted or deleted. CleanupApp swaps in a fixed two-item scan and wraps the hooks to
 * log each run's ids and a marker into the shell's call log.
 */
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

// Keeps ids in the given order, duplicates included, so expected selections can be written as
// plain lists.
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
    // Selection follows the report's order with each item once, whatever order or repeats the
    // request uses. A case change, a trailing slash or an unknown id matches nothing.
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
        // The original removal hook is copied first, so the wrapper forwards to it and not to
        // itself.
        auto engine = remove;
        remove = [this, engine](const std::vector<ScanItem>& items, DeleteMode mode) {
            shell.record("remove");
            removed.push_back(ids_of(items));
            return engine(items, mode);
        };
        // The diet hook records its call and ids and returns an empty result without touching
        // anything.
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
    // The case without an error has an invalid mode, and argument checking rejects it before the
    // missing report is considered.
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
    // After a scan, a case-mismatched or empty selection is refused. An id matching no item gives
    // the diet-specific error.
    for (const Case& c : after_scan) EXPECT_EQ(error_text(t.call(c.command, c.args)), c.error);

    // A failed report lock produces the lock error ahead of the empty-selection refusal.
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
    // Recording "answer" in the shell log lets the test show the scan-updated event was emitted
    // before the answer was delivered.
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
    // Repeated and reordered ids still give one run with each item once, in the report's order.
    EXPECT_EQ(t.removed, (std::vector<std::vector<std::string>>{{"cache::/c", "wt::/w"}}));
    EXPECT_EQ(t.shell.calls().back(), "answer");
    auto calls = t.shell.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "emit:scan-updated"), calls.end());
    EXPECT_TRUE(got[0].json.starts_with(
        R"({"totalRequested":2,"succeeded":2,"failed":0,"totalFreedBytes":500,)"))
        << got[0].json;
    // The freed 500 bytes go into the trashed total because the mode is recycle_bin, and the
    // delete triggered exactly one rescan.
    EXPECT_EQ(load_settings().totalTrashedBytes, 500u);
    EXPECT_EQ(t.scans.load(), 2);
}

TEST(CleanupCommands, DietWithNothingToDoStillRescansAndAFailedJobDoesNot) {
    CleanupApp t;
    DesktopApp& app = t.start();
    ASSERT_TRUE(t.call("scan_now").ok);
    CommandAnswer answer =
        t.call("diet_worktrees", R"({"itemIds": ["cache::/c"], "mode": "permanent"})");
    // A report item that is not a worktree leaves the diet with nothing to do. It still answers
    // with an all-zero result and rescans.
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
    // The job's exception is logged to stderr with the diet prefix and turned into the generic
    // failure code, and no rescan follows.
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

    // The worktree is stored as clean and orphaned, tied to its repository, with 700 bytes of
    // which 300 are build output.
    ScanItem worktree = make_item("git-wt::" + h.path("wt").string(), ItemCategory::worktree,
                                  SessionState::orphaned);
    worktree.path = h.path("wt").string();
    worktree.parentRepo = h.path("repo").string();
    worktree.isDirty = false;
    worktree.sizeBytes = 700;
    worktree.heavyArtifactsBytes = 300;
    // Nothing exists at the cache path during the scan; it only becomes a link afterwards.
    ScanItem cache = make_item("cache::link", ItemCategory::cache, SessionState::safe_cache);
    cache.path = h.path("cache").string();
    cache.sizeBytes = 1000;
    t.scan = [=](const AppSettings&) {
        ScanReport report;
        report.items = {worktree, cache};
        return report;
    };
    // The real engines replace the stubs, so the checks on disk are the engines' own.
    t.remove = [](const std::vector<ScanItem>& items, DeleteMode mode) {
        return remove_items(items, mode);
    };
    t.diet = [](const std::vector<ScanItem>& items, DeleteMode mode) {
        return diet_items(items, mode);
    };
    t.write_settings(R"({"legacyMigrated": true})");
    t.start();
    ASSERT_TRUE(t.call("scan_now").ok);

    // After the scan, git removes the linked worktree and a plain clone takes its path with build
    // output of its own. The cache path becomes a link to a 1000-byte folder.
    kestrom::testing::git(h.path("repo"), {"worktree", "remove", "--force", h.path("wt").string()});
    kestrom::testing::git(h.home(),
                          {"clone", "-q", h.path("repo").string(), h.path("wt").string()});
    h.write("wt/dist/app.js", "built");
    std::filesystem::create_directory_symlink(h.path("big"), h.path("cache"));

    const std::string ids = R"({"itemIds": [")" + worktree.id + R"(", "cache::link"], "mode": )";
    // In recycle_bin mode the link goes and counts for nothing, and the clone is refused because
    // it no longer links back. That gives 2 requested, 1 succeeded, 1 failed and 0 freed, despite
    // the stored sizes.
    CommandAnswer deleted = t.call("delete_selected_items", ids + R"("recycle_bin"})");
    ASSERT_TRUE(deleted.ok) << deleted.json;
    EXPECT_TRUE(deleted.json.starts_with(
        R"({"totalRequested":2,"succeeded":1,"failed":1,"totalFreedBytes":0,)"))
        << deleted.json;
    EXPECT_NE(deleted.json.find("no longer links back to its repository"), std::string::npos)
        << deleted.json;
    // A permanent diet of the same ids must also report one failure.
    CommandAnswer dieted = t.call("diet_worktrees", ids + R"("permanent"})");
    ASSERT_TRUE(dieted.ok) << dieted.json;
    EXPECT_NE(dieted.json.find(R"("failed":1)"), std::string::npos) << dieted.json;

    // The clone survives untouched: its own git folder, its checked-out README and its build
    // output.
    EXPECT_TRUE(std::filesystem::is_directory(h.path("wt/.git")));
    EXPECT_EQ(read_file(h.path("wt/README")), "hello\n");
    EXPECT_EQ(read_file(h.path("wt/dist/app.js")), "built");
    // Only the link went; its target and the totals are as they were.
    EXPECT_EQ(read_file(h.path("big/data.bin")), std::string(1000, 'x'));
    EXPECT_FALSE(std::filesystem::exists(h.path(".local/share/Trash/files/wt")));
    const AppSettings settings = load_settings();
    // Neither the saved total nor the trashed total moved.
    EXPECT_EQ(settings.totalSavedBytes, 0u);
    EXPECT_EQ(settings.totalTrashedBytes, 0u);
}

// The window's delete command hands its stored items to the engine: a worktree goes to the trash
// with its own git entry, a locked one is refused, and a permanent run deletes a worktree without
// following its links out of it.
TEST(CleanupCommands, DeleteOfRealWorktreesTrashesTheirEntryRefusesALockedOneAndFollowsNoLink) {
    namespace fs = std::filesystem;
    using kestrom::testing::Files;
    using kestrom::testing::files_under;
    using kestrom::testing::git;
    TestApp t;
    auto& h = t.home;
    // GLib keeps the first home it saw; this test's trash is in its own home.
    kestrom::testing::ignore_leak(g_get_home_dir());
    kestrom::testing::ignore_leak(g_get_user_data_dir());
    g_set_user_dirs("HOME", h.home().c_str(), "XDG_DATA_HOME", h.path(".local/share").c_str(),
                    nullptr);
    // Three worktrees of one repository: done is plain, kept is locked with a reason, and gone has
    // a committed link out to a folder outside it.
    const fs::path repo = h.path("repo");
    kestrom::testing::make_repo_with_worktree(repo, h.path("done"));
    git(repo, {"worktree", "add", "-q", "-b", "kept", h.path("kept").string()});
    git(repo, {"worktree", "lock", "--reason", "on a removable disk", h.path("kept").string()});
    git(repo, {"worktree", "add", "-q", "-b", "gone", h.path("gone").string()});
    h.write("outside/keep.txt", "not the worktree's");
    fs::create_directory_symlink(h.path("outside"), h.path("gone/out"));
    git(h.path("gone"), {"add", "out"});
    git(h.path("gone"), {"commit", "-q", "-m", "a link out of the worktree"});

    // All three are stored as clean orphaned worktrees tied to the same repository.
    std::vector<ScanItem> items;
    for (const char* name : {"done", "kept", "gone"}) {
        ScanItem item = make_item("git-wt::" + h.path(name).string(), ItemCategory::worktree,
                                  SessionState::orphaned);
        item.path = h.path(name).string();
        item.parentRepo = repo.string();
        item.isDirty = false;
        items.push_back(item);
    }
    t.scan = [=](const AppSettings&) {
        ScanReport report;
        report.items = items;
        return report;
    };
    t.remove = [](const std::vector<ScanItem>& chosen, DeleteMode mode) {
        return remove_items(chosen, mode);
    };
    t.write_settings(R"({"legacyMigrated": true})");
    t.start();
    ASSERT_TRUE(t.call("scan_now").ok);
    // The snapshots taken after the scan let later checks prove that the locked worktree and its
    // git entry are unchanged and that the trashed worktree arrived whole.
    const Files entryBefore = files_under(repo / ".git/worktrees/kept");
    const Files keptBefore = files_under(h.path("kept"));
    const Files doneBefore = files_under(h.path("done"));

    // Asks to trash done and kept in one run.
    CommandAnswer trashed =
        t.call("delete_selected_items", R"({"itemIds": [")" + items[0].id + R"(", ")" +
                                            items[1].id + R"("], "mode": "recycle_bin"})");
    ASSERT_TRUE(trashed.ok) << trashed.json;
    // Only done is trashed; kept is refused with a message naming the git lock.
    EXPECT_NE(trashed.json.find(R"("succeeded":1,"failed":1)"), std::string::npos) << trashed.json;
    EXPECT_NE(trashed.json.find("locked in git"), std::string::npos) << trashed.json;
    const fs::path trash = h.path(".local/share/Trash/files");
    EXPECT_FALSE(kestrom::testing::entry_exists(h.path("done")));
    // Both the worktree folder and its entry under the repository's worktrees folder are gone.
    EXPECT_FALSE(kestrom::testing::entry_exists(repo / ".git/worktrees/done"));
    EXPECT_EQ(files_under(trash / "done"), doneBefore);
    // The git entry reached the trash as well, stored as done.2 beside the folder's done. Its
    // gitdir file still points at the removed worktree's .git.
    EXPECT_EQ(read_file(trash / "done.2/gitdir"), h.path("done/.git").string() + "\n");
    EXPECT_EQ(files_under(h.path("kept")), keptBefore);
    EXPECT_EQ(files_under(repo / ".git/worktrees/kept"), entryBefore);

    // Permanent mode on gone must remove the folder and its git entry and leave no trash copy.
    CommandAnswer deleted = t.call(
        "delete_selected_items", R"({"itemIds": [")" + items[2].id + R"("], "mode": "permanent"})");
    ASSERT_TRUE(deleted.ok) << deleted.json;
    EXPECT_NE(deleted.json.find(R"("succeeded":1,"failed":0)"), std::string::npos) << deleted.json;
    EXPECT_FALSE(kestrom::testing::entry_exists(h.path("gone")));
    EXPECT_FALSE(kestrom::testing::entry_exists(repo / ".git/worktrees/gone"));
    EXPECT_FALSE(kestrom::testing::entry_exists(trash / "gone"));
    // The file behind the committed link is untouched, so the deletion did not follow the link out
    // of the worktree.
    EXPECT_EQ(read_file(h.path("outside/keep.txt")), "not the worktree's");
    // git no longer lists gone, and kept is still listed as locked with its reason.
    const std::string listed = git(repo, {"worktree", "list", "--porcelain"});
    EXPECT_EQ(listed.find(h.path("gone").string()), std::string::npos) << listed;
    EXPECT_NE(listed.find("locked on a removable disk"), std::string::npos) << listed;
}

TEST(CleanupCommands, InspectionTakesAnyPathAndPassesItsErrorThrough) {
    TestApp t;
    t.start();
    t.home.write("outside/big.bin", std::string(5000, 'x'));
    // The folder belongs to no scanned item; inspection still accepts it and counts its one file.
    CommandAnswer answer = t.call("inspect_item_contents",
                                  R"({"path": ")" + t.home.path("outside").string() + R"("})");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_NE(answer.json.find(R"("totalFiles":1)"), std::string::npos) << answer.json;
    EXPECT_EQ(error_text(t.call("inspect_item_contents",
                                R"({"path": ")" + t.home.path("missing").string() + R"("})")),
              "Path no longer exists on disk");
    // Inspection, whether it succeeds or fails, never starts a scan.
    EXPECT_EQ(t.scans.load(), 0);
}

}  // namespace
}  // namespace kestrom::desktop
