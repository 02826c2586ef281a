/*
 * Tests for the full scan: the merge helpers that keep one item or candidate per folder, the
 * report totals and per-app summaries, and full_scan run end to end over real git repositories in
 * a temporary home. The Workspace fixture builds one committed repository with a GitHub origin and
 * gives settings whose stale threshold is zero and whose GitHub integration is off. Its scan
 * passes an empty process snapshot and a clock one hour ahead, so results depend on neither the
 * machine's processes nor timing. find_item looks items up by path_key, the form in which item
 * paths are stored.
 */
#include "scanner/full_scan.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "scanner/scan_primitives.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

using testing::git;
using testing::TempHome;
namespace fs = std::filesystem;

// Builds an orphaned, auto-selectable item; the merge tests vary only its id, path and app.
ScanItem item_at(const std::string& id, const std::string& path, AppId app = AppId::claude) {
    ScanItem item;
    item.id = id;
    item.path = path;
    item.app = app;
    item.sessionState = SessionState::orphaned;
    item.safeToAutoSelect = true;
    return item;
}

WorktreeCandidate candidate_at(const std::string& id, const std::string& path) {
    WorktreeCandidate c;
    c.id = id;
    c.path = path;
    return c;
}

std::vector<std::string> ids_of(const std::vector<ScanItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

// Results are taken in index order, then the cache. The first item for a folder wins, "/x/b/" is
// the same folder as "/x/b", and cache-c2 loses to cache-c.
TEST(FullScanMerge, EarlierScannerThenAgentItemThenCacheItemWinsTheFolder) {
    std::vector<AgentScanResult> results(5);
    results[0].items = {item_at("claude", "/x/a")};
    results[2].items = {item_at("cursor-a", "/x/a"), item_at("cursor-b", "/x/b")};
    results[4].items = {item_at("hermes-b", "/x/b/")};  // same folder, trailing separator
    std::vector<ScanItem> cache = {item_at("cache-a", "/x/a"), item_at("cache-c", "/x/c"),
                                   item_at("cache-c2", "/x/c")};
    std::set<std::string> seen;
    std::vector<ScanItem> items;
    // The fourth argument lists pinned paths; an item on one is marked pinned and its state
    // becomes protected_, as cache-c shows.
    take_first_items(results, cache, seen, {"/x/c"}, items);

    EXPECT_EQ(ids_of(items), (std::vector<std::string>{"claude", "cursor-b", "cache-c"}));
    EXPECT_TRUE(items[2].isPinned);
    EXPECT_EQ(items[2].sessionState, SessionState::protected_);
    EXPECT_FALSE(items[0].isPinned);
}

// Expected winners: agy-wt beats repo-claude-w for w, agy-item is dropped because /x/a is already
// in seen, and repo-claude-v beats git-v. git-meta-path is dropped because its path is that of the
// metadata item, which goes into items rather than candidates.
TEST(FullScanMerge, AgentCandidateBeatsClaudeWorktreeWhichBeatsLinkedWorktree) {
    std::vector<AgentScanResult> results(5);
    results[1].worktreeCandidates = {candidate_at("agy-wt", "/r/.claude/worktrees/w"),
                                     candidate_at("agy-item", "/x/a")};
    std::vector<RepoWorktrees> repos(2);
    repos[0].claudeCandidates = {candidate_at("repo-claude-w", "/r/.claude/worktrees/w"),
                                 candidate_at("repo-claude-v", "/r/.claude/worktrees/v")};
    repos[0].gitCandidates = {candidate_at("git-v", "/r/.claude/worktrees/v"),
                              candidate_at("git-g", "/g")};
    repos[0].metadataItems = {item_at("meta", "/r/.git/worktrees/gone")};
    repos[1].claudeCandidates = {candidate_at("repo2-claude", "/s/.claude/worktrees/u")};
    repos[1].gitCandidates = {candidate_at("git-meta-path", "/r/.git/worktrees/gone")};

    std::set<std::string> seen = {"/x/a"};  // already an item
    std::vector<ScanItem> items;
    const auto candidates = take_first_candidates(results, repos, seen, {}, items);

    std::vector<std::string> ids;
    for (const auto& c : candidates) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"agy-wt", "repo-claude-v", "repo2-claude", "git-g"}));
    EXPECT_EQ(ids_of(items), std::vector<std::string>{"meta"});
}

