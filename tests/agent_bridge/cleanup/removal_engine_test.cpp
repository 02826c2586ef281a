/*
 * Tests the removal engine, which takes scanned items and removes them permanently or moves them
 * to the trash. Every test builds its own temporary home with TrashHome, often with a real
 * repository and linked worktree, and calls remove_items, sometimes with injected CleanupCalls
 * whose unlinkat, trash function or PATH fail on purpose. The checks cover refusals for pinned and
 * protected paths, links, invalid path text, mounts, locks, submodules and checkouts dirtied since
 * the scan. They also check what happens to git's metadata entries, what goes to the trash and how
 * it is restored, and how freed bytes and warnings add up.
 */
#include "agent_bridge/cleanup/removal_engine.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "fs/trash.hpp"
#include "support/cleanup_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/test_mount.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::BOTH_MODES;
using testing::entry_exists;
using testing::files_under;
using testing::git;
using testing::item_at;
using testing::make_repo_with_worktree;
using testing::read_file;
using testing::TrashHome;

// The mode's text, appended to assertion messages so a failure names the mode it ran in.
std::string mode_name(DeleteMode mode) {
    return std::string(to_text(mode));
}

// An unlinkat that refuses one entry named "refused", as a read-only folder would.
int unlink_refusing_one(int dirfd, const char* name, int flags) {
    // The refusal is decided by the entry's name alone, so it hits a file or folder named
    // "refused" at any depth.
    if (std::strcmp(name, "refused") == 0) {
        errno = EACCES;
        return -1;
    }
    return ::unlinkat(dirfd, name, flags);
}

// A trash on another file system that cannot be used.
std::expected<void, std::string> trash_across_devices(const std::string&) {
    // Every trash call fails with the text of EXDEV, as if the trash lay on another file system.
    return std::unexpected(std::string(std::strerror(EXDEV)));
}

// Pinned and protected-path guards refuse in both modes, and a pinned item reports pinning even
// when its path is also protected.
TEST(RemovalEngine, GuardsRefuseInBothModesAndPinnedComesFirst) {
    TrashHome h;
    h.write(".claude/settings.json", "{}");
    const std::string home = h.home().string();
    struct Case {
        std::string path;
        bool pinned;
        const char* error;
    };
    // The home folder, pinned and unpinned, gives different refusal texts; a trailing slash after
    // ".claude" is still protected.
    const Case cases[] = {
        {home, true, "Item protegido (fixado pelo usuário)"},
        {h.write("pinned_cache/f", "x").parent_path().string(), true,
         "Item protegido (fixado pelo usuário)"},
        {home, false, "Caminho protegido bloqueado por segurança"},
        {home + "/.claude/", false, "Caminho protegido bloqueado por segurança"},
        {"/", false, "Caminho protegido bloqueado por segurança"},
        {"/home", false, "Caminho protegido bloqueado por segurança"},
    };
    for (DeleteMode mode : BOTH_MODES) {
        for (const Case& c : cases) {
            // item_at is given the path, and item.path is then set to the raw text again so the
            // trailing slash reaches the guard unchanged.
            ScanItem item = item_at(c.path, ItemCategory::cache);
            item.path = c.path;
            item.isPinned = c.pinned;
            // Marked active so that any warning would show; a refused item must produce none.
            item.sessionState = SessionState::active;
            const ExecutionResult r = remove_items({item}, mode);
            ASSERT_EQ(r.outcomes.size(), 1u);
            EXPECT_FALSE(r.outcomes[0].success) << c.path << " " << mode_name(mode);
            EXPECT_EQ(r.outcomes[0].error, c.error) << c.path << " " << mode_name(mode);
            EXPECT_EQ(r.outcomes[0].freedBytes, 0u);
            EXPECT_EQ(r.failed, 1u);
            // Refused items add no in-use warning.
            EXPECT_TRUE(r.warnings.empty());
        }
    }
    EXPECT_EQ(read_file(h.path(".claude/settings.json")), "{}");
    EXPECT_TRUE(fs::exists(h.path("pinned_cache/f")));
}

// A worktree whose folder is already gone counts as removed, with no bytes freed.
TEST(RemovalEngine, VanishedPathSucceedsWithNothingFreedAndLeavesItsRepositoryAlone) {
    TrashHome h;
    make_repo_with_worktree(h.path("repo"), h.path("wt"));
    // The folder is deleted outside git, so the repository keeps its entry for it.
    fs::remove_all(h.path("wt"));
    ASSERT_TRUE(fs::exists(h.path("repo/.git/worktrees/wt")));

    for (DeleteMode mode : BOTH_MODES) {
        ScanItem item = item_at(h.path("wt"), ItemCategory::worktree, 5000);
        item.parentRepo = h.path("repo").string();
        item.sessionState = SessionState::active;
        // parentRepo is set and the item is active, yet the repository's entry must still be left
        // alone.
        const ExecutionResult r = remove_items({item}, mode);
        ASSERT_EQ(r.outcomes.size(), 1u);
        // Success with 0 freed bytes, even though the scanned size was 5000.
        EXPECT_TRUE(r.outcomes[0].success);
        EXPECT_EQ(r.outcomes[0].freedBytes, 0u);
        EXPECT_EQ(r.totalFreedBytes, 0u);
        EXPECT_TRUE(r.warnings.empty());
        // No repository-wide prune: the stale entry is an item of its own.
        EXPECT_TRUE(fs::exists(h.path("repo/.git/worktrees/wt"))) << mode_name(mode);
    }
}

