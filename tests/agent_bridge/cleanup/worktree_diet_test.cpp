/*
 * Tests the worktree diet, which finds build-output folders such as node_modules, .next and target
 * inside a worktree and removes only those, either to the trash or for good. collect_artifact_dirs
 * is checked on its own for which folders it finds. diet_items is checked for what it removes and
 * what it reports: per-item outcomes, freed bytes, failed and requested counts, and warnings.
 * Several tests pass diet_items a CleanupCalls copied from system_cleanup_calls with some hooks
 * replaced, to make an unlink or a trash move fail, or to swap a folder for a link mid-run. The
 * swap hooks share the global `swap`, which each such test sets before the run and clears
 * afterwards.
 */
#include "agent_bridge/cleanup/worktree_diet.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fs/trash.hpp"
#include "fs/tree_walk.hpp"
#include "support/cleanup_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/test_mount.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::BOTH_MODES;
using testing::entry_exists;
using testing::git;
using testing::item_at;
using testing::OutsideFolder;
using testing::read_file;
using testing::TestMount;
using testing::TrashHome;

// Stands in for unlinkat: an entry named "locked" fails with EACCES, as a permission refusal
// would, and every other name goes to the real call. One file in a folder therefore stays behind
// while its siblings are removed.
int unlink_refusing_locked(int dirfd, const char* name, int flags) {
    if (std::strcmp(name, "locked") == 0) {
        errno = EACCES;
        return -1;
    }
    return ::unlinkat(dirfd, name, flags);
}

// Stands in for the trash move and fails every path with the text of EXDEV, as a move across file
// systems would. The recycle-bin case uses it to check that a failed move is reported rather than
// turned into a deletion.
std::expected<void, std::string> trash_across_devices(const std::string&) {
    return std::unexpected(std::string(std::strerror(EXDEV)));
}

// w/ with artifact folders at several depths and the traps around them.
void build_worktree(TrashHome& h) {
    // The sizes are chosen so that only the artifact folders add up: 5 + 3 + 7 + 2 = 17 bytes, the
    // total the removal test expects. Every other file written here must survive.
    h.write("w/node_modules/pkg/index.js", "12345");      // 5 bytes
    h.write("w/node_modules/pkg/.cache/c", "123");        // 3, goes with node_modules
    h.write("w/packages/app/.next/build.js", "1234567");  // 7
    h.write("w/a/b/c/target/out.o", "12");                // 2, four levels below w
    h.write("w/a/b/c/d/node_modules/too_deep.js", "x");   // five levels: not found
    h.write("w/.git/node_modules/inside_git", "x");       // .git is never entered
    h.write("w/src/dist", "a file, not a folder");
    h.write("w/src/main.c", "int main;");
    h.write("outside/node_modules/shared.js", "shared");
    h.write("outside/precious.txt", "keep");
    // Two links into outside/, one named like an artifact and one plain. Neither may be followed
    // while searching or removing, so shared.js and precious.txt must keep their bytes.
    fs::create_directory_symlink(h.path("outside"), h.path("w/packages/node_modules"));
    fs::create_directory_symlink(h.path("outside"), h.path("w/linked"));
}

TEST(WorktreeDiet, FindsArtifactFoldersToTheDepthLimitAndNeverThroughALink) {
    TrashHome h;
    build_worktree(h);
    std::vector<std::string> found;
    // The search starts at depth 0 and appends full paths to found. The result is sorted before
    // comparing, so the check does not depend on the order the walk visits folders in.
    collect_artifact_dirs(h.path("w").string(), 0, found);
    std::sort(found.begin(), found.end());
    const std::vector<std::string> expected = {h.path("w/a/b/c/target").string(),
                                               h.path("w/node_modules").string(),
                                               h.path("w/packages/app/.next").string()};
    EXPECT_EQ(found, expected);
}