// Only safe (100) and review (50) count toward the total of 150. The active item is excluded, and
// so is the pinned one. Of those two, only safe counts toward the safe total. The diet total adds
// their heavy artifacts: 10 + 5 = 15.
TEST(FullScanSummaries, CountOnlyReclaimableUnpinnedItemsAndEndWithRepositoryCount) {
    auto safe = item_at("safe", "/a", AppId::claude);
    safe.sizeBytes = 100;
    safe.heavyArtifactsBytes = 10;
    auto active = item_at("active", "/b", AppId::claude);
    active.sessionState = SessionState::active;
    active.sizeBytes = 1000;
    active.heavyArtifactsBytes = 900;
    auto review = item_at("review", "/c", AppId::cursor);
    review.sessionState = SessionState::needs_review;
    review.riskLevel = RiskLevel::caution_backup;
    review.sizeBytes = 50;
    review.heavyArtifactsBytes = 5;
    auto pinned = item_at("pinned", "/d", AppId::git_workspace);
    pinned.sizeBytes = 500;
    pinned.heavyArtifactsBytes = 400;
    std::vector<ScanItem> items;
    push_item_with_pin(items, {}, safe);
    push_item_with_pin(items, {}, active);
    push_item_with_pin(items, {}, review);
    push_item_with_pin(items, {"/d"}, pinned);

    ScanReport report;
    report.items = items;
    fill_report_totals(report);
    EXPECT_EQ(report.totalReclaimableBytes, 150u);
    EXPECT_EQ(report.safeReclaimableBytes, 100u);
    EXPECT_EQ(report.dietReclaimableBytes, 15u);

    // idle differs from running only in isRunning, and cursorRunning only in app, so each summary
    // check isolates one field.
    ActiveSession running{AppId::claude, "Claude", "s1", 1, std::nullopt, std::nullopt, "x", true};
    ActiveSession idle = running;
    idle.isRunning = false;
    ActiveSession cursorRunning = running;
    cursorRunning.app = AppId::cursor;
    ProcessSnapshot snapshot;
    snapshot.claudeRunning = true;
    const std::map<AppId, std::vector<std::string>> detected = {
        {AppId::claude, {"/h/.claude", "/h/.claude"}}, {AppId::git_workspace, {"/w/extra"}}};

    const auto apps =
        build_app_summaries(items, {running, idle, cursorRunning}, detected, 3, snapshot);
    // Six summaries come back in a fixed order, whatever the inputs hold.
    ASSERT_EQ(apps.size(), 6u);
    const AppId order[] = {AppId::claude,         AppId::antigravity, AppId::cursor,
                           AppId::codex_chat_gpt, AppId::hermes,      AppId::git_workspace};
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(apps[k].app, order[k]);
    EXPECT_EQ(apps[0].label, "Claude");
    // The repeated detected path is kept, so Claude lists two paths. Only the running Claude
    // session counts, and reclaimable bytes leave out the active item.
    EXPECT_EQ(apps[0].detectedPaths.size(), 2u);
    EXPECT_TRUE(apps[0].processRunning);
    EXPECT_EQ(apps[0].activeSessionsCount, 1u);
    EXPECT_EQ(apps[0].totalItems, 2u);
    EXPECT_EQ(apps[0].reclaimableBytes, 100u);
    EXPECT_EQ(apps[2].activeSessionsCount, 1u);
    EXPECT_EQ(apps[2].reclaimableBytes, 50u);
    EXPECT_EQ(apps[3].label, "Codex / ChatGPT");
    EXPECT_TRUE(apps[3].detectedPaths.empty());
    // The git workspace summary ends its detected paths with a line giving the repository count
    // passed in.
    EXPECT_EQ(apps[5].detectedPaths,
              (std::vector<std::string>{"/w/extra", "3 Git repositories scanned"}));
    EXPECT_EQ(apps[5].totalItems, 1u);
    EXPECT_EQ(apps[5].reclaimableBytes, 0u);
    EXPECT_FALSE(apps[5].processRunning);

    // With zero repositories, no count line is added.
    EXPECT_EQ(build_app_summaries({}, {}, {}, 0, {})[5].detectedPaths.size(), 0u);
}