// The scanners turn a name that is not valid UTF-8 into text with U+FFFD: that text names no
// file, so it must fail rather than pass as "already gone", and a folder that really carries
// U+FFFD in its name is not taken for it.
TEST(RemovalEngine, PathTextFromAnInvalidNameIsNeverRemovedNorCountedAsGone) {
    // The raw name is not valid UTF-8; the lookalike spells U+FFFD in UTF-8, as a scanner's text
    // for the raw name would.
    TrashHome h;
    const fs::path raw = h.path(std::string("caf\xE9"));
    const fs::path lookalike = h.path("caf\xEF\xBF\xBD");
    fs::create_directories(raw);
    fs::create_directories(lookalike);
    for (DeleteMode mode : BOTH_MODES) {
        // The item carries the lookalike's text, and the engine must fail it rather than remove
        // the real U+FFFD folder or count the raw one as gone.
        const ExecutionResult r = remove_items({item_at(lookalike, ItemCategory::cache)}, mode);
        ASSERT_EQ(r.outcomes.size(), 1u);
        EXPECT_FALSE(r.outcomes[0].success) << mode_name(mode);
        EXPECT_EQ(r.failed, 1u);
        EXPECT_TRUE(fs::exists(raw));
        EXPECT_TRUE(fs::exists(lookalike));
    }
}

// Every category is removed in both modes, a single file and a folder tree alike.
TEST(RemovalEngine, RemovesEachCategoryInBothModes) {
    struct Case {
        const char* label;
        ItemCategory category;
        bool single_file;
    };
    const Case cases[] = {
        {"session folder", ItemCategory::session_data, false},
        {"history folder", ItemCategory::archived_history, false},
        {"cache folder", ItemCategory::cache, false},
        {"cache file", ItemCategory::cache, true},
        {"worktree without repository", ItemCategory::worktree, false},
    };
    for (DeleteMode mode : BOTH_MODES) {
        for (const Case& c : cases) {
            TrashHome h;
            // h.write returns the written file's path; two parent_path calls lift it to the
            // "target" folder.
            const fs::path path =
                c.single_file ? h.write("target.bin", "0123456789")
                              : h.write("target/sub/f.txt", "abc").parent_path().parent_path();
            const ExecutionResult r = remove_items({item_at(path, c.category, 777)}, mode);
            const std::string where = std::string(c.label) + " " + mode_name(mode);
            ASSERT_EQ(r.outcomes.size(), 1u);
            EXPECT_TRUE(r.outcomes[0].success) << where << ": " << r.outcomes[0].error.value_or("");
            // The freed bytes reported are the scanned size, 777, not the few bytes actually on
            // disk.
            EXPECT_EQ(r.outcomes[0].freedBytes, 777u) << where;
            EXPECT_EQ(r.totalFreedBytes, 777u) << where;
            EXPECT_FALSE(entry_exists(path)) << where;
            // In recycle mode the trash's files folder holds an entry under the item's file name;
            // permanent mode leaves none there.
            EXPECT_EQ(entry_exists(h.trash_files() / path.filename()),
                      mode == DeleteMode::recycle_bin)
                << where;
        }
    }
}

// A link item is removed as a link, in both modes, whether or not its path ends in "/".
TEST(RemovalEngine, SymlinkItemIsRemovedAsTheLinkAndItsTargetSurvives) {
    for (DeleteMode mode : BOTH_MODES) {
        // A trailing "/" would make a path lookup follow a folder link; the engine must still take
        // the link itself.
        for (const std::string suffix : {"", "/"}) {
            TrashHome h;
            h.write("target/keep.txt", "kept");
            h.write("target.txt", "file kept");
            fs::create_directory_symlink(h.path("target"), h.path("dir_link"));
            fs::create_symlink(h.path("target.txt"), h.path("file_link"));
            ScanItem dir_item = item_at(h.path("dir_link"), ItemCategory::cache);
            // Only the folder link gets the suffix; a file link with a trailing slash is not
            // tested.
            dir_item.path += suffix;
            const ExecutionResult r = remove_items(
                {dir_item, item_at(h.path("file_link"), ItemCategory::session_data)}, mode);
            // Both items succeed, the folder link and the file link.
            EXPECT_EQ(r.succeeded, 2u) << mode_name(mode) << " '" << suffix << "'";
            // Only the links went: none of their targets' bytes were freed.
            EXPECT_EQ(r.outcomes.at(0).freedBytes, 0u);
            EXPECT_EQ(r.outcomes.at(1).freedBytes, 0u);
            EXPECT_EQ(r.totalFreedBytes, 0u);
            EXPECT_FALSE(entry_exists(h.path("dir_link")));
            EXPECT_FALSE(entry_exists(h.path("file_link")));
            EXPECT_EQ(read_file(h.path("target/keep.txt")), "kept");
            EXPECT_EQ(read_file(h.path("target.txt")), "file kept");
        }
    }
}