TEST(WorktreeDiet, RemovesOnlyArtifactFoldersInBothModes) {
    for (DeleteMode mode : {DeleteMode::recycle_bin, DeleteMode::permanent}) {
        TrashHome h;
        build_worktree(h);
        ScanItem item = item_at(h.path("w"), ItemCategory::worktree, 999999);
        // An active session does not stop a diet: the item is still processed and succeeds, with
        // exactly one warning naming it as an active session or protected item.
        item.sessionState = SessionState::active;
        const ExecutionResult r = diet_items({item}, mode);
        const std::string where(to_text(mode));

        ASSERT_EQ(r.outcomes.size(), 1u) << where;
        EXPECT_TRUE(r.outcomes[0].success) << where << ": " << r.outcomes[0].error.value_or("");
        EXPECT_EQ(r.outcomes[0].freedBytes, 17u) << where;
        EXPECT_EQ(r.totalFreedBytes, 17u) << where;
        EXPECT_EQ(r.totalRequested, 1u);
        ASSERT_EQ(r.warnings.size(), 1u) << where;
        EXPECT_NE(r.warnings[0].find("active session or protected item"), std::string::npos);

        EXPECT_FALSE(entry_exists(h.path("w/node_modules"))) << where;
        EXPECT_FALSE(entry_exists(h.path("w/packages/app/.next"))) << where;
        EXPECT_FALSE(entry_exists(h.path("w/a/b/c/target"))) << where;
        EXPECT_TRUE(fs::exists(h.path("w/a/b/c/d/node_modules/too_deep.js"))) << where;
        EXPECT_TRUE(fs::exists(h.path("w/.git/node_modules/inside_git"))) << where;
        EXPECT_TRUE(fs::is_regular_file(h.path("w/src/dist"))) << where;
        EXPECT_TRUE(fs::exists(h.path("w/src/main.c"))) << where;
        EXPECT_TRUE(fs::is_symlink(h.path("w/packages/node_modules"))) << where;
        EXPECT_EQ(read_file(h.path("outside/node_modules/shared.js")), "shared") << where;
        EXPECT_EQ(read_file(h.path("outside/precious.txt")), "keep") << where;
        // Only the recycle-bin run leaves node_modules in the trash; the permanent run leaves
        // nothing there.
        EXPECT_EQ(entry_exists(h.trash_files() / "node_modules"), mode == DeleteMode::recycle_bin);
    }
}

TEST(WorktreeDiet, SkippedItemsGetNoOutcome) {
    TrashHome h;
    h.write("node_modules/in_home.js", "x");
    h.write("cache/node_modules/x.js", "x");
    h.write("pinned/node_modules/x.js", "x");
    h.write("lean/src/main.c", "x");
    ScanItem pinned = item_at(h.path("pinned"), ItemCategory::worktree);
    pinned.isPinned = true;
    ScanItem home = item_at(h.home(), ItemCategory::worktree);
    // Each of the five is skipped before any outcome is made: a cache item rather than a worktree,
    // a pinned item, the home folder itself, a worktree with no artifact folders, and a path that
    // does not exist. So totalRequested stays 0 and the home's own node_modules survives.
    const ExecutionResult r = diet_items({item_at(h.path("cache"), ItemCategory::cache), pinned,
                                          home, item_at(h.path("lean"), ItemCategory::worktree),
                                          item_at(h.path("gone"), ItemCategory::worktree)},
                                         DeleteMode::permanent);
    EXPECT_EQ(r.totalRequested, 0u);
    EXPECT_TRUE(r.outcomes.empty());
    EXPECT_TRUE(fs::exists(h.path("node_modules/in_home.js")));
    EXPECT_TRUE(fs::exists(h.path("cache/node_modules/x.js")));
    EXPECT_TRUE(fs::exists(h.path("pinned/node_modules/x.js")));
}