// A workspace with one repository "ws/app" whose origin is on GitHub, and linked worktrees
// outside the workspace root.
struct Workspace {
    TempHome home;
    fs::path repo;

    // Creates ws/app with one commit and a GitHub origin, and an empty wts folder outside the
    // workspace root to hold linked worktrees.
    Workspace() {
        repo = home.mkdir("ws/app");
        git(repo, {"init", "-q"});
        home.write("ws/app/readme", "hello\n");
        git(repo, {"add", "readme"});
        git(repo, {"commit", "-q", "-m", "first"});
        git(repo, {"remote", "add", "origin", "https://github.com/o/r.git"});
        home.mkdir("wts");
    }

    // Each worktree gets a new branch named after it, starting at the repository's current commit.
    fs::path add_worktree(const std::string& name) {
        const auto path = home.path("wts/" + name);
        git(repo, {"worktree", "add", "-q", "-b", name, path.string()});
        return path;
    }

    AppSettings settings() const {
        AppSettings s;
        s.workspaceRoots = {home.path("ws").string()};
        s.githubIntegrationEnabled = false;
        // Only ws is a workspace root, so worktrees under wts are found through the repository,
        // not by walking.
        s.staleHoursThreshold = 0;  // everything is stale
        return s;
    }

    FullScanResult scan(const AppSettings& s) const {
        ScanOverrides o;
        o.snapshot = ProcessSnapshot{};  // no agent runs, whatever runs the tests
        // An hour ahead, every fresh worktree has a positive age, which the zero threshold treats
        // as stale.
        o.now = static_cast<int64_t>(std::time(nullptr)) + 3600;
        return full_scan(s, o);
    }
};

const ScanItem* find_item(const ScanReport& report, const fs::path& path) {
    for (const auto& item : report.items) {
        // Item paths are compared in path_key form, so callers can pass plain paths.
        if (item.path == path_key(path)) return &item;
    }
    return nullptr;
}

TEST(FullScan, MergedWorktreeIsSafeUntilPinnedAndCountersAreOwnRun) {
    Workspace ws;
    const auto wt = ws.add_worktree("done");
    auto settings = ws.settings();

    // Two runs in a row: the second must report the same per-run counters, so counters are not
    // carried over between runs.
    for (int run = 0; run < 2; ++run) {
        const auto [report, perf] = ws.scan(settings);
        const ScanItem* item = find_item(report, wt);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->id, "git-wt::" + path_key(wt));
        // The branch "done" sits on the commit already in the default branch, hence merged locally
        // and safe to pick.
        EXPECT_EQ(item->impactCode, "branch_merged_local");
        EXPECT_TRUE(item->safeToAutoSelect);
        EXPECT_GT(item->sizeBytes, 0u);
        // This worktree is the only reclaimable item, so both totals equal its size.
        EXPECT_EQ(report.safeReclaimableBytes, item->sizeBytes);
        EXPECT_EQ(report.totalReclaimableBytes, item->sizeBytes);
        EXPECT_EQ(report.apps[5].detectedPaths.back(), "1 Git repositories scanned");
        EXPECT_FALSE(report.ghAvailable);
        EXPECT_FALSE(report.ghUser);
        EXPECT_EQ(perf.discoveredRepos, 1u);
        EXPECT_EQ(perf.calcWtSizeCalls, 1u);
        EXPECT_EQ(perf.ghPrCalls, 1u);  // counted although gh is off
        EXPECT_EQ(perf.totalItems, report.items.size());
        EXPECT_EQ(perf.totalMs, report.durationMs);
    }

    // A pinned path with a trailing slash still matches the worktree.
    settings.pinnedPaths = {wt.string() + "/"};
    const auto [report, perf] = ws.scan(settings);
    const ScanItem* item = find_item(report, wt);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isPinned);
    EXPECT_FALSE(item->safeToAutoSelect);
    // A pinned item is never auto-selected, and its note joins the merge note to the
    // linked-worktree text with an em dash.
    EXPECT_EQ(
        item->sessionNote,
        "Merged locally into default branch \u2014 Worktree Git vinculada a " + ws.repo.string());
    EXPECT_EQ(report.totalReclaimableBytes, 0u);
    EXPECT_EQ(report.safeReclaimableBytes, 0u);
}