// A worktree item whose path is a link to the checkout removes only the link.
TEST(RemovalEngine, WorktreeItemThatIsALinkGoesAsTheLinkAndTheCheckoutKeepsItsEntry) {
    for (DeleteMode mode : BOTH_MODES) {
        SCOPED_TRACE(mode_name(mode));
        TrashHome h;
        make_repo_with_worktree(h.path("repo"), h.path("wt"));
        // wt_link points at the real worktree folder.
        fs::create_directory_symlink(h.path("wt"), h.path("wt_link"));
        ScanItem item = item_at(h.path("wt_link"), ItemCategory::worktree, 10);
        item.parentRepo = h.path("repo").string();
        // Marked dirty, so the scan's dirtiness does not block the removal.
        item.isDirty = true;
        const ExecutionResult r = remove_items({item}, mode);
        // The link goes; the worktree's metadata entry stays and git still sees a clean checkout
        // through "wt".
        EXPECT_TRUE(r.outcomes.at(0).success) << r.outcomes[0].error.value_or("");
        EXPECT_EQ(r.totalFreedBytes, 0u);
        EXPECT_FALSE(entry_exists(h.path("wt_link")));
        EXPECT_TRUE(fs::is_regular_file(h.path("repo/.git/worktrees/wt/gitdir")));
        // An empty porcelain status shows the checkout is intact and clean.
        EXPECT_EQ(git(h.path("wt"), {"status", "--porcelain"}), "");
    }
}

// A permanent removal of a tree must not descend into a folder link inside it.
TEST(RemovalEngine, PermanentRemovalDoesNotFollowALinkInsideTheTree) {
    TrashHome h;
    h.write("outside/precious.txt", "keep");
    h.write("cache/data.bin", "x");
    // cache/escape points outside the tree; only the link is removed with the cache.
    fs::create_directory_symlink(h.path("outside"), h.path("cache/escape"));
    const ExecutionResult r =
        remove_items({item_at(h.path("cache"), ItemCategory::cache)}, DeleteMode::permanent);
    EXPECT_EQ(r.succeeded, 1u);
    EXPECT_FALSE(entry_exists(h.path("cache")));
    EXPECT_EQ(read_file(h.path("outside/precious.txt")), "keep");
}

// Two more entries of the repository that no removal of another item may touch: a stale one
// (its folder gone) and one whose folder is gone too but that git holds locked.
void add_stale_and_locked_entries(TrashHome& h) {
    // "stale" keeps its entry after its folder is deleted below.
    git(h.path("repo"), {"worktree", "add", "-q", "-b", "stale", h.path("stale").string()});
    git(h.path("repo"), {"worktree", "add", "-q", "-b", "pinned", h.path("pinned").string()});
    git(h.path("repo"), {"worktree", "lock", h.path("pinned").string()});
    // Both folders go, leaving one stale and one locked entry in repo/.git/worktrees.
    fs::remove_all(h.path("stale"));
    fs::remove_all(h.path("pinned"));
}

// Checks the two extra entries from add_stale_and_locked_entries against what a repository-wide
// prune would delete.
void expect_other_entries_kept(TrashHome& h) {
    EXPECT_TRUE(fs::is_regular_file(h.path("repo/.git/worktrees/stale/gitdir")));
    EXPECT_TRUE(fs::is_regular_file(h.path("repo/.git/worktrees/pinned/locked")));
}

// Moves every entry of the test's trash back to the place its .trashinfo names.
void restore_trash(TrashHome& h) {
    // The info folder holds one .trashinfo file per trashed entry.
    const fs::path info = h.data_dir() / "Trash/info";
    ASSERT_TRUE(fs::is_directory(info));
    for (const auto& entry : fs::directory_iterator(info)) {
        const std::string text = read_file(entry.path());
        // The search includes the preceding newline, so it matches a Path= line and not a key that
        // merely ends in "Path".
        const size_t at = text.find("\nPath=");
        ASSERT_NE(at, std::string::npos) << text;
        // at + 6 skips "\nPath=", six characters; the value runs to the next newline.
        const std::string escaped = text.substr(at + 6, text.find('\n', at + 6) - at - 6);
        // The Path value is percent-encoded; GLib decodes it into a newly allocated string, freed
        // below with g_free.
        gchar* original = g_uri_unescape_string(escaped.c_str(), nullptr);
        ASSERT_NE(original, nullptr);
        const fs::path back = original;
        g_free(original);
        // The trashed entry in files/ has the info file's name without its ".trashinfo" extension.
        fs::rename(h.trash_files() / entry.path().stem(), back);
    }
}

// An orphaned metadata entry of a worktree whose folder is gone is removed on its own, in both
// modes.
TEST(RemovalEngine, OrphanedMetadataIsTheOneEntryTrashedOrDeletedAndFreesItsSize) {
    for (DeleteMode mode : BOTH_MODES) {
        SCOPED_TRACE(mode_name(mode));
        TrashHome h;
        make_repo_with_worktree(h.path("repo"), h.path("wt"));
        add_stale_and_locked_entries(h);
        // Deleting the folder outside git makes its entry orphaned.
        fs::remove_all(h.path("wt"));
        const fs::path meta = h.path("repo/.git/worktrees/wt");
        // item_at is given the entry's path with the orphaned_git_meta category and a scanned size
        // of 4096.
        ScanItem item = item_at(meta, ItemCategory::orphaned_git_meta, 4096);
        item.parentRepo = h.path("repo").string();
        const ExecutionResult r = remove_items({item}, mode);
        EXPECT_TRUE(r.outcomes.at(0).success) << r.outcomes[0].error.value_or("");
        // The scanned size, 4096, is reported as freed.
        EXPECT_EQ(r.totalFreedBytes, 4096u);
        EXPECT_FALSE(entry_exists(meta));
        // Moved to the trash, not pruned for good.
        EXPECT_EQ(fs::is_regular_file(h.trash_files() / "wt/gitdir"),
                  mode == DeleteMode::recycle_bin);
        expect_other_entries_kept(h);
    }
}

