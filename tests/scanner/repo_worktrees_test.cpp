/*
 * Tests scan_repo_worktrees on one repository folder. It returns three lists: Claude worktree
 * folders under .claude/worktrees, linked Git worktrees registered under .git/worktrees, and
 * metadata items for registrations whose checkout folder is gone. A set of live session folders
 * decides agentActive and its reason. Repositories are built with the git helper, so git's own
 * worktree files are tested alongside hand-written ones.
 */
#include "scanner/repo_worktrees.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

using testing::git;
using testing::TempHome;
namespace fs = std::filesystem;

// Fixed clock value passed to every scan so results do not depend on when the test runs.
constexpr int64_t NOW = 4'000'000'000;

// Creates a folder holding a real Git repository with one committed file.
fs::path make_repo(TempHome& home, const std::string& rel) {
    const auto repo = home.mkdir(rel);
    git(repo, {"init", "-q"});
    home.write(rel + "/readme", "hello\n");
    git(repo, {"add", "readme"});
    git(repo, {"commit", "-q", "-m", "first"});
    return repo;
}

TEST(RepoWorktrees, ClaudeWorktreeFoldersBecomeCandidatesAndFilesAreIgnored) {
    TempHome home;
    const auto repo = home.mkdir("w/app");
    home.mkdir("w/app/.claude/worktrees/fix1");
    home.mkdir("w/app/.claude/worktrees/fix2");
    home.write("w/app/.claude/worktrees/notes.txt", "x");
    const auto fix1 = home.path("w/app/.claude/worktrees/fix1").string();
    // A live session in fix1 itself, and one in a subfolder of fix2 (which does not count).
    const std::set<std::string> live = {fix1,
                                        home.path("w/app/.claude/worktrees/fix2/src").string()};

    // The root is passed with a trailing slash; parentRepo keeps that slash, while the candidate
    // id is built from the clean path of fix1.
    auto result = scan_repo_worktrees(home.home().string() + "/w/app/", live, NOW);
    ASSERT_EQ(result.claudeCandidates.size(), 2u);
    EXPECT_TRUE(result.gitCandidates.empty());
    EXPECT_TRUE(result.metadataItems.empty());
    auto& cands = result.claudeCandidates;
    // Sorted by path because the test does not rely on the order the scan returns.
    std::sort(cands.begin(), cands.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });

    EXPECT_EQ(cands[0].id, "repo-claude-wt::" + fix1);
    EXPECT_EQ(cands[0].name, "app / fix1");
    EXPECT_EQ(cands[0].note, "Worktree Claude dentro do repositório");
    EXPECT_EQ(cands[0].parentRepo, repo.string() + "/");
    EXPECT_EQ(cands[0].app, AppId::claude);
    EXPECT_TRUE(cands[0].agentActive);
    // Only the exact folder fix1 is in the live set; a live subfolder such as fix2/src leaves fix2
    // inactive.
    EXPECT_EQ(cands[0].activeReason, "PID Claude ativo nesta worktree");
    EXPECT_FALSE(cands[0].orphaned);
    EXPECT_FALSE(cands[0].sessionId);

    EXPECT_EQ(cands[1].name, "app / fix2");
    EXPECT_FALSE(cands[1].agentActive);
    EXPECT_FALSE(cands[1].activeReason);
}

TEST(RepoWorktrees, LinkedWorktreeIsCandidateUntilItsFolderIsDeleted) {
    TempHome home;
    const auto repo = make_repo(home, "w/app");
    const auto wt = home.path("w/wt1");
    git(repo, {"worktree", "add", "-q", "-b", "b1", wt.string()});

    const std::set<std::string> live = {wt.string()};
    // The live path equals the worktree folder, so the Git candidate is active, with a reason text
    // different from the Claude one.
    auto before = scan_repo_worktrees(repo, live, NOW);
    ASSERT_EQ(before.gitCandidates.size(), 1u);
    EXPECT_TRUE(before.metadataItems.empty());
    const auto& c = before.gitCandidates[0];
    EXPECT_EQ(c.id, "git-wt::" + wt.string());
    EXPECT_EQ(c.path, wt.string());
    EXPECT_EQ(c.name, "app / wt1");
    EXPECT_EQ(c.note, "Worktree Git vinculada a " + repo.string());
    EXPECT_EQ(c.parentRepo, repo.string());
    EXPECT_EQ(c.app, AppId::git_workspace);
    EXPECT_TRUE(c.agentActive);
    EXPECT_EQ(c.activeReason, "Sessão ativa neste diretório");

    // Deleting the checkout without telling git leaves its registration under .git/worktrees/wt1
    // pointing at a folder that no longer exists.
    fs::remove_all(wt);
    auto after = scan_repo_worktrees(repo, {}, NOW);
    EXPECT_TRUE(after.gitCandidates.empty());
    ASSERT_EQ(after.metadataItems.size(), 1u);
    const auto& item = after.metadataItems[0];
    const auto meta = repo / ".git" / "worktrees" / "wt1";
    EXPECT_EQ(item.id, "git-meta-orphan::" + meta.string());
    EXPECT_EQ(item.path, meta.string());
    EXPECT_EQ(item.app, AppId::git_workspace);
    EXPECT_EQ(item.appLabel, "Git / Workspace");
    EXPECT_EQ(item.category, ItemCategory::orphaned_git_meta);
    EXPECT_EQ(item.sessionState, SessionState::orphaned);
    EXPECT_EQ(item.riskLevel, RiskLevel::safe_zero_loss);
    EXPECT_EQ(item.impactCode, "git_meta_orphan");
    // The orphaned registration is offered for automatic selection, and its size is taken from the
    // metadata folder, so it is above zero.
    EXPECT_TRUE(item.safeToAutoSelect);  // whatever its age
    EXPECT_EQ(item.name, "Metadado Git órfão: wt1");
    EXPECT_EQ(item.sessionNote,
              "Aponta para pasta removida (" + wt.string() + ") — limpar com git worktree prune");
    EXPECT_EQ(item.parentRepo, repo.string());
    EXPECT_GT(item.sizeBytes, 0u);
    EXPECT_FALSE(item.activeReason);
    EXPECT_FALSE(item.isDirty);
}