// A worktree under the repository's .claude/worktrees that git also knows yields one Claude item,
// and its size is computed once.
TEST(FullScan, ClaudeWorktreeAlsoRegisteredWithGitIsOneClaudeItem) {
    Workspace ws;
    const auto wt = ws.repo / ".claude" / "worktrees" / "fix";
    git(ws.repo, {"worktree", "add", "-q", "-b", "fix", wt.string()});

    const auto [report, perf] = ws.scan(ws.settings());
    size_t found = 0;
    for (const auto& item : report.items) {
        if (item.path != path_key(wt)) continue;
        ++found;
        EXPECT_EQ(item.id, "repo-claude-wt::" + path_key(wt));
        EXPECT_EQ(item.app, AppId::claude);
    }
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(perf.calcWtSizeCalls, 1u);
}

TEST(FullScan, ReportIsTheSameWhateverTheThreadTiming) {
    Workspace ws;
    // Three more repositories with two worktrees each, plus x, give four repositories in all.
    for (const char* name : {"r2", "r3", "r4"}) {
        const auto repo = ws.home.mkdir(std::string("ws/") + name);
        git(repo, {"init", "-q"});
        ws.home.write(std::string("ws/") + name + "/f", std::string(3000, 'x'));
        git(repo, {"add", "f"});
        git(repo, {"commit", "-q", "-m", "c"});
        git(repo, {"worktree", "add", "-q", "-b", "a",
                   ws.home.path(std::string("wts/") + name + "a").string()});
        git(repo, {"worktree", "add", "-q", "-b", "b",
                   ws.home.path(std::string("wts/") + name + "b").string()});
    }
    ws.add_worktree("x");
    // Found through CONFIG/Claude and HOME/.config/Claude: the same folder twice.
    ws.home.write(".config/Claude/Cache/data", std::string(8192, 'c'));
    ws.home.write(".config/Cursor/logs/l", std::string(8192, 'l'));

    const auto settings = ws.settings();
    ScanOverrides o;
    o.snapshot = ProcessSnapshot{};
    o.now = static_cast<int64_t>(std::time(nullptr)) + 3600;
    // Two scans with identical settings, snapshot and clock; durations are zeroed because they
    // vary, and the printed reports must match.
    auto first = full_scan(settings, o).report;
    auto second = full_scan(settings, o).report;
    first.durationMs = second.durationMs = 0;
    EXPECT_EQ(to_pretty_text(first), to_pretty_text(second));

    EXPECT_EQ(first.apps[5].detectedPaths.back(), "4 Git repositories scanned");
    size_t cacheCopies = 0;
    for (const auto& item : first.items) {
        if (item.path == ws.home.path(".config/Claude/Cache").string()) ++cacheCopies;
    }
    // The Claude cache reached through two roots appears as a single item.
    EXPECT_EQ(cacheCopies, 1u);
}