// Removing a worktree takes its folder and its own metadata entry, and leaves the other entries.
TEST(RemovalEngine, WorktreeGoesWithItsOwnEntryOnlyAndComesBackWholeFromTheTrash) {
    for (DeleteMode mode : BOTH_MODES) {
        SCOPED_TRACE(mode_name(mode));
        TrashHome h;
        make_repo_with_worktree(h.path("repo"), h.path("wt"));
        // The stale and locked entries must survive; a repository-wide prune would delete them.
        add_stale_and_locked_entries(h);
        h.write("wt/draft.txt", "work");
        git(h.path("wt"), {"add", "draft.txt"});
        git(h.path("wt"), {"commit", "-q", "-m", "draft"});
        ScanItem item = item_at(h.path("wt"), ItemCategory::worktree, 10);
        item.parentRepo = h.path("repo").string();
        // The draft is committed, so the checkout is clean when removed.
        item.isDirty = false;
        const ExecutionResult r = remove_items({item}, mode);
        EXPECT_TRUE(r.outcomes.at(0).success) << r.outcomes[0].error.value_or("");
        EXPECT_EQ(r.totalFreedBytes, 10u);
        EXPECT_FALSE(entry_exists(h.path("wt")));
        // The worktree's own entry goes with the folder in both modes.
        EXPECT_FALSE(entry_exists(h.path("repo/.git/worktrees/wt")));
        expect_other_entries_kept(h);
        // Permanent removal never creates a trash.
        if (mode == DeleteMode::permanent) {
            EXPECT_FALSE(entry_exists(h.trash_files()));
            continue;
        }
        // The folder and its entry are two trash entries: restored, the checkout works again.
        restore_trash(h);
        EXPECT_EQ(read_file(h.path("wt/draft.txt")), "work");
        EXPECT_EQ(git(h.path("wt"), {"status", "--porcelain"}), "");
        EXPECT_NE(git(h.path("wt"), {"log", "-1", "--format=%s"}).find("draft"), std::string::npos);
    }
}

// A worktree whose metadata folder is gone is still removed permanently as a plain folder.
TEST(RemovalEngine, PermanentWorktreeThatGitNoLongerKnowsIsDeletedAsAFolder) {
    TrashHome h;
    make_repo_with_worktree(h.path("repo"), h.path("wt"));
    // Git forgets it, but its .git file still names the repository's worktrees folder.
    fs::remove_all(h.path("repo/.git/worktrees"));
    // The .git file still names the deleted worktrees folder.
    ScanItem item = item_at(h.path("wt"), ItemCategory::worktree, 10);
    item.parentRepo = h.path("repo").string();
    // Permanent mode; this succeeds although git no longer lists the worktree.
    const ExecutionResult r = remove_items({item}, DeleteMode::permanent);
    EXPECT_TRUE(r.outcomes.at(0).success) << r.outcomes[0].error.value_or("");
    EXPECT_EQ(r.totalFreedBytes, 10u);
    EXPECT_FALSE(entry_exists(h.path("wt")));
}

// Permanent removal refuses a worktree item unless it is an unlocked linked worktree of the
// recorded repository.
TEST(RemovalEngine, PermanentRemovalKeepsAFolderThatIsNoUnlockedLinkedWorktreeOfItsRepository) {
    struct Case {
        const char* label;
        std::function<fs::path(TrashHome&)> setup;  // returns the item's path
    };
    // Each setup returns the item path: a locked worktree, a folder with no .git, another
    // repository's worktree, and a clone whose .git is a folder.
    const Case cases[] = {
        {"locked worktree",
         [](TrashHome& h) {
             make_repo_with_worktree(h.path("repo"), h.path("wt"));
             git(h.path("repo"), {"worktree", "lock", h.path("wt").string()});
             return h.path("wt");
         }},
        {"plain folder",
         [](TrashHome& h) {
             make_repo_with_worktree(h.path("repo"), h.path("wt"));
             h.write("plain/notes.txt", "mine");
             return h.path("plain");
         }},
        {"worktree of another repository",
         [](TrashHome& h) {
             make_repo_with_worktree(h.path("repo"), h.path("wt"));
             make_repo_with_worktree(h.path("other"), h.path("other_wt"));
             return h.path("other_wt");
         }},
        {"separate clone",
         [](TrashHome& h) {
             make_repo_with_worktree(h.path("repo"), h.path("wt"));
             git(h.home(), {"clone", "-q", h.path("repo").string(), h.path("clone").string()});
             return h.path("clone");
         }},
    };
    // Each case gets a fresh home, and parentRepo always names "repo", whatever the path really
    // belongs to.
    for (const Case& c : cases) {
        TrashHome h;
        const fs::path path = c.setup(h);
        ScanItem item = item_at(path, ItemCategory::worktree, 10);
        item.parentRepo = h.path("repo").string();
        // Marked dirty, so dirtiness does not block the removal and the refusals come from the
        // link checks.
        item.isDirty = true;
        const ExecutionResult r = remove_items({item}, DeleteMode::permanent);
        ASSERT_EQ(r.outcomes.size(), 1u);
        EXPECT_FALSE(r.outcomes[0].success) << c.label;
        // Each case's error carries the worktree prefix; the exact reason differs by case.
        EXPECT_TRUE(r.outcomes[0].error.value_or("").starts_with("Failed to delete worktree: "))
            << c.label;
        EXPECT_EQ(r.totalFreedBytes, 0u);
        EXPECT_TRUE(fs::is_directory(path)) << c.label;
    }
}

