/*
 * Checks the worktree inspector against real git repositories built in a temporary home, using
 * helpers that make a one-commit repository, add empty commits and wrap a path in a
 * WorktreeCandidate. Pure parsers come first: commit counts, GitHub slugs from remote URLs and the
 * permanent-checkout rule. Then inspect_worktree is run on linked and detached worktrees,
 * repositories without remotes, plain, missing and linked folders, size walks and the dirty probe.
 * The last test puts a logging git wrapper in front of the real git to pin the order of the
 * probes.
 */
#include "git/worktree_probe.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/scan_counters.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::git;
using testing::ScopedEnv;
using testing::TempHome;

// Strips the trailing line feed and spaces that git prints, so its output can be compared with the
// inspector's fields.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// A repository with one commit on `branch`.
fs::path make_repo(TempHome& home, const std::string& rel, const std::string& branch = "main") {
    // The first commit gives the repository a HEAD, so branch, commit and merge probes have
    // something to answer.
    fs::path dir = home.mkdir(rel);
    git(dir, {"init", "-q", "-b", branch});
    home.write(rel + "/README", "hello\n");
    git(dir, {"add", "README"});
    git(dir, {"commit", "-q", "-m", "first"});
    return dir;
}

// --allow-empty lets a test add commits without touching any file.
void commit(const fs::path& dir, const std::string& message) {
    git(dir, {"commit", "-q", "--allow-empty", "-m", message});
}

// The note "note" is checked at the end of the first inspection, to show the candidate is carried
// into the result unchanged. parentRepo is used for the slug of a folder that is not a repository
// itself.
WorktreeInfo inspect(const fs::path& path, std::optional<std::string> parentRepo = std::nullopt) {
    WorktreeCandidate c;
    c.id = "git-wt::" + path.string();
    c.name = path.filename().string();
    c.path = path.string();
    c.note = "note";
    c.parentRepo = std::move(parentRepo);
    c.app = AppId::git_workspace;
    return inspect_worktree(c);
}