TEST(FullScan, CheckoutGitCannotReadIsNotOfferedAsClean) {
    Workspace ws;
    const auto wt = ws.add_worktree("wip");
    // A corrupt index makes git status fail in the worktree, which the assert checks before
    // scanning.
    std::ofstream(ws.repo / ".git" / "worktrees" / "wip" / "index") << "garbage, not an index";
    ASSERT_NE(testing::run_program({"git", "-C", wt.string(), "status", "--porcelain"}).status, 0);

    const auto [report, perf] = ws.scan(ws.settings());
    const ScanItem* item = find_item(report, wt);
    ASSERT_NE(item, nullptr);
    // When git cannot report state, isDirty stays unknown and the worktree is treated as dirty:
    // caution, never auto-selected.
    EXPECT_EQ(item->isDirty, std::nullopt);
    EXPECT_EQ(item->impactCode, "dirty_worktree");
    EXPECT_EQ(item->riskLevel, RiskLevel::caution_backup);
    EXPECT_FALSE(item->safeToAutoSelect);
    EXPECT_EQ(report.safeReclaimableBytes, 0u);
}

TEST(FullScan, FolderRecreatedAtStaleWorktreePathYieldsNoItem) {
    for (const bool asRepository : {false, true}) {
        SCOPED_TRACE(asRepository ? "new repository" : "plain folder");
        Workspace ws;
        const auto wt = ws.add_worktree("old");
        // Removing the folder leaves git's record of the worktree under .git/worktrees/old.
        fs::remove_all(wt);
        ws.home.write("wts/old/precious.txt", "someone's new work\n");
        if (asRepository) {
            git(wt, {"init", "-q"});
            git(wt, {"add", "precious.txt"});
            git(wt, {"commit", "-q", "-m", "mine"});
            git(wt, {"checkout", "-q", "-b", "topic"});
        }

        // Whether a plain folder or a new repository now stands at the path, nothing is offered
        // and the reclaimable total stays 0.
        const auto [report, perf] = ws.scan(ws.settings());
        EXPECT_EQ(find_item(report, wt), nullptr);
        // Nor is its metadata offered as orphaned: a folder still stands at its path.
        EXPECT_EQ(find_item(report, ws.repo / ".git" / "worktrees" / "old"), nullptr);
        EXPECT_EQ(report.totalReclaimableBytes, 0u);
    }
}

