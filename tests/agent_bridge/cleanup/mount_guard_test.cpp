/*
 * Tests that a file system mounted inside or exactly on an item makes the removal refuse with
 * nothing touched. It covers the plain removal engine in both delete modes, a linked git worktree
 * that would otherwise be handed to git, and the worktree diet that removes artifact folders. Each
 * test builds a temporary home, bind-mounts an outside folder at the chosen place, and skips
 * itself when the mount cannot be made. Afterwards it checks the refusal text, the freed byte
 * counts, the outside folder, the item's own files and the trash.
 */
#include "agent_bridge/cleanup/mount_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent_bridge/cleanup/removal_engine.hpp"
#include "agent_bridge/cleanup/worktree_diet.hpp"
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
using testing::make_repo_with_worktree;
using testing::OutsideFolder;
using testing::read_file;
using testing::TestMount;
using testing::TrashHome;

// The refusal texts, with the mount point as the mount table lists it (resolved).
std::string inside_text(const fs::path& mount_point, const std::string& path) {
    // The mount point goes through weakly_canonical because the refusal quotes it as the mount
    // table lists it, while the item path is quoted exactly as given.
    return "A file system is mounted at '" + fs::weakly_canonical(mount_point).string() +
           "' inside '" + path + "': unmount it first; nothing of it was touched";
}

// Used when the item's own path is the mount point, so the text names the path and the resolved
// mount point separately.
std::string itself_text(const fs::path& mount_point, const std::string& path) {
    return "A file system is mounted on '" + path + "' itself (mount point '" +
           fs::weakly_canonical(mount_point).string() +
           "'): unmount it first; nothing of it was touched";
}

// A trash folder that was never created counts as empty, since a refused removal need not create
// one.
bool trash_is_empty(const TrashHome& h) {
    std::error_code ec;
    // Given an error code, is_empty does not throw; on error it yields false, so the trash counts
    // as not empty.
    return !fs::exists(h.trash_files()) || fs::is_empty(h.trash_files(), ec);
}

TEST(MountGuard, NoMountMeansNoRefusalAndTheLastLinkIsNotFollowed) {
    OutsideFolder outside;
    TrashHome h;
    h.write("cache/f", "x");
    // Checked before any mount exists: a plain folder gets no refusal at all.
    EXPECT_EQ(mount_refusal(h.path("cache").string()), std::nullopt);
    // The mount sits one level below "elsewhere", so only a path whose tree holds "elsewhere/mnt"
    // is in its way.
    TestMount mount(TestMount::Kind::bind, outside.path(), h.path("elsewhere/mnt"));
    // Mounting may need privileges the test run lacks; the test then skips instead of failing.
    if (!mount.active()) GTEST_SKIP() << mount.skip_reason();
    // The removal takes a link as the link: what lies behind it is not in the way.
    fs::create_directory_symlink(h.path("elsewhere"), h.path("link"));
    // "link" points at "elsewhere", which holds the mount, yet no refusal comes back because the
    // link is not followed.
    EXPECT_EQ(mount_refusal(h.path("link").string()), std::nullopt);
    // The same tree reached by its real path is refused, with the mount inside it quoted.
    EXPECT_EQ(mount_refusal(h.path("elsewhere").string()),
              inside_text(h.path("elsewhere/mnt"), h.path("elsewhere").string()));
}