TEST(WorktreeDiet, PartialFailureKeepsGoingAndReportsWhatWasFreed) {
    CleanupCalls refusing = system_cleanup_calls();
    refusing.fs.unlink_at = unlink_refusing_locked;
    refusing.trash = trash_across_devices;
    struct Case {
        DeleteMode mode;
        const char* prefix;
        std::uint64_t freed;
    };
    // Permanent: dist's 4 bytes go before target fails on its locked file, so the failed item
    // still reports 4 freed. Recycle bin: every trash move fails and nothing is deleted instead,
    // so both items fail with 0 freed.
    const Case cases[] = {
        {DeleteMode::permanent, "Failed to delete artifact: ", 4},
        {DeleteMode::recycle_bin, "Failed to move artifact to Trash: ", 0},
    };
    for (const Case& c : cases) {
        TrashHome h;
        h.write("w/dist/bundle.js", "1234");
        h.write("w/target/locked", "123456");
        h.write("w2/.venv/lib.py", "12");
        const ExecutionResult r = diet_items({item_at(h.path("w"), ItemCategory::worktree),
                                              item_at(h.path("w2"), ItemCategory::worktree)},
                                             c.mode, refusing);
        const std::string where(to_text(c.mode));
        ASSERT_EQ(r.outcomes.size(), 2u) << where;
        EXPECT_FALSE(r.outcomes[0].success) << where;
        EXPECT_TRUE(r.outcomes[0].error.value_or("").starts_with(c.prefix)) << where;
        EXPECT_EQ(r.outcomes[0].freedBytes, c.freed) << where;
        EXPECT_EQ(read_file(h.path("w/target/locked")), "123456") << where;
        // One failed item when deleting (w only), two when every trash move fails (w and w2).
        EXPECT_EQ(r.failed, 1u + (c.mode == DeleteMode::recycle_bin ? 1u : 0u)) << where;
        if (c.mode == DeleteMode::permanent) {
            EXPECT_FALSE(entry_exists(h.path("w/dist")));
            EXPECT_TRUE(r.outcomes[1].success);
            EXPECT_EQ(r.totalFreedBytes, 2u) << "a failed item's bytes stay out of the total";
        } else {
            EXPECT_TRUE(fs::exists(h.path("w/dist/bundle.js"))) << "never deleted instead";
            EXPECT_EQ(r.totalFreedBytes, 0u);
        }
    }
}

// The folder `swapFrom` becomes a link to `swapTo` at the first call the removal makes, after
// the artifacts were found: the moment someone racing the diet would pick.
struct Swap {
    fs::path from, to;
    // An empty from, the default, disables the swap. done limits it to a single swap per setting,
    // even though several hooks call swap_once.
    bool done = false;
} swap;

void swap_once() {
    // The original folder is kept beside the link as from.moved, so the test can check that its
    // bytes survived.
    if (swap.done || swap.from.empty()) return;
    swap.done = true;
    fs::rename(swap.from, swap.from.string() + ".moved");
    fs::create_directory_symlink(swap.to, swap.from);
}

// Each hook swaps before passing its call on to the real openat, fstatat or trash move. Whichever
// of them the removal reaches first therefore sees the link instead of the folder.
int swapping_open_at(int dirfd, const char* name, int flags, mode_t mode) {
    swap_once();
    return ::openat(dirfd, name, flags, mode);
}

int swapping_stat_at(int dirfd, const char* name, struct stat* st, int flags) {
    swap_once();
    return ::fstatat(dirfd, name, st, flags);
}

std::expected<void, std::string> swapping_trash(const std::string& path) {
    swap_once();
    return move_to_trash(path);
}

TEST(WorktreeDiet, ParentSwappedForALinkMidDietRedirectsNothing) {
    CleanupCalls swapping = system_cleanup_calls();
    swapping.fs.open_at = swapping_open_at;
    swapping.fs.stat_at = swapping_stat_at;
    swapping.trash = swapping_trash;
    for (DeleteMode mode : BOTH_MODES) {
        const std::string where(to_text(mode));
        TrashHome h;
        h.write("w/web/dist/bundle.js", "1234");
        h.write("Documents/book/dist/chapter.md", "my book");
        // Documents/book has its own dist, so a removal that followed the new link to w/web/dist
        // would reach the book's chapter instead of the bundle.
        swap = Swap{h.path("w/web"), h.path("Documents/book")};

        const ExecutionResult r =
            diet_items({item_at(h.path("w"), ItemCategory::worktree)}, mode, swapping);
        ASSERT_TRUE(swap.done) << where;
        EXPECT_EQ(read_file(h.path("Documents/book/dist/chapter.md")), "my book") << where;
        EXPECT_EQ(read_file(h.path("w/web.moved/dist/bundle.js")), "1234") << where;
        ASSERT_EQ(r.outcomes.size(), 1u) << where;
        EXPECT_FALSE(r.outcomes[0].success) << where;
        // The removal must notice that the path no longer leads to the folder found during the
        // search, and refuse it: no bytes freed and nothing moved to the trash.
        EXPECT_NE(r.outcomes[0].error.value_or("").find(
                      "'" + h.path("w/web/dist").string() +
                      "' is no longer the folder found inside the worktree"),
                  std::string::npos)
            << where << ": " << r.outcomes[0].error.value_or("");
        EXPECT_EQ(r.outcomes[0].freedBytes, 0u) << where;
        EXPECT_FALSE(entry_exists(h.trash_files() / "dist")) << where;
    }
    // Clears the global so that no later use of these hooks swaps anything.
    swap = Swap{};
}