TEST(RepoWorktrees, GitdirEntriesWithoutFileOrWithPlainFolderPath) {
    TempHome home;
    const auto repo = home.mkdir("w/app");
    // An entry with no gitdir file yields neither a candidate nor a metadata item.
    home.mkdir("w/app/.git/worktrees/nofile");
    // A path that does not end in ".git" names the worktree folder itself.
    home.write("w/app/.git/worktrees/plain/gitdir", home.path("w/other").string() + "\n");
    home.write("w/other/.git",
               "gitdir: " + home.path("w/app/.git/worktrees/plain").string() + "\n");
    // Git may write both paths relative: from the metadata folder and from the worktree.
    home.write("w/app/.git/worktrees/rel/gitdir", "../../../../rel/.git\n");
    home.write("w/rel/.git", "gitdir: ../app/.git/worktrees/rel\n");

    auto result = scan_repo_worktrees(repo, {}, NOW);
    EXPECT_TRUE(result.metadataItems.empty());
    ASSERT_EQ(result.gitCandidates.size(), 2u);
    std::set<std::string> paths;
    for (const auto& c : result.gitCandidates) paths.insert(c.path);
    EXPECT_EQ(paths,
              (std::set<std::string>{home.path("w/other").string(), home.path("w/rel").string()}));
}

TEST(RepoWorktrees, EntryWhoseFolderDoesNotLinkBackYieldsNothing) {
    TempHome home;
    const auto repo = make_repo(home, "w/app");
    const auto meta = repo / ".git" / "worktrees";
    // Five real linked worktrees; all but good and target are then tampered with below.
    for (const char* name : {"good", "recloned", "replaced", "swapped", "target"})
        git(repo, {"worktree", "add", "-q", "-b", name, home.path(std::string("w/") + name)});
    // Deleted behind git's back, then an unrelated clone or a plain folder at the same path.
    fs::remove_all(home.path("w/recloned"));
    // The fresh clone has its own .git folder at the registered path, so it no longer links back
    // to this repository's entry.
    git(home.home(), {"clone", "-q", repo.string(), home.path("w/recloned").string()});
    fs::remove_all(home.path("w/replaced"));
    home.write("w/replaced/thesis.docx", "mine");
    // A checkout whose ".git" names another entry of the same repository.
    home.write("w/swapped/.git", "gitdir: " + (meta / "target").string() + "\n");
    // Forged entries naming the root, the home and an outside folder.
    home.write("outside/data.bin", "outside");
    home.write("w/app/.git/worktrees/root/gitdir", "/\n");
    home.write("w/app/.git/worktrees/home/gitdir", home.home().string() + "/.git\n");
    home.write("w/app/.git/worktrees/outside/gitdir", home.path("outside").string() + "\n");
    // A linked worktree of another repository, named from this one's metadata.
    const auto other = make_repo(home, "w/other");
    // theirs links back to the other repository's entry, not to this one's, so naming it here
    // yields nothing.
    git(other, {"worktree", "add", "-q", "-b", "theirs", home.path("w/theirs").string()});
    home.write("w/app/.git/worktrees/theirs/gitdir", home.path("w/theirs/.git").string() + "\n");

    const auto result = scan_repo_worktrees(repo, {}, NOW);
    std::set<std::string> paths;
    for (const auto& c : result.gitCandidates) paths.insert(c.path);
    EXPECT_EQ(paths, (std::set<std::string>{home.path("w/good").string(),
                                            home.path("w/target").string()}));
    // Every tampered folder still exists, so none of them becomes an orphaned metadata item
    // either.
    EXPECT_TRUE(result.metadataItems.empty());
}

TEST(RepoWorktrees, CheckoutWithGitFileHasOnlyClaudeCandidates) {
    TempHome home;
    const auto repo = home.mkdir("w/linked");
    // A .git file marks a linked checkout, so only its .claude/worktrees folders are examined.
    home.write("w/linked/.git", "gitdir: /r/.git/worktrees/linked\n");
    home.mkdir("w/linked/.claude/worktrees/fix");
    auto result = scan_repo_worktrees(repo, {}, NOW);
    EXPECT_EQ(result.claudeCandidates.size(), 1u);
    EXPECT_TRUE(result.gitCandidates.empty());
    EXPECT_TRUE(result.metadataItems.empty());
    // A repository folder that does not exist gives empty lists.
    EXPECT_TRUE(scan_repo_worktrees(home.path("absent"), {}, NOW).claudeCandidates.empty());
}

}  // namespace
}  // namespace kestrom