// Before the guard, a permanent removal emptied the mounted folder and then failed on the busy
// mount point with 0 bytes freed, and the trash carried the tree away still mounted.
TEST(RemovalEngine, ItemThatHoldsOrIsAMountFailsWithNothingTouched) {
    // One row per item shape; `mount_at` equal to `item` makes the item itself the mount point.
    struct Case {
        const char* label;
        ItemCategory category;
        const char* item;
        const char* mount_at;
    };
    // The rows cover a mount just inside, one several levels deep, a worktree without a
    // repository, and an item that is itself mounted on.
    const Case cases[] = {
        {"cache with a bind mount inside", ItemCategory::cache, ".codex/cache", ".codex/cache/mnt"},
        {"session folder, mount deep inside", ItemCategory::session_data, "sess", "sess/a/b/mnt"},
        {"worktree without repository", ItemCategory::worktree, "wt", "wt/data"},
        {"cache that is a mount point", ItemCategory::cache, "mounted_cache", "mounted_cache"},
    };
    // Each case runs in both modes with a fresh home and a fresh outside folder, so one run cannot
    // leave state for the next.
    for (DeleteMode mode : BOTH_MODES) {
        for (const Case& c : cases) {
            const std::string where = std::string(c.label) + " " + std::string(to_text(mode));
            OutsideFolder outside;
            TrashHome h;
            h.write(std::string(c.item) + "/own.txt", "own");
            // own.txt is written before mounting, so it lies beside the mount point or, in the
            // "itself" case, hidden under it.
            TestMount mount(TestMount::Kind::bind, outside.path(), h.path(c.mount_at));
            if (!mount.active()) GTEST_SKIP() << mount.skip_reason();

            // The 4096 passed to item_at is the size the removal would report as freed; a refusal
            // must report none of it.
            ScanItem item = item_at(h.path(c.item), c.category, 4096);
            // A single-item batch: the outcome at index 0 is that item's.
            const ExecutionResult r = remove_items({item}, mode);
            ASSERT_EQ(r.outcomes.size(), 1u) << where;
            EXPECT_FALSE(r.outcomes[0].success) << where;
            // Chooses which of the two refusal texts applies, comparing the item and mount paths
            // as written in the row.
            const bool itself = std::string(c.item) == c.mount_at;
            // The error quotes item.path, the path text the removal got, and not a canonical form.
            EXPECT_EQ(r.outcomes[0].error, itself ? itself_text(h.path(c.mount_at), item.path)
                                                  : inside_text(h.path(c.mount_at), item.path))
                << where;
            // Both the item's freed bytes and the batch total stay 0: a refusal must not count the
            // scanned size.
            EXPECT_EQ(r.outcomes[0].freedBytes, 0u) << where;
            EXPECT_EQ(r.totalFreedBytes, 0u) << where;
            EXPECT_TRUE(outside.intact()) << where;
            // When the item is itself the mount point, its own.txt is covered by the mount and
            // cannot be read, so the check is skipped.
            if (!itself) {
                EXPECT_EQ(read_file(h.path(c.item) / "own.txt"), "own") << where;
            }
            // In recycle mode as well, nothing of the tree may be moved to the trash.
            EXPECT_TRUE(trash_is_empty(h)) << where;
        }
    }
}

// Before the guard, `git worktree remove --force` emptied the mount, the worktree's ".git" and
// its metadata, and the exit status 255 read as a refusal.
TEST(RemovalEngine, LinkedWorktreeHoldingAMountIsNotHandedToGit) {
    for (DeleteMode mode : BOTH_MODES) {
        const std::string where(to_text(mode));
        OutsideFolder outside;
        TrashHome h;
        // Sets up a repository at "repo" with a linked worktree at "wt" whose README holds
        // "hello\n", as the later checks expect.
        make_repo_with_worktree(h.path("repo"), h.path("wt"));
        // Ignored, the mounted data leaves the worktree clean, so nothing but the mount check
        // stands between it and git.
        h.write("wt/.gitignore", "mnt/\n");
        // The ignore file is committed so it does not count as an uncommitted change either.
        git(h.path("wt"), {"add", ".gitignore"});
        git(h.path("wt"), {"commit", "-q", "-m", "ignore mnt"});
        // The mount goes at "wt/mnt", a path the committed ignore file covers.
        TestMount mount(TestMount::Kind::bind, outside.path(), h.path("wt/mnt"));
        if (!mount.active()) GTEST_SKIP() << mount.skip_reason();

        // parentRepo and isDirty = false describe a clean linked worktree of "repo", the shape
        // that would be passed to git for removal.
        ScanItem item = item_at(h.path("wt"), ItemCategory::worktree, 4096);
        item.parentRepo = h.path("repo").string();
        item.isDirty = false;
        const ExecutionResult r = remove_items({item}, mode);
        ASSERT_EQ(r.outcomes.size(), 1u) << where;
        EXPECT_FALSE(r.outcomes[0].success) << where;
        // The refusal quotes the mount inside the worktree, so it came from the mount check and
        // not from git.
        EXPECT_EQ(r.outcomes[0].error, inside_text(h.path("wt/mnt"), item.path)) << where;
        EXPECT_EQ(r.totalFreedBytes, 0u) << where;
        EXPECT_TRUE(outside.intact()) << where;
        // The worktree's ".git" file, its content and the repository's metadata entry all survive.
        EXPECT_TRUE(fs::is_regular_file(h.path("wt/.git"))) << where;
        EXPECT_EQ(read_file(h.path("wt/README")), "hello\n") << where;
        EXPECT_TRUE(fs::is_directory(h.path("repo/.git/worktrees/wt"))) << where;
        // git still lists the worktree, under its canonical path followed by a newline, so its
        // registration is untouched.
        EXPECT_NE(git(h.path("repo"), {"worktree", "list", "--porcelain"})
                      .find("worktree " + fs::weakly_canonical(h.path("wt")).string() + "\n"),
                  std::string::npos)
            << where;
        EXPECT_TRUE(trash_is_empty(h)) << where;
    }
}