// A project of its own bind-mounted into the worktree is not the worktree's build output,
// however its folders are named.
TEST(WorktreeDiet, MountPointBetweenTheWorktreeAndAnArtifactRefusesThatArtifact) {
    for (DeleteMode mode : BOTH_MODES) {
        const std::string where(to_text(mode));
        OutsideFolder project;
        fs::create_directory(project.path() / "dist");
        std::ofstream(project.path() / "dist" / "app.js") << "shared build";
        TrashHome h;
        h.write("w/node_modules/pkg/index.js", "12345");
        TestMount mount(TestMount::Kind::bind, project.path(), h.path("w/shared"));
        // A bind mount needs privileges the test run may lack; without one the test is skipped
        // rather than failed.
        if (!mount.active()) GTEST_SKIP() << mount.skip_reason();

        const ExecutionResult r = diet_items({item_at(h.path("w"), ItemCategory::worktree)}, mode);
        ASSERT_EQ(r.outcomes.size(), 1u) << where;
        EXPECT_FALSE(r.outcomes[0].success) << where;
        const std::string prefix = mode == DeleteMode::permanent
                                       ? "Failed to delete artifact: "
                                       : "Failed to move artifact to Trash: ";
        // The artifact behind the mount point is refused with this exact text, while node_modules
        // outside the mount is still removed. The item therefore fails yet reports 5 freed bytes.
        EXPECT_EQ(r.outcomes[0].error, prefix + "A file system is mounted at '" +
                                           h.path("w/shared").string() + "' on the way to '" +
                                           h.path("w/shared/dist").string() +
                                           "': unmount it first; nothing of it was touched")
            << where;
        EXPECT_EQ(r.outcomes[0].freedBytes, 5u) << where;  // node_modules went
        EXPECT_FALSE(entry_exists(h.path("w/node_modules"))) << where;
        EXPECT_EQ(read_file(h.path("w/shared/dist/app.js")), "shared build") << where;
        EXPECT_TRUE(project.intact()) << where;
    }
}

// The deploy pattern `git worktree add dist gh-pages`, and a repository cloned into a folder
// named like build output: checkouts of their own, neither counted as diet bytes nor removed.
TEST(WorktreeDiet, ArtifactNamedFolderHoldingACheckoutIsNoArtifact) {
    for (DeleteMode mode : BOTH_MODES) {
        const std::string where(to_text(mode));
        TrashHome h;
        testing::make_repo(h.path("w"));
        // dist becomes a linked worktree on branch gh-pages, whose .git is a file, and
        // tools/target gets a .git folder of its own. Both carry artifact names, and both hold
        // checkouts.
        git(h.path("w"), {"worktree", "add", "-q", "-b", "gh-pages", "dist"});
        h.write("w/dist/index.html", "<p>site</p>");
        testing::make_repo(h.path("w/tools/target"));
        h.write("w/node_modules/pkg/index.js", "12345");

        // Git's own entry for the checkout, inside ".git", bears its name too.
        EXPECT_EQ(walk_tree(h.path("w")).heavyBytes,
                  5u + walk_tree(h.path("w/.git/worktrees/dist")).totalBytes)
            << where;
        // walk_tree counts git's entry named dist as heavy bytes, but the search skips both
        // checkouts and that entry and finds only node_modules.
        std::vector<std::string> found;
        collect_artifact_dirs(h.path("w").string(), 0, found);
        EXPECT_EQ(found, std::vector<std::string>{h.path("w/node_modules").string()}) << where;

        const ExecutionResult r = diet_items({item_at(h.path("w"), ItemCategory::worktree)}, mode);
        ASSERT_EQ(r.outcomes.size(), 1u) << where;
        EXPECT_TRUE(r.outcomes[0].success) << where << ": " << r.outcomes[0].error.value_or("");
        EXPECT_EQ(r.totalFreedBytes, 5u) << where;
        EXPECT_FALSE(entry_exists(h.path("w/node_modules"))) << where;
        EXPECT_EQ(read_file(h.path("w/dist/index.html")), "<p>site</p>") << where;
        // The checkout's .git must still be a regular file, showing that dist was neither removed
        // nor replaced.
        EXPECT_TRUE(fs::is_regular_file(h.path("w/dist/.git"))) << where;
        EXPECT_EQ(read_file(h.path("w/tools/target/README")), "hello\n") << where;
    }
}

}  // namespace
}  // namespace kestrom
