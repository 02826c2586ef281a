/*
 * Tests discover_repos, which walks the given root folders and returns the Git repositories it
 * finds as a RepoSet. Also tests read_gitdir, which reads a checkout's .git file and names the
 * repository that owns that linked checkout. Each case builds folders and .git files under a
 * TempHome. Results are compared as strings or looked up by path.
 */
#include "scanner/repo_discovery.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

using testing::TempHome;
namespace fs = std::filesystem;

// Converts the found paths to strings so the whole set can be compared with one expected set.
std::set<std::string> texts(const RepoSet& repos) {
    std::set<std::string> out;
    for (const auto& p : repos) out.insert(p.string());
    return out;
}

TEST(DiscoverRepos, LooksTwoLevelsDeepAndSkipsNamesAtTheFirstLevelOnly) {
    TempHome home;
    const std::string w = home.path("w").string();
    home.mkdir("w/.git");                 // the root itself
    home.mkdir("w/libs/a/.git");          // second level
    home.mkdir("w/b/.git");               // first level
    home.mkdir("w/b/inner/.git");         // inside a first-level repository
    home.mkdir("w/node_modules/.git");    // skipped name
    home.mkdir("w/_backups/c/.git");      // skipped name, not listed either
    home.mkdir("w/x/node_modules/.git");  // the skip list does not apply below
    home.mkdir("w/Target/.git");          // names compare case-sensitively
    // Expected results show the walk reports the root itself and folders one or two levels down.
    // It does not look inside a repository already found (b/inner). It drops skipped names and
    // their whole subtree at the first level only. A .git file counts as well as a .git folder,
    // and third-level repositories are not found.
    home.mkdir("w/deep/a/b/.git");        // third level
    home.write("w/linked/.git", "gitdir: /elsewhere/.git/worktrees/linked\n");
    home.mkdir("outside/z/.git");
    // The symlink is followed, and its repository is reported under the link's path (w/via/z), not
    // under outside/z.
    fs::create_symlink(home.path("outside"), home.path("w/via"));

    const auto found = discover_repos({w});
    EXPECT_EQ(texts(found.repos),
              (std::set<std::string>{w, w + "/libs/a", w + "/b", w + "/x/node_modules",
                                     w + "/Target", w + "/linked", w + "/via/z"}));
}

TEST(DiscoverRepos, SameRootWrittenTwiceYieldsEachRepositoryOnce) {
    TempHome home;
    const std::string w = home.path("w").string();
    home.mkdir("w/a/.git");
    home.mkdir("v/b/.git");
    // Four roots, two of them spelled differently, yield two repositories.
    const auto found = discover_repos({w, w + "/", home.path("v").string(), w});
    EXPECT_EQ(found.repos.size(), 2u);
    // Lookups treat a doubled slash, a trailing slash and a "." step as the same path, but letter
    // case still distinguishes paths.
    EXPECT_TRUE(found.repos.contains(fs::path(w + "//a/")));
    EXPECT_TRUE(found.repos.contains(fs::path(w + "/./a")));
    EXPECT_FALSE(found.repos.contains(fs::path(w + "/A")));
}

TEST(DiscoverRepos, MissingRootsAndFilesGiveNothing) {
    TempHome home;
    home.write("file", "x");
    EXPECT_TRUE(discover_repos({}).repos.empty());
    // A missing folder and a plain file as roots both give an empty result, like an empty root
    // list.
    EXPECT_TRUE(
        discover_repos({home.path("none").string(), home.path("file").string()}).repos.empty());
}

TEST(ReadGitdir, FindsTheRepositoryOwningALinkedCheckout) {
    struct Case {
        const char* label;
        std::string content;
        std::optional<std::string> expected;  // "D" stands for the folder itself
    };
    // Per these cases, the answer is the part of the first gitdir value before its ".git"
    // component, matched in any letter case. Surrounding blanks and CR are trimmed, the marker
    // itself must be lower case, and a relative value is joined to the folder without collapsing
    // "..". Thus "../.git/modules/x" in d gives d/.. .
    const Case cases[] = {
        {"plain", "gitdir: /r/.git/worktrees/w\n", "/r"},
        {"blanks around", "  gitdir:   /r/.git/worktrees/w  \r\n", "/r"},
        {"only line, no newline", "gitdir: /r/.git/worktrees/w", "/r"},
        {"second line", "something else\ngitdir: /r/.git/worktrees/w\n", "/r"},
        {"later gitdir lines ignored", "gitdir: /tmp/elsewhere\ngitdir: /r/.git/x\n", std::nullopt},
        {"no git component", "gitdir: /tmp/elsewhere\n", std::nullopt},
        {"capital git component", "gitdir: /R/.GIT/worktrees/w\n", "/R"},
        {"repeated marker", "gitdir:gitdir: /r/.git/worktrees/w\n", "/r"},
        {"marker is case-sensitive", "GITDIR: /r/.git/worktrees/w\n", std::nullopt},
        {"relative value keeps dot-dot", "gitdir: ../.git/modules/x\n", "D/.."},
        {"no marker", "/r/.git/worktrees/w\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempHome home;
        home.write("d/.git", c.content);
        auto expected = c.expected;
        // The temporary folder is known only at run time, so the "D" prefix is swapped for its
        // real path here.
        if (expected && expected->starts_with("D")) {
            expected = home.path("d").string() + expected->substr(1);
        }
        EXPECT_EQ(read_gitdir(home.path("d")), expected);
    }
}

TEST(ReadGitdir, GitFolderOrMissingFileAnswersNothing) {
    TempHome home;
    home.mkdir("repo/.git");
    home.mkdir("plain");
    home.write("bad/.git", "gitdir: /r/\xff/.git/worktrees/w\n");
    EXPECT_FALSE(read_gitdir(home.path("repo")));
    EXPECT_FALSE(read_gitdir(home.path("plain")));
    // A .git folder, a missing .git file and a value with a byte that is not valid UTF-8 all give
    // no answer.
    EXPECT_FALSE(read_gitdir(home.path("bad")));  // not UTF-8
}

}  // namespace
}  // namespace kestrom