// Permanent removal refuses a worktree with submodules, leaving every file, and the trash then
// keeps all of it.
TEST(RemovalEngine, PermanentRemovalRefusesAWorktreeWithSubmodules) {
    struct Case {
        const char* label;
        std::function<void(TrashHome&)> setup;
        // Path relative to the trash's files folder; "wt.2" is the metadata entry, trashed under
        // the same name as the worktree folder.
        const char* kept;  // where the submodule's repository lies in the trash
    };
    const Case cases[] = {
        {"initialized submodule",
         [](TrashHome& h) {
             testing::make_repo(h.path("lib"));
             git(h.path("wt"), {"-c", "protocol.file.allow=always", "submodule", "add", "-q",
                                h.path("lib").string(), "lib"});
             // Work in the submodule that exists nowhere else.
             h.write("wt/lib/local.txt", "unpushed");
             git(h.path("wt/lib"), {"add", "local.txt"});
             git(h.path("wt/lib"), {"commit", "-q", "-m", "local"});
         },
         "wt.2/modules/lib"},
        {"submodule repositories in its entry",
         [](TrashHome& h) { h.write("repo/.git/worktrees/wt/modules/lib/HEAD", "ref: x\n"); },
         "wt.2/modules/lib"},
        {"repository added as a gitlink without .gitmodules",
         [](TrashHome& h) {
             testing::make_repo(h.path("wt/inner"));
             git(h.path("wt/inner"), {"branch", "only-here"});
             git(h.path("wt"), {"add", "inner"});
             git(h.path("wt"), {"commit", "-q", "-m", "inner"});
         },
         "wt/inner/.git"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TrashHome h;
        make_repo_with_worktree(h.path("repo"), h.path("wt"));
        c.setup(h);
        // A snapshot of every file in the home, compared after the refused removal.
        const auto before = files_under(h.home());
        ScanItem item = item_at(h.path("wt"), ItemCategory::worktree, 10);
        item.parentRepo = h.path("repo").string();
        // Marked dirty, so only the submodule check can refuse.
        item.isDirty = true;
        const ExecutionResult r = remove_items({item}, DeleteMode::permanent);
        EXPECT_FALSE(r.outcomes.at(0).success);
        EXPECT_EQ(r.outcomes[0].error,
                  "Failed to delete worktree: holds submodules; remove them with git first");
        EXPECT_EQ(r.totalFreedBytes, 0u);
        // Not one file in the whole home changed.
        EXPECT_EQ(files_under(h.home()), before);

        // The trash keeps everything, the entry with its submodule repositories included.
        EXPECT_TRUE(remove_items({item}, DeleteMode::recycle_bin).outcomes.at(0).success);
        EXPECT_TRUE(entry_exists(h.trash_files() / "wt"));
        // The worktree folder and its entry share the name "wt"; the second one trashed becomes
        // "wt.2".
        EXPECT_TRUE(fs::is_directory(h.trash_files() / "wt.2"));
        EXPECT_TRUE(fs::is_directory(h.trash_files() / c.kept));
    }
}

// A full clone at an agent's worktree location is refused because its .git is a folder.
TEST(RemovalEngine, PermanentRemovalRefusesAFullCloneAtAnAgentsWorktreeLocation) {
    for (const std::string where : {".codex/worktrees/task/app", ".cursor/worktrees/app/task"}) {
        SCOPED_TRACE(where);
        TrashHome h;
        testing::make_repo(h.path("origin"));
        // A clone, not a linked worktree: its .git is a folder holding the whole repository.
        git(h.home(), {"clone", "-q", h.path("origin").string(), h.path(where).string()});
        git(h.path(where), {"checkout", "-q", "-b", "side"});
        h.write(where + "/side.txt", "only here");
        git(h.path(where), {"add", "side.txt"});
        git(h.path(where), {"commit", "-q", "-m", "side"});
        // Back on the first branch, so the "side" commit lives only on the branch "side".
        git(h.path(where), {"checkout", "-q", "-"});
        ScanItem item = item_at(h.path(where), ItemCategory::worktree, 10);
        // The agent-style id prefix and an empty parentRepo describe how an agent's scanner
        // reports such a checkout.
        item.id = "codex-wt::" + item.path;
        item.isDirty = false;
        const ExecutionResult r = remove_items({item}, DeleteMode::permanent);
        EXPECT_FALSE(r.outcomes.at(0).success);
        // Only part of the error is matched; its wording also explains the refusal.
        EXPECT_NE(r.outcomes[0].error.value_or("").find("its .git is a folder"), std::string::npos)
            << r.outcomes[0].error.value_or("");
        // The commit that exists only here is still reachable.
        EXPECT_EQ(git(h.path(where), {"log", "-1", "--format=%s", "side"}), "side\n");
    }
}

// A worktrees folder or entry that is a link is never followed: items depending on it fail and the
// link's target stays unchanged.
TEST(RemovalEngine, LinkedWorktreesFolderOrEntryIsNeverFollowed) {
    struct Case {
        const char* label;
        const char* linked;  // what is replaced by a link to the outside folder
    };
    const Case cases[] = {{"worktrees folder", "repo/.git/worktrees"},
                          {"entry", "repo/.git/worktrees/gone"}};
    for (const Case& c : cases) {
        for (DeleteMode mode : BOTH_MODES) {
            SCOPED_TRACE(std::string(c.label) + " " + mode_name(mode));
            TrashHome h;
            make_repo_with_worktree(h.path("repo"), h.path("wt"));
            git(h.path("repo"), {"worktree", "add", "-q", "-b", "gone", h.path("gone").string()});
            fs::remove_all(h.path("gone"));
            // The outside folder takes over what the link replaces, and holds more files.
            fs::rename(h.path(c.linked), h.path("outside"));
            h.write("outside/notes.txt", "mine");
            h.write("outside/book/chapter.txt", "mine too");
            fs::create_directory_symlink(h.path("outside"), h.path(c.linked));
            const auto before = files_under(h.path("outside"));

            ScanItem meta =
                item_at(h.path("repo/.git/worktrees/gone"), ItemCategory::orphaned_git_meta, 4096);
            ScanItem worktree = item_at(h.path("wt"), ItemCategory::worktree, 10);
            meta.parentRepo = worktree.parentRepo = h.path("repo").string();
            worktree.isDirty = true;
            // When the link replaces the entry itself, the worktree's own entry is real, so only
            // the metadata item is tried.
            const bool entry_linked = std::string(c.linked).ends_with("gone");
            std::vector<ScanItem> items = {meta};
            // When the whole worktrees folder is a link, the worktree item depends on it too and
            // must fail as well.
            if (!entry_linked) items.push_back(worktree);
            const ExecutionResult r = remove_items(items, mode);
            // Every outcome fails and names the symbolic link.
            for (const ItemOutcome& outcome : r.outcomes) {
                EXPECT_FALSE(outcome.success) << outcome.path;
                EXPECT_NE(outcome.error.value_or("").find("is a symbolic link"), std::string::npos)
                    << outcome.error.value_or("");
            }
            EXPECT_EQ(r.totalFreedBytes, 0u);
            // The outside folder, now holding the original metadata and extra files, is exactly as
            // before.
            EXPECT_EQ(files_under(h.path("outside")), before);
            EXPECT_EQ(read_file(h.path("wt/README")), "hello\n");
        }
    }
}

// What the next unlinkat of a removal does first, once (a mount that appears mid-removal).
std::function<void()> before_next_unlink;

// The unlinkat injected into the removal: it runs the pending hook once, then unlinks as usual.
int unlink_after_the_hook(int dirfd, const char* name, int flags) {
    // std::exchange clears the hook before calling it, so the hook runs once and is not run again
    // from inside itself.
    if (before_next_unlink) std::exchange(before_next_unlink, nullptr)();
    return ::unlinkat(dirfd, name, flags);
}

// A mount that appears after a permanent removal has started stops it before the worktree's entry
// goes.
TEST(RemovalEngine, MountAppearingWhilePermanentlyRemovingAWorktreeRefusesTheRest) {
    testing::OutsideFolder outside;
    TrashHome h;
    make_repo_with_worktree(h.path("repo"), h.path("wt"));
    // Each of the three folders holds an empty mnt folder, kept by a .keep file.
    for (const char* dir : {"a", "b", "c"}) h.write(std::string("wt/") + dir + "/mnt/.keep");
    std::vector<std::unique_ptr<testing::TestMount>> mounts;
    before_next_unlink = [&] {
        // Whichever folder the removal is in, one of these is still to come.
        for (const char* dir : {"a", "b", "c"})
            mounts.push_back(
                std::make_unique<testing::TestMount>(testing::TestMount::Kind::bind, outside.path(),
                                                     h.path(std::string("wt/") + dir + "/mnt")));
    };
    // The system calls, with only unlinkat replaced by the hooked version.
    CleanupCalls calls = system_cleanup_calls();
    calls.fs.unlink_at = unlink_after_the_hook;
    ScanItem item = item_at(h.path("wt"), ItemCategory::worktree, 10);
    item.parentRepo = h.path("repo").string();
    item.isDirty = true;
    // The first unlinkat runs the hook, which mounts at all three places.
    const ExecutionResult r = remove_items({item}, DeleteMode::permanent, calls);
    // The hook is cleared so that no later test's removal runs it.
    before_next_unlink = nullptr;
    bool mounted = false;
    // If none of the mounts could be made, the test cannot tell anything and skips.
    for (const auto& mount : mounts) mounted = mounted || mount->active();
    // The first mount's reason stands for all three.
    if (!mounted) GTEST_SKIP() << mounts.at(0)->skip_reason();
    EXPECT_FALSE(r.outcomes.at(0).success);
    EXPECT_EQ(r.totalFreedBytes, 0u);
    EXPECT_TRUE(outside.intact());
    // The removal stopped at the mount: git's entry of the worktree is still there.
    EXPECT_TRUE(entry_exists(h.path("repo/.git/worktrees/wt")));
}

// A locked worktree is refused in both modes even when the item records no repository.
TEST(RemovalEngine, WorktreeLockedInGitIsRefusedInBothModesWhoeverFoundIt) {
    for (DeleteMode mode : BOTH_MODES) {
        TrashHome h;
        make_repo_with_worktree(h.path("repo"), h.path("wt"));
        h.write("wt/draft.txt", "mine");
        git(h.path("repo"), {"worktree", "lock", h.path("wt").string()});
        // An agent's checkout: no repository recorded, not known to be dirty.
        ScanItem item = item_at(h.path("wt"), ItemCategory::worktree, 10);
        // No parentRepo: the lock is found through the worktree's own .git file.
        const ExecutionResult r = remove_items({item}, mode);
        ASSERT_EQ(r.outcomes.size(), 1u);
        EXPECT_FALSE(r.outcomes[0].success);
        // The lock refusal follows the mode's worktree prefix.
        EXPECT_EQ(r.outcomes[0].error,
                  std::string(mode == DeleteMode::recycle_bin ? "Failed to move worktree to Trash: "
                                                              : "Failed to delete worktree: ") +
                      "locked in git; `git worktree unlock` it to allow removal");
        EXPECT_EQ(r.totalFreedBytes, 0u);
        EXPECT_EQ(read_file(h.path("wt/draft.txt")), "mine") << mode_name(mode);
        EXPECT_TRUE(entry_exists(h.path("wt/.git")));
        EXPECT_TRUE(entry_exists(h.path("repo/.git/worktrees/wt/locked")));
        EXPECT_FALSE(entry_exists(h.trash_files() / "wt"));
    }
}

// When git cannot be run, a permanent worktree removal deletes the folder directly.
TEST(RemovalEngine, WorktreeIsDeletedDirectlyWhenGitCannotStart) {
    TrashHome h;
    make_repo_with_worktree(h.path("repo"), h.path("wt"));
    // PATH is saved so it can be restored after the removal.
    const std::string saved_path = std::getenv("PATH");
    ::setenv("PATH", h.bin().c_str(), 1);
    ScanItem item = item_at(h.path("wt"), ItemCategory::worktree, 10);
    item.parentRepo = h.path("repo").string();
    // PATH points at the home's bin folder, where git is not found.
    const ExecutionResult r = remove_items({item}, DeleteMode::permanent);
    ::setenv("PATH", saved_path.c_str(), 1);
    EXPECT_TRUE(r.outcomes.at(0).success) << r.outcomes[0].error.value_or("");
    EXPECT_FALSE(entry_exists(h.path("wt")));
}

// A worktree that turned dirty after the scan is kept, with or without a recorded repository.
TEST(RemovalEngine, WorktreeDirtiedSinceTheScanIsKept) {
    for (const bool with_repo : {true, false}) {
        TrashHome h;
        make_repo_with_worktree(h.path("repo"), h.path("wt"));
        h.write("wt/new_work.txt", "unsaved");
        ScanItem item = item_at(h.path("wt"), ItemCategory::worktree, 10);
        if (with_repo) item.parentRepo = h.path("repo").string();
        item.isDirty = false;
        // The scan said clean, but the untracked file says otherwise, so the permanent removal
        // refuses.
        const ExecutionResult r = remove_items({item}, DeleteMode::permanent);
        EXPECT_FALSE(r.outcomes.at(0).success);
        const std::string error = r.outcomes[0].error.value_or("");
        EXPECT_TRUE(error.starts_with("Failed to delete worktree: ")) << error;
        // The reason names changes made since the scan.
        EXPECT_NE(error.find("uncommitted changes since the scan"), std::string::npos) << error;
        EXPECT_EQ(read_file(h.path("wt/new_work.txt")), "unsaved");

        // A worktree the scan already saw as dirty was chosen knowingly.
        item.isDirty = true;
        EXPECT_TRUE(remove_items({item}, DeleteMode::permanent).outcomes.at(0).success);
        EXPECT_FALSE(entry_exists(h.path("wt")));
    }
}

// Injected unlink and trash failures fail the item; recycle mode never falls back to a permanent
// deletion.
TEST(RemovalEngine, InjectedFailuresFailTheItemAndNeverFallBackToDeletion) {
    // Refuses any entry named "refused" on unlink and fails every trash call.
    CleanupCalls refusing = system_cleanup_calls();
    refusing.fs.unlink_at = unlink_refusing_one;
    refusing.trash = trash_across_devices;
    struct Case {
        ItemCategory category;
        DeleteMode mode;
        const char* prefix;
        bool single_file = false;
    };
    // One row per error path: file, folder, metadata and worktree in permanent mode, plain item
    // and worktree in recycle mode.
    const Case cases[] = {
        {ItemCategory::cache, DeleteMode::permanent, "Failed to remove file: ", true},
        {ItemCategory::cache, DeleteMode::permanent, "Failed to remove directory: "},
        {ItemCategory::orphaned_git_meta, DeleteMode::permanent, "Failed to delete metadata: "},
        {ItemCategory::worktree, DeleteMode::permanent, "Failed to delete worktree: "},
        {ItemCategory::session_data, DeleteMode::recycle_bin, "Failed to move to Trash: "},
        {ItemCategory::worktree, DeleteMode::recycle_bin, "Failed to move worktree to Trash: "},
    };
    for (const Case& c : cases) {
        TrashHome h;
        // Orphaned metadata is an entry of a repository's .git/worktrees.
        const std::string target =
            c.category == ItemCategory::orphaned_git_meta ? "repo/.git/worktrees/target" : "target";
        h.write(target + "/a.txt", "a");
        h.write(target + "/refused", "stays");
        h.write(target + "/z/z.txt", "z");
        // The single-file row makes "refused" itself the item; the other rows take the whole
        // folder.
        ScanItem item =
            item_at(h.path(c.single_file ? target + "/refused" : target), c.category, 99);
        item.sessionState = SessionState::active;
        const ExecutionResult r = remove_items({item}, c.mode, refusing);
        const std::string where = std::string(to_text(c.category)) + " " + mode_name(c.mode);
        ASSERT_EQ(r.outcomes.size(), 1u);
        EXPECT_FALSE(r.outcomes[0].success) << where;
        const std::string error = r.outcomes[0].error.value_or("");
        EXPECT_TRUE(error.starts_with(c.prefix)) << where << ": " << error;
        EXPECT_EQ(r.outcomes[0].freedBytes, 0u);
        EXPECT_EQ(r.totalFreedBytes, 0u);
        // Even active items add no warning when they fail.
        EXPECT_TRUE(r.warnings.empty()) << where;
        EXPECT_EQ(read_file(h.path(target + "/refused")), "stays") << where;
        // Permanent errors carry the unlinkat error text; recycle errors carry the trash's text
        // instead.
        if (c.mode == DeleteMode::permanent) {
            EXPECT_NE(error.find(std::strerror(EACCES)), std::string::npos) << error;
        }
    }
}

// A trash that takes the first path it is given and refuses every later one.
int trash_calls = 0;
// The counter is global; each test sets it to zero before use.
std::expected<void, std::string> trash_only_the_first(const std::string& path) {
    if (trash_calls++ == 0) return move_to_trash(path);
    return std::unexpected(std::string("the trash is full"));
}

// The folder leaves, but its metadata entry cannot follow: the item fails and still counts the
// folder's bytes.
TEST(RemovalEngine, WorktreeWhoseEntryCannotFollowItsFolderFailsButCountsTheFolder) {
    for (DeleteMode mode : BOTH_MODES) {
        SCOPED_TRACE(mode_name(mode));
        TrashHome h;
        make_repo_with_worktree(h.path("repo"), h.path("wt"));
        // In permanent mode, the refused unlink keeps this file in the entry; in recycle mode, the
        // second trash call fails.
        h.write("repo/.git/worktrees/wt/refused", "stays");
        CleanupCalls calls = system_cleanup_calls();
        calls.fs.unlink_at = unlink_refusing_one;
        calls.trash = trash_only_the_first;
        // Reset so the worktree folder is the first path trashed.
        trash_calls = 0;
        ScanItem item = item_at(h.path("wt"), ItemCategory::worktree, 10);
        item.parentRepo = h.path("repo").string();
        item.isDirty = true;
        const ExecutionResult r = remove_items({item}, mode, calls);
        EXPECT_FALSE(r.outcomes.at(0).success);
        EXPECT_NE(
            r.outcomes[0].error.value_or("").find(
                "but its git entry '" + h.path("repo/.git/worktrees/wt").string() + "' is not"),
            std::string::npos)
            << r.outcomes[0].error.value_or("");
        // The folder did leave: its bytes are the outcome's, and nothing else's.
        EXPECT_EQ(r.outcomes[0].freedBytes, 10u);
        EXPECT_EQ(r.totalFreedBytes, 10u);
        EXPECT_FALSE(entry_exists(h.path("wt")));
        EXPECT_EQ(read_file(h.path("repo/.git/worktrees/wt/refused")), "stays");
    }
}

// Freed totals saturate instead of wrapping, and items removed while in use are listed as
// warnings.
TEST(RemovalEngine, TotalsSaturateAndInUseRemovalsWarn) {
    TrashHome h;
    // Two items of 1ull << 63 bytes each: their sum, 2^64, would wrap to 0 in 64 bits.
    ScanItem big1 = item_at(h.write("big1", "x"), ItemCategory::cache, 1ull << 63);
    ScanItem big2 = item_at(h.write("big2", "x"), ItemCategory::cache, 1ull << 63);
    big2.sessionState = SessionState::active;
    // A named active reason replaces the default text of the warning.
    ScanItem named = item_at(h.write("named", "x"), ItemCategory::session_data, 1);
    named.activeReason = "Claude is running";
    // The same path as "named" but pinned and protected, so it fails and adds nothing.
    ScanItem failing = item_at(h.path("named"), ItemCategory::cache, 1);
    failing.isPinned = true;
    failing.riskLevel = RiskLevel::protected_active;

    // big1 and big2 saturate the total; named adds 1, which stays at the maximum.
    const ExecutionResult r = remove_items({big1, big2, named, failing}, DeleteMode::permanent);
    EXPECT_EQ(r.totalRequested, 4u);
    EXPECT_EQ(r.succeeded, 3u);
    EXPECT_EQ(r.failed, 1u);
    // The total sticks at the largest uint64_t.
    EXPECT_EQ(r.totalFreedBytes, std::numeric_limits<std::uint64_t>::max());
    // Only big2, which is active, and named, which has a reason, warn; their order follows the
    // items.
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0], "In-use item removed (active session or protected item): 'big2' (" +
                                 big2.path +
                                 ") \u2014 active process environment may be affected.");
    EXPECT_EQ(r.warnings[1], "In-use item removed (Claude is running): 'named' (" + named.path +
                                 ") \u2014 active process environment may be affected.");

    // An empty batch requests nothing and has no outcomes.
    const ExecutionResult empty = remove_items({}, DeleteMode::permanent);
    EXPECT_EQ(empty.totalRequested, 0u);
    EXPECT_TRUE(empty.outcomes.empty());
}

}  // namespace
}  // namespace kestrom