// An optional single '+' is followed by decimal digits only, and leading zeros are fine. The value
// must fit in 32 bits: 4294967295 reads, 4294967296 does not. A '-' sign, spaces or other
// characters give no count.
TEST(WorktreeInspection, CommitCountAcceptsDigitsWithOptionalPlusUpToU32) {
    struct Case {
        const char* text;
        std::optional<uint32_t> count;
    } cases[] = {
        {"0", 0u},
        {"5", 5u},
        {"+5", 5u},
        {"007", 7u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++5", std::nullopt},
        {"5 ", std::nullopt},
        {"1a", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_commit_count(c.text), c.count) << c.text;
}

// The host must be exactly lower-case github.com, followed by '/' or ':', and the next two
// segments form the slug. Trailing ".git" is removed from the end of the whole text, repeatedly
// ("tool.git.git" gives "tool"), so "tool.git/" keeps it. An empty repo part after the slash still
// gives a slug ("acme/"), while having no slash at all gives none.
TEST(WorktreeInspection, SlugTakesOwnerAndRepoAfterTheGithubHost) {
    struct Case {
        const char* remote;
        std::optional<std::string> slug;
    } cases[] = {
        {"https://github.com/acme/tool.git", "acme/tool"},
        {"git@github.com:acme/tool.git", "acme/tool"},
        {"ssh://git@github.com/acme/tool", "acme/tool"},
        {"https://github.com/acme/tool/tree/dev", "acme/tool"},
        {"https://github.com/acme/tool.git.git", "acme/tool"},
        {"https://github.com/acme/tool.git/", "acme/tool.git"},
        {"https://github.com/acme/", "acme/"},
        {"https://github.com/acme", std::nullopt},
        {"git@github.com:acme", std::nullopt},
        {"https://gitlab.com/acme/tool.git", std::nullopt},
        {"https://GitHub.com/acme/tool", std::nullopt},
        {"/srv/git/tool.git", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(slug_from_remote(c.remote), c.slug) << c.remote;
}

// A branch named main or production, ignoring case, makes a checkout permanent, while
// "feature/main" and a detached "HEAD" do not. Without a branch, a folder name ending in
// ".staging", "-prod" or ".main" counts, ignoring case and a trailing slash, but "app-main",
// "app.master" and bare names do not. Folders under agent worktree directories such as
// .codex/worktrees are never permanent, whatever the case or the path separator.
TEST(WorktreeInspection, PermanentCheckoutByBranchOrFolderNameButNeverInAgentFolders) {
    struct Case {
        const char* path;
        std::optional<std::string> branch;
        bool permanent;
    } cases[] = {
        {"/w/app", "Main", true},
        {"/w/app", "production", true},
        {"/w/app", "feature/main", false},
        {"/w/app", "HEAD", false},
        {"/w/app", std::nullopt, false},
        {"/h/.codex/worktrees/ab/app", "main", false},
        {"/h/.CODEX/Worktrees/ab/app", "main", false},
        {"C:\\h\\.cursor\\worktrees\\app", "main", false},
        {"/h/.gemini/antigravity/worktrees/x.prod", std::nullopt, false},
        {"/w/app.staging", std::nullopt, true},
        {"/w/App-Prod", std::nullopt, true},
        {"/w/site.main", std::nullopt, true},
        {"/w/site.main/", std::nullopt, true},
        {"/w/app-main", std::nullopt, false},
        {"/w/app.master", std::nullopt, false},
        {"/w/staging", std::nullopt, false},
        {"/w/prod", std::nullopt, false},
        {"/w/app.prod/..", std::nullopt, false},
        {"/", std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_permanent_checkout(c.path, c.branch), c.permanent)
            << c.path << " " << c.branch.value_or("-");
}

// "feature" is two commits ahead of origin/main and has an untracked file, so it is dirty. "done"
// starts at main, so it is merged with nothing unpushed. The detached worktree reports "HEAD" and
// counts its one loose commit. The main checkout is permanent because of its branch.
TEST(WorktreeInspection, LinkedWorktreesReportBranchUnpushedMergedDirtyAndSlug) {
    TempHome home;
    fs::path repo = make_repo(home, "repo");
    git(repo, {"remote", "add", "origin", "git@github.com:acme/tool.git"});
    // Creates a remote-tracking origin/main at the first commit without any network, giving the
    // worktrees a remote branch to count against.
    git(repo, {"update-ref", "refs/remotes/origin/main", "HEAD"});

    fs::path feature = home.path("wt-feature");
    git(repo, {"worktree", "add", "-q", "-b", "feature", feature.string()});
    commit(feature, "one");
    commit(feature, "two");
    home.write("wt-feature/scratch.txt", "x");

    fs::path done = home.path("wt-done");
    git(repo, {"worktree", "add", "-q", "-b", "done", done.string(), "main"});

    fs::path detached = home.path("wt-detached");
    git(repo, {"worktree", "add", "-q", "--detach", detached.string(), "main"});
    commit(detached, "loose");

    WorktreeInfo f = inspect(feature);
    EXPECT_EQ(f.branch, "feature");
    EXPECT_EQ(f.headSha, trimmed(git(feature, {"rev-parse", "HEAD"})));
    EXPECT_EQ(f.githubRepo, "acme/tool");
    EXPECT_EQ(f.unpushedCommits, 2u);
    EXPECT_EQ(f.dirty, true);
    EXPECT_EQ(f.mergedLocal, false);
    EXPECT_FALSE(f.isPermanent);
    EXPECT_GT(f.sizeBytes, 0u);
    EXPECT_GT(f.lastModifiedEpoch, 0u);
    EXPECT_EQ(f.candidate.note, "note");

    WorktreeInfo d = inspect(done);
    EXPECT_EQ(d.branch, "done");
    EXPECT_EQ(d.unpushedCommits, 0u);
    EXPECT_EQ(d.dirty, false);
    EXPECT_EQ(d.mergedLocal, true);

    WorktreeInfo h = inspect(detached);
    EXPECT_EQ(h.branch, "HEAD");
    EXPECT_EQ(h.unpushedCommits, 1u);
    EXPECT_EQ(h.mergedLocal, false);
    EXPECT_FALSE(h.isPermanent);

    WorktreeInfo m = inspect(repo);
    EXPECT_EQ(m.branch, "main");
    EXPECT_TRUE(m.isPermanent);
    EXPECT_EQ(m.mergedLocal, true);
}

// With no remote-tracking refs, the count falls back to local main and then master. A "trunk"
// repository has neither, so it gets no count and is not merged.
TEST(WorktreeInspection, WithoutRemotesCountsAgainstMainThenMaster) {
    TempHome home;
    fs::path trunk = make_repo(home, "trunkonly", "trunk");
    WorktreeInfo t = inspect(trunk);
    EXPECT_EQ(t.branch, "trunk");
    EXPECT_EQ(t.unpushedCommits, std::nullopt);
    EXPECT_EQ(t.mergedLocal, false);  // none of the four targets exists
    EXPECT_EQ(t.githubRepo, std::nullopt);

    // "topic" is three commits past master, so it is unmerged; master itself counts as merged into
    // master.
    fs::path legacy = make_repo(home, "legacy", "master");
    git(legacy, {"checkout", "-q", "-b", "topic"});
    commit(legacy, "a");
    commit(legacy, "b");
    commit(legacy, "c");
    WorktreeInfo l = inspect(legacy);
    EXPECT_EQ(l.unpushedCommits, 3u);
    EXPECT_EQ(l.mergedLocal, false);
    git(legacy, {"checkout", "-q", "master"});
    EXPECT_EQ(inspect(legacy).mergedLocal, true);
}

// A folder inside a repository that is not a repository itself gets no git fields, and its size
// covers only its own 7-byte file. A slug appears only when the parent repository is given.
TEST(WorktreeInspection, FolderInsideARepositoryDoesNotReportTheEnclosingRepository) {
    TempHome home;
    fs::path repo = make_repo(home, "repo");
    git(repo, {"remote", "add", "origin", "https://github.com/acme/tool"});
    home.write("repo/notes/todo.txt", "1234567");

    WorktreeInfo n = inspect(home.path("repo/notes"));
    EXPECT_EQ(n.branch, std::nullopt);
    EXPECT_EQ(n.headSha, std::nullopt);
    EXPECT_EQ(n.dirty, std::nullopt);
    EXPECT_EQ(n.unpushedCommits, std::nullopt);
    EXPECT_EQ(n.mergedLocal, std::nullopt);
    EXPECT_EQ(n.githubRepo, std::nullopt);
    EXPECT_EQ(n.sizeBytes, 7u);

    EXPECT_EQ(inspect(home.path("repo/notes"), repo.string()).githubRepo, "acme/tool");
}

// Even a missing folder is walked once for its size, which the counter shows. Permanence then
// comes from the name alone: "app.prod".
TEST(WorktreeInspection, MissingFolderLeavesEverythingEmptyButDecidesPermanenceFromItsName) {
    TempHome home;
    uint64_t before = read_scan_counters().worktreeSizeCalls;
    WorktreeInfo w = inspect(home.path("gone/app.prod"));
    EXPECT_EQ(read_scan_counters().worktreeSizeCalls, before + 1);
    EXPECT_EQ(w.branch, std::nullopt);
    EXPECT_EQ(w.headSha, std::nullopt);
    EXPECT_EQ(w.dirty, std::nullopt);
    EXPECT_EQ(w.unpushedCommits, std::nullopt);
    EXPECT_EQ(w.mergedLocal, std::nullopt);
    EXPECT_EQ(w.sizeBytes, 0u);
    EXPECT_EQ(w.lastModifiedEpoch, 0u);
    EXPECT_TRUE(w.isPermanent);
}

// The total is 100 + 20 + 10 + 7 + 3 + 5 = 145 bytes. Heavy bytes are 100 (node_modules) + 20
// (.venv) + 10 (the file "dist") = 130. "Node_Modules" does not count as heavy because names are
// matched with case, and "dist.txt" does not count either. The linked node_modules is not
// followed, so big/blob's 100000 bytes never appear.
TEST(WorktreeInspection, SizesCountHeavyFoldersAtAnyDepthAndNeverFollowLinks) {
    TempHome home;
    home.write("tree/packages/web/node_modules/x/index.js", std::string(100, 'a'));
    home.write("tree/a/b/c/d/e/.venv/lib/site.py", std::string(20, 'b'));
    home.write("tree/dist", std::string(10, 'c'));  // a file with a heavy name counts too
    home.write("tree/Node_Modules/y.js", std::string(7, 'd'));
    home.write("tree/dist.txt", std::string(3, 'e'));
    home.write("tree/src/main.c", std::string(5, 'f'));
    home.write("big/blob", std::string(100000, 'g'));
    fs::create_directory_symlink(home.path("big"), home.path("tree/node_modules"));

    uint64_t before = read_scan_counters().worktreeSizeCalls;
    WorktreeInfo w = inspect(home.path("tree"));
    EXPECT_EQ(w.sizeBytes, 145u);
    EXPECT_EQ(w.heavyArtifactsBytes, 130u);

    // A link given as the candidate itself is followed.
    fs::create_directory_symlink(home.path("tree"), home.path("treelink"));
    EXPECT_EQ(inspect(home.path("treelink")).sizeBytes, 145u);

    // A regular file as candidate has no size, but the walk is still counted.
    WorktreeInfo f = inspect(home.path("big/blob"));
    // The counter rises by three, one for each inspect call, including the walk of a plain file.
    EXPECT_EQ(f.sizeBytes, 0u);
    EXPECT_EQ(f.heavyArtifactsBytes, 0u);
    EXPECT_EQ(read_scan_counters().worktreeSizeCalls, before + 3);
}

// Settings that hide new files or changed submodules from a plain `git status --porcelain`,
// from the user's configuration file or from the environment, never make a checkout clean.
TEST(WorktreeInspection, DirtyProbeIsNotFooledByConfiguration) {
    // Appends settings that would hide untracked files and submodule changes from a plain status.
    TempHome home;
    std::ofstream(home.root() / "gitconfig", std::ios::app)
        << "[status]\n\tshowUntrackedFiles = no\n[diff]\n\tignoreSubmodules = all\n";

    fs::path untracked = make_repo(home, "untracked");
    home.write("untracked/new.txt", "only here");
    EXPECT_EQ(worktree_dirty(untracked.string()), true);

    // Through GIT_CONFIG_PARAMETERS, core.excludesfile points at a pattern that ignores
    // everything, and new.txt still makes the checkout dirty. ScopedEnv restores the variable when
    // the block ends.
    home.write("ignore-all", "*\n");
    {
        const std::string excludes = home.path("ignore-all").string();
        ScopedEnv parameters("GIT_CONFIG_PARAMETERS",
                             ("'core.excludesfile'='" + excludes + "'").c_str());
        EXPECT_EQ(worktree_dirty(untracked.string()), true);
    }

    fs::path sub = make_repo(home, "sub");
    fs::path super = make_repo(home, "super");
    git(super, {"submodule", "add", "-q", sub.string(), "sm"});
    git(super, {"commit", "-q", "-m", "add sm"});
    EXPECT_EQ(worktree_dirty(super.string()), false);
    // A commit inside the submodule moves its HEAD away from the recorded commit, which the probe
    // must see even with ignoreSubmodules = all.
    commit(super / "sm", "only in the submodule");
    EXPECT_EQ(worktree_dirty(super.string()), true);
}

// The git found on the search path before the test's own bin folder.
std::string real_git(const TempHome& home) {
    // The test's bin folder is skipped, so the wrapper execs the real git rather than itself; if
    // no executable git is found, the plain name "git" is returned.
    std::stringstream path(std::getenv("PATH"));
    for (std::string dir; std::getline(path, dir, ':');) {
        if (dir == home.bin().string()) continue;
        fs::path candidate = fs::path(dir) / "git";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "git";
}

// The wrapper expects every probe as `git -C <folder> ...`: it keeps $2 as the folder, logs the
// rest and passes the folder back to the real git.
TEST(WorktreeInspection, RunsItsGitProbesInOrderAndOnlyTheParentSlugForAMissingFolder) {
    TempHome home;
    fs::path repo = make_repo(home, "repo");
    git(repo, {"remote", "add", "origin", "https://github.com/acme/tool"});
    fs::path plain = home.mkdir("plain");
    fs::path log = home.root() / "git.log";
    // The wrapper drops "-C <folder>" from the log; put the folder back for the real git.
    home.fake_program("git", "#!/bin/sh\ndir=\"$2\"\nshift 2\necho \"$*\" >> " + log.string() +
                                 "\nexec " + real_git(home) + " -C \"$dir\" \"$@\"\n");

    inspect(home.path("missing"), repo.string());
    // For a missing folder, only the parent repository's origin URL is asked for, which is where
    // the slug comes from.
    EXPECT_EQ(testing::read_file(log), "remote get-url origin\n");  // only the parent's slug

    // Removing the log leaves the next comparison with only the probes of the second inspection.
    fs::remove(log);
    WorktreeInfo w = inspect(plain, repo.string());
    EXPECT_EQ(w.githubRepo, "acme/tool");
    // "plain" is not a repository, yet every probe runs in order. for-each-ref looks for any
    // remote-tracking ref, and when there is none, local main and then master are checked. The
    // origin URL is asked for twice, and the slug comes from the parent.
    EXPECT_EQ(testing::read_file(log),
              "rev-parse --abbrev-ref HEAD\n"
              "rev-parse HEAD\n"
              "status --porcelain --untracked-files=normal --ignore-submodules=none\n"
              "for-each-ref --count=1 refs/remotes\n"
              "show-ref --verify --quiet refs/heads/main\n"
              "show-ref --verify --quiet refs/heads/master\n"
              "remote get-url origin\n"
              "remote get-url origin\n");
}

}  // namespace
}  // namespace kestrom