// Work that a clean, merged head says nothing about: submodule repositories kept in the
// worktree's git entry, a detached commit that nothing references (in a repository without
// remotes, main or master, so no unpushed count either), and full clones where agents keep
// their worktrees. Each is offered for review only; the plain cases beside them stay safe.
TEST(FullScan, WorkNoProbeOfTheHeadSeesIsNeverPickedAutomatically) {
    // An empty-commit repository added as submodule sm and committed, so every worktree made
    // afterwards records it.
    Workspace ws;
    const auto sub = ws.home.mkdir("sub");
    git(sub, {"init", "-q"});
    git(sub, {"commit", "-q", "--allow-empty", "-m", "s"});
    git(ws.repo, {"submodule", "add", "-q", sub.string(), "sm"});
    git(ws.repo, {"commit", "-q", "-m", "add sm"});

    const auto plain = ws.add_worktree("plain");
    const auto withSub = ws.add_worktree("withsub");
    git(withSub, {"submodule", "update", "-q", "--init"});
    // A commit on a branch of the submodule alone; its checkout is back where the superproject
    // records it, so the superproject is clean.
    git(withSub / "sm", {"checkout", "-q", "-b", "mine"});
    git(withSub / "sm", {"commit", "-q", "--allow-empty", "-m", "only in the submodule"});
    // "checkout -" returns the submodule to its previous checkout, leaving the new commit
    // reachable only from branch mine.
    git(withSub / "sm", {"checkout", "-q", "-"});
    const auto deinited = ws.add_worktree("deinited");
    git(deinited, {"submodule", "update", "-q", "--init"});
    // deinit removes the checkout, but the submodule repository stays in the worktree's git entry,
    // as the assert confirms.
    git(deinited, {"submodule", "deinit", "-q", "-f", "sm"});
    ASSERT_TRUE(fs::is_directory(ws.repo / ".git/worktrees/deinited/modules/sm"));

    const auto trunk = ws.home.mkdir("ws/trunk");
    // Branch trunk, no remote and no main or master, so neither worktree here can get an unpushed
    // count.
    git(trunk, {"init", "-q", "-b", "trunk"});
    git(trunk, {"commit", "-q", "--allow-empty", "-m", "t"});
    const auto onTrunk = ws.home.path("wts/ontrunk");
    git(trunk, {"worktree", "add", "-q", "--detach", onTrunk.string(), "trunk"});
    const auto loose = ws.home.path("wts/loose");
    git(trunk, {"worktree", "add", "-q", "--detach", loose.string(), "trunk"});
    // After this commit, the loose worktree's detached head points at a commit no branch or tag
    // references; onTrunk still sits on trunk's commit.
    git(loose, {"commit", "-q", "--allow-empty", "-m", "referenced by nothing"});

    const auto codexClone = ws.home.path(".codex/worktrees/task1/app");
    const auto cursorClone = ws.home.path(".cursor/worktrees/app");
    for (const auto& clone : {codexClone, cursorClone}) {
        fs::create_directories(clone.parent_path());
        git(ws.home.home(), {"clone", "-q", ws.repo.string(), clone.string()});
        // Each clone gets an extra local branch, work the merged head does not show.
        git(clone, {"branch", "-q", "side-work"});
    }

    const auto [report, perf] = ws.scan(ws.settings());
    struct Expected {
        const char* label;
        fs::path path;
        const char* impact;
        bool autoSelect;
    } const cases[] = {
        {"plain worktree", plain, "branch_merged_local", true},
        {"initialized submodule", withSub, "dirty_worktree", false},
        {"submodule repository left in the entry", deinited, "dirty_worktree", false},
        {"detached on a branch's commit", onTrunk, "inactive_worktree", true},
        {"detached commit nothing references", loose, "inactive_worktree", false},
        {"full clone in the Codex worktrees", codexClone, "branch_merged_local", false},
        {"full clone in the Cursor worktrees", cursorClone, "branch_merged_local", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ScanItem* item = find_item(report, c.path);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->impactCode, c.impact);
        EXPECT_EQ(item->safeToAutoSelect, c.autoSelect);
        if (std::string_view(c.impact) == "dirty_worktree") {
            EXPECT_EQ(item->riskLevel, RiskLevel::caution_backup);
            // Here isDirty is false, as git reported, yet the impact is still dirty_worktree with
            // a caution risk.
            EXPECT_EQ(item->isDirty, false);  // the record keeps what git said
        }
    }
}

TEST(FullScan, PullRequestFromGhDecidesTheWorktree) {
    Workspace ws;
    const auto wt = ws.add_worktree("feat");
    ws.home.write("wts/feat/new.txt", "work\n");
    git(wt, {"add", "new.txt"});
    git(wt, {"commit", "-q", "-m", "work"});
    // The fake gh answers "api user" with octo and "pr list" with one merged pull request, number
    // 42, for head feat; any other call exits with status 1.
    ws.home.fake_program("gh", R"(#!/bin/sh
case "$1 $2" in
  "api user") echo octo ;;
  "pr list") echo '[{"number":42,"state":"MERGED","title":"Done","url":"https://github.com/o/r/pull/42","headRefName":"feat","headRefOid":"0000000"}]' ;;
  *) exit 1 ;;
esac
)");
    auto settings = ws.settings();
    settings.githubIntegrationEnabled = true;

    const auto [report, perf] = ws.scan(settings);
    EXPECT_TRUE(report.ghAvailable);
    EXPECT_EQ(report.ghUser, "octo");
    const ScanItem* item = find_item(report, wt);
    ASSERT_NE(item, nullptr);
    // One unpushed commit, but its pull request was merged.
    EXPECT_EQ(item->impactCode, "unpushed_commits");
    EXPECT_EQ(item->sessionState, SessionState::orphaned);
    EXPECT_TRUE(item->safeToAutoSelect);
    EXPECT_EQ(item->prNumber, 42u);
    EXPECT_EQ(item->prState, "MERGED");
    EXPECT_EQ(item->isMerged, true);
    EXPECT_EQ(perf.ghPrCalls, 1u);
}

}  // namespace
}  // namespace kestrom