// Before the guard, the diet emptied a folder mounted inside node_modules.
TEST(WorktreeDiet, ArtifactFolderHoldingAMountStaysWholeAndFailsTheItem) {
    // The diet removes the artifact folders of a worktree and keeps its sources.
    for (DeleteMode mode : BOTH_MODES) {
        const std::string where(to_text(mode));
        OutsideFolder outside;
        TrashHome h;
        // node_modules holds 5 bytes of content and dist holds 4; src/main.c is source and must
        // not be touched.
        h.write("w/node_modules/pkg/index.js", "12345");
        h.write("w/dist/bundle.js", "1234");
        h.write("w/src/main.c", "int main;");
        // The mount sits inside node_modules, so only that artifact folder is in the way.
        TestMount mount(TestMount::Kind::bind, outside.path(), h.path("w/node_modules/mnt"));
        if (!mount.active()) GTEST_SKIP() << mount.skip_reason();

        // item_at is called without a size here, so the freed bytes come from the artifacts
        // actually removed.
        const ExecutionResult r = diet_items({item_at(h.path("w"), ItemCategory::worktree)}, mode);
        ASSERT_EQ(r.outcomes.size(), 1u) << where;
        EXPECT_FALSE(r.outcomes[0].success) << where;
        // The error prefix differs by mode; the refusal text after it is the same as the removal
        // engine's.
        const std::string prefix = mode == DeleteMode::permanent
                                       ? "Failed to delete artifact: "
                                       : "Failed to move artifact to Trash: ";
        // The refusal names the node_modules folder as the path, not the worktree item, because
        // the diet works folder by folder.
        EXPECT_EQ(r.outcomes[0].error, prefix + inside_text(h.path("w/node_modules/mnt"),
                                                            h.path("w/node_modules").string()))
            << where;
        // dist is removed before or regardless of node_modules, so the item's outcome records its
        // 4 bytes.
        EXPECT_EQ(r.outcomes[0].freedBytes, 4u) << where;  // dist went
        // Although the outcome records 4 bytes, the batch total stays 0 because the item as a
        // whole failed.
        EXPECT_EQ(r.totalFreedBytes, 0u) << where;
        EXPECT_FALSE(entry_exists(h.path("w/dist"))) << where;
        EXPECT_EQ(read_file(h.path("w/node_modules/pkg/index.js")), "12345") << where;
        // Source files are outside the diet's reach, mount or not.
        EXPECT_TRUE(fs::exists(h.path("w/src/main.c"))) << where;
        EXPECT_TRUE(outside.intact()) << where;
    }
}

}  // namespace
}  // namespace kestrom
