/*
 * Checks how a worktree's inspection, an optional pull request and facts about its folder become
 * one scan item, and how the pull-request phase finds that pull request. build_worktree_item is
 * driven from a single baseline, fresh_clean_info, which each case changes a little before
 * comparing impact, risk, session state, auto-selection and note. push_worktree_items is driven
 * through FakeGh, whose listers answer from tables and record every call, so the tests can assert
 * exactly which listings were asked for. The tests also check what lands in the GhStatus it is
 * given: the per-repository lists and the lookup cache.
 */
#include "scanner/worktree_items.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "base/scan_counters.hpp"

namespace kestrom {
namespace {

// Fixed current time passed to every build and push, so ages are exact: NOW - 3600 is one hour
// old.
constexpr int64_t NOW = 4'000'000'000;
// Staleness threshold in hours: the baseline at one hour is fresh, and stale() at 25 hours is one
// hour past it.
constexpr double STALE_HOURS = 24.0;
// Forty-character commit id used as the head of the worktree and of the matching pull requests;
// the six-character case below shows what a short id changes.
const std::string SHA = "0123456789abcdef0123456789abcdef01234567";

// Baseline: a clean, unmerged checkout on "feat" with no unpushed commits, modified an hour before
// NOW. With no pull request and a folder that exists and links back, it is the "nothing known,
// fresh" row: inactive_worktree, history_old, not auto-selected.
WorktreeInfo fresh_clean_info() {
    WorktreeInfo info;
    info.candidate.id = "git-wt::/w/wt";
    info.candidate.name = "app / wt";
    info.candidate.path = "/w/wt";
    // Every expected note ends in this text, either alone or after a prefix and a dash, which
    // shows the candidate's note is carried into the item's note.
    info.candidate.note = "N";
    info.candidate.parentRepo = "/w/app";
    info.candidate.app = AppId::git_workspace;
    info.branch = "feat";
    info.headSha = SHA;
    info.dirty = false;
    info.mergedLocal = false;
    info.unpushedCommits = 0;
    info.sizeBytes = 5000;
    info.lastModifiedEpoch = NOW - 3600;
    return info;
}

// Title and URL are derived from the number, so the copy test can check them ("title 9",
// ".../pull/9").
GhPr make_pr(uint64_t number, const std::string& state, const std::string& head,
             const std::string& sha) {
    return GhPr{number,
                state,
                "title " + std::to_string(number),
                "https://github.com/o/r/pull/" + std::to_string(number),
                head,
                sha};
}

// One classification row: setup changes the baseline, prState picks the pull request (or none),
// the four flags become the folder facts, and the rest is the expected output; locked and
// ownRepository default to false so most rows can omit them.
struct ClassCase {
    const char* label;
    void (*setup)(WorktreeInfo&);
    const char* prState;  // nullptr: no pull request
    bool exists;
    bool linksBack;
    const char* impact;
    RiskLevel risk;
    SessionState state;
    bool autoSelect;
    const char* note;
    bool locked = false;
    bool ownRepository = false;
};

// Twenty-five hours back, one hour past STALE_HOURS, so the rows that call this are on the stale
// side of the threshold.
void stale(WorktreeInfo& i) {
    i.lastModifiedEpoch = NOW - 25 * 3600;
}

// Rows show the precedence: a permanent checkout beats any pull request; an open or merged pull
// request sets the state and note even when changes or unpushed commits set the impact; "open" and
// "Merged" show the state is matched regardless of case; a closed one is treated like none.
// Auto-selection needs a merged pull request, or staleness, with nothing left to lose and no lock,
// foreign folder, own repository or unreferenced detached head.
TEST(WorktreeClassification, FirstMatchingRowDecidesItemAndNote) {
    const ClassCase cases[] = {
        {"agent in a permanent checkout",
         [](WorktreeInfo& i) {
             i.candidate.agentActive = true;
             i.isPermanent = true;
         },
         "OPEN", true, true, "active_session", RiskLevel::protected_active, SessionState::active,
         false, "Protected permanent checkout/branch \u2014 N"},
        {"permanent checkout beats a merged pull request",
         [](WorktreeInfo& i) {
             i.isPermanent = true;
             stale(i);
         },
         "MERGED", true, true, "permanent_branch", RiskLevel::protected_active,
         SessionState::protected_, false, "Protected permanent checkout/branch \u2014 N"},
        {"open pull request with changes", [](WorktreeInfo& i) { i.dirty = true; }, "OPEN", true,
         true, "dirty_worktree", RiskLevel::caution_backup, SessionState::needs_review, false,
         "GitHub PR #7 still open \u2014 N"},
        {"open pull request, stale and clean", stale, "open", true, true, "pr_open",
         RiskLevel::caution_backup, SessionState::needs_review, false,
         "GitHub PR #7 still open \u2014 N"},
        {"merged pull request with changes", [](WorktreeInfo& i) { i.dirty = true; }, "MERGED",
         true, true, "dirty_worktree", RiskLevel::caution_backup, SessionState::orphaned, false,
         "GitHub PR #7 merged \u2014 N"},
        {"merged pull request with unpushed commits",
         [](WorktreeInfo& i) { i.unpushedCommits = 3; }, "MERGED", true, true, "unpushed_commits",
         RiskLevel::caution_backup, SessionState::orphaned, true, "GitHub PR #7 merged \u2014 N"},
        {"merged pull request, clean and fresh", [](WorktreeInfo&) {}, "Merged", true, true,
         "pr_merged_clean", RiskLevel::safe_zero_loss, SessionState::orphaned, true,
         "GitHub PR #7 merged \u2014 N"},
        {"merged locally and fresh", [](WorktreeInfo& i) { i.mergedLocal = true; }, nullptr, true,
         true, "branch_merged_local", RiskLevel::safe_zero_loss, SessionState::orphaned, false,
         "Merged locally into default branch \u2014 N"},
        {"merged locally and stale",
         [](WorktreeInfo& i) {
             i.mergedLocal = true;
             stale(i);
         },
         nullptr, true, true, "branch_merged_local", RiskLevel::safe_zero_loss,
         SessionState::orphaned, true, "Merged locally into default branch \u2014 N"},
        {"orphaned candidate whose folder is gone",
         [](WorktreeInfo& i) {
             i.candidate.orphaned = true;
             // A folder that is gone leaves nothing git could read, so branch, commit, changes,
             // merge and unpushed count are all unknown.
             i.branch = i.headSha = std::nullopt;
             i.dirty = i.mergedLocal = std::nullopt;
             i.unpushedCommits = std::nullopt;
         },
         nullptr, false, true, "inactive_worktree", RiskLevel::history_old, SessionState::orphaned,
         true, "N"},
        {"unpushed commits, stale, no pull request",
         [](WorktreeInfo& i) {
             i.unpushedCommits = 2;
             stale(i);
         },
         nullptr, true, true, "unpushed_commits", RiskLevel::caution_backup,
         SessionState::inactive_session, false, "N"},
        {"nothing known, fresh", [](WorktreeInfo&) {}, nullptr, true, true, "inactive_worktree",
         RiskLevel::history_old, SessionState::inactive_session, false, "N"},
        {"unreadable modification time counts as stale",
         [](WorktreeInfo& i) { i.lastModifiedEpoch = 0; }, nullptr, true, true, "inactive_worktree",
         RiskLevel::history_old, SessionState::inactive_session, true, "N"},
        {"closed pull request counts as none", stale, "CLOSED", true, true, "inactive_worktree",
         RiskLevel::history_old, SessionState::inactive_session, true, "N"},
        // A checkout git could not read may hold uncommitted work.
        {"undetermined changes in a checkout merged locally",
         [](WorktreeInfo& i) {
             // Unknown changes in a folder that exists are classed as dirty_worktree, so the
             // stale, locally merged checkout is not auto-selected.
             i.dirty = std::nullopt;
             i.mergedLocal = true;
             stale(i);
         },
         nullptr, true, true, "dirty_worktree", RiskLevel::caution_backup, SessionState::orphaned,
         false, "Merged locally into default branch \u2014 N"},
        // Nor can git vouch for a folder that is no checkout: it may hold anyone's files.
        {"undetermined changes in a folder that is no checkout",
         [](WorktreeInfo& i) {
             i.dirty = std::nullopt;
             i.mergedLocal = std::nullopt;
             i.unpushedCommits = std::nullopt;
             stale(i);
         },
         nullptr, true, true, "dirty_worktree", RiskLevel::caution_backup,
         SessionState::inactive_session, false, "N"},
        {"undetermined changes in a folder that is gone",
         [](WorktreeInfo& i) {
             // The same unknown changes with exists false are not classed as dirty: there is no
             // folder left to lose work from, so the stale row is auto-selected.
             i.dirty = std::nullopt;
             stale(i);
         },
         nullptr, false, true, "inactive_worktree", RiskLevel::history_old,
         SessionState::inactive_session, true, "N"},
        // A worktree locked in git keeps its row but is never picked automatically.
        {"locked, merged locally and stale",
         [](WorktreeInfo& i) {
             i.mergedLocal = true;
             stale(i);
         },
         nullptr, true, true, "branch_merged_local", RiskLevel::safe_zero_loss,
         SessionState::orphaned, false, "Merged locally into default branch \u2014 N", true},
        {"locked with a merged pull request", [](WorktreeInfo&) {}, "MERGED", true, true,
         "pr_merged_clean", RiskLevel::safe_zero_loss, SessionState::orphaned, false,
         "GitHub PR #7 merged \u2014 N", true},
        // Submodule repositories are reviewed like a state git could not determine.
        {"holds submodules, merged locally and stale",
         [](WorktreeInfo& i) {
             // Holding submodules is classed as dirty_worktree even though dirty is false in the
             // baseline.
             i.holdsSubmodules = true;
             i.mergedLocal = true;
             stale(i);
         },
         nullptr, true, true, "dirty_worktree", RiskLevel::caution_backup, SessionState::orphaned,
         false, "Merged locally into default branch \u2014 N"},
        {"holds submodules with an open pull request",
         [](WorktreeInfo& i) { i.holdsSubmodules = true; }, "OPEN", true, true, "dirty_worktree",
         RiskLevel::caution_backup, SessionState::needs_review, false,
         "GitHub PR #7 still open \u2014 N"},
        // A detached commit nothing references, and a repository of its own, keep their row
        // but are never picked automatically, not even with a merged pull request.
        {"detached head nothing references, stale",
         [](WorktreeInfo& i) {
             // "HEAD" as the branch marks a detached head; the pull-request phase below likewise
             // skips the branch lookup for it.
             i.branch = "HEAD";
             i.detachedHeadUnreferenced = true;
             stale(i);
         },
         nullptr, true, true, "inactive_worktree", RiskLevel::history_old,
         SessionState::inactive_session, false, "N"},
        {"detached head nothing references, merged pull request",
         [](WorktreeInfo& i) {
             i.branch = "HEAD";
             i.detachedHeadUnreferenced = true;
         },
         "MERGED", true, true, "pr_merged_clean", RiskLevel::safe_zero_loss, SessionState::orphaned,
         false, "GitHub PR #7 merged \u2014 N"},
        {"own repository, merged locally and stale",
         [](WorktreeInfo& i) {
             i.mergedLocal = true;
             stale(i);
         },
         nullptr, true, true, "branch_merged_local", RiskLevel::safe_zero_loss,
         SessionState::orphaned, false, "Merged locally into default branch \u2014 N", false, true},
        // A folder at a stale worktree path that is not that worktree keeps its row but is
        // never picked automatically.
        {"foreign folder merged locally and stale",
         [](WorktreeInfo& i) {
             i.mergedLocal = true;
             stale(i);
         },
         nullptr, true, false, "branch_merged_local", RiskLevel::safe_zero_loss,
         SessionState::orphaned, false, "Merged locally into default branch \u2014 N"},
        {"foreign folder with a merged pull request", [](WorktreeInfo&) {}, "MERGED", true, false,
         "pr_merged_clean", RiskLevel::safe_zero_loss, SessionState::orphaned, false,
         "GitHub PR #7 merged \u2014 N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh baseline per row, so one row's setup never leaks into the next.
        WorktreeInfo info = fresh_clean_info();
        c.setup(info);
        std::optional<GhPr> pr;
        // Pull request #7 on "feat" at SHA matches the baseline, which is why the expected notes
        // name #7.
        if (c.prState) pr = make_pr(7, c.prState, "feat", SHA);
        // The row's four folder flags, passed in the order exists, linksBack, locked,
        // ownRepository.
        const WorktreeFolderFacts facts{c.exists, c.linksBack, c.locked, c.ownRepository};

        // NOW and STALE_HOURS decide which rows count as stale.
        const ScanItem item = build_worktree_item(info, pr, facts, NOW, STALE_HOURS);
        EXPECT_EQ(item.impactCode, c.impact);
        EXPECT_EQ(item.riskLevel, c.risk);
        EXPECT_EQ(item.sessionState, c.state);
        EXPECT_EQ(item.safeToAutoSelect, c.autoSelect);
        EXPECT_EQ(item.sessionNote, c.note);
    }
}

TEST(WorktreeItem, CopiesInspectionAndPullRequestFields) {
    WorktreeInfo info = fresh_clean_info();
    // A trailing 0xFF byte is not valid UTF-8; the item's path must hold it as the replacement
    // character U+FFFD, whose UTF-8 bytes are EF BF BD.
    info.candidate.path = "/w/bad\xff";
    info.candidate.sessionId = "s1";
    info.candidate.activeReason = "why";
    info.dirty = std::nullopt;
    info.mergedLocal = std::nullopt;
    info.unpushedCommits = std::nullopt;
    info.githubRepo = "o/r";
    info.heavyArtifactsBytes = 1200;
    // Two hours before NOW: 7200 seconds become ageHours 2.0 below.
    info.lastModifiedEpoch = NOW - 7200;

    const auto item = build_worktree_item(info, make_pr(9, "MERGED", "feat", SHA),
                                          WorktreeFolderFacts{true, true, false}, NOW, STALE_HOURS);
    EXPECT_EQ(item.id, "git-wt::/w/wt");
    // The label comes from the candidate's AppId::git_workspace, not from any text in the info.
    EXPECT_EQ(item.appLabel, "Git / Workspace");
    EXPECT_EQ(item.category, ItemCategory::worktree);
    EXPECT_EQ(item.path, "/w/bad\xEF\xBF\xBD");
    EXPECT_EQ(item.sizeBytes, 5000u);
    EXPECT_EQ(item.lastModifiedEpoch, NOW - 7200);
    EXPECT_DOUBLE_EQ(item.ageHours, 2.0);
    EXPECT_EQ(item.sessionId, "s1");
    EXPECT_EQ(item.parentRepo, "/w/app");
    EXPECT_EQ(item.branch, "feat");
    EXPECT_EQ(item.isDirty, std::nullopt);  // unknown stays unknown in the record
    // mergedLocal is unknown here, yet the merged pull request makes the item merged.
    EXPECT_EQ(item.isMerged, true);         // from the merged pull request
    EXPECT_EQ(item.unpushedCommits, std::nullopt);
    EXPECT_EQ(item.githubRepo, "o/r");
    EXPECT_EQ(item.prNumber, 9u);
    EXPECT_EQ(item.prState, "MERGED");
    EXPECT_EQ(item.prTitle, "title 9");
    EXPECT_EQ(item.prUrl, "https://github.com/o/r/pull/9");
    EXPECT_EQ(item.heavyArtifactsBytes, 1200u);
    EXPECT_FALSE(item.isPinned);
    EXPECT_EQ(item.activeReason, "why");

    const auto bare = build_worktree_item(fresh_clean_info(), std::nullopt,
                                          WorktreeFolderFacts{true, true, false}, NOW, STALE_HOURS);
    // With no pull request, mergedLocal false gives isMerged false, and every pull-request field
    // stays empty.
    EXPECT_EQ(bare.isMerged, false);
    EXPECT_FALSE(bare.prNumber || bare.prState || bare.prTitle || bare.prUrl);
}

// Answers the three listings from tables and records every call.
struct FakeGh {
    // Guards calls and the tables during each answer, so listers called from several threads still
    // record every call.
    std::mutex lock;
    std::vector<std::string> calls;
    // Tables keyed by slug for repository listings, by "slug branch" for branch lookups and by
    // "slug sha" for commit lookups.
    std::map<std::string, std::vector<GhPr>> repo, branch, commit;

    // Returns the three listers in the order repository list (slug, limit), branch lookup and
    // commit lookup. Each records a call string such as "list o/r 150" and answers with the
    // matching table entry or an empty list. They capture this, so the fake must outlive every use
    // of them.
    PrListers listers() {
        auto answer = [this](std::map<std::string, std::vector<GhPr>>& table,
                             const std::string& call, const std::string& key) {
            std::lock_guard<std::mutex> hold(lock);
            calls.push_back(call);
            const auto it = table.find(key);
            // Returns a copy, so callers never hold references into the table.
            return it == table.end() ? std::vector<GhPr>{} : it->second;
        };
        return PrListers{[=, this](const std::string& slug, uint64_t limit) {
                             return answer(repo, "list " + slug + " " + std::to_string(limit),
                                           slug);
                         },
                         [=, this](const std::string& slug, const std::string& b) {
                             return answer(branch, "branch " + slug + " " + b, slug + " " + b);
                         },
                         [=, this](const std::string& slug, const std::string& sha) {
                             return answer(commit, "commit " + slug + " " + sha, slug + " " + sha);
                         }};
    }

    // Sorted because the order of calls may vary between runs; the tests compare which calls were
    // made, not their order.
    std::vector<std::string> sorted_calls() {
        std::lock_guard<std::mutex> hold(lock);
        auto out = calls;
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Closed pull requests on "other-k" branches at commit "ffff", numbered from 1000, so none matches
// the baseline's branch or commit; they only fill a listing to a given length.
std::vector<GhPr> unrelated_prs(size_t n) {
    std::vector<GhPr> prs;
    for (size_t k = 0; k < n; ++k)
        prs.push_back(make_pr(1000 + k, "CLOSED", "other-" + std::to_string(k), "ffff"));
    return prs;
}

GhStatus available_gh() {
    GhStatus gh;
    gh.available = true;
    gh.login = "octo";
    return gh;
}

// Baseline on repository o/r with the given branch and commit; either may be nullopt to model one
// git could not read.
WorktreeInfo on_github(std::optional<std::string> branch, std::optional<std::string> sha) {
    WorktreeInfo info = fresh_clean_info();
    info.githubRepo = "o/r";
    info.branch = std::move(branch);
    info.headSha = std::move(sha);
    return info;
}

// The repository list is asked for with a limit of 150. A list shorter than that is treated as
// complete, so a miss in it ends the search (149 listed). A list of exactly 150 may have cut the
// pull request off, so a miss triggers a branch lookup, unless the branch is blank or "HEAD", and
// a commit lookup, unless the id is short. When both run, the branch's answer wins (#5 over
// nothing, #6 when only the commit finds one). Padding around the branch and commit id is trimmed
// first.
TEST(PullRequestPhase, LooksFurtherOnlyWhenTheRepositoryListIsFull) {
    struct Case {
        const char* label;
        size_t listed;
        bool listHasIt;
        std::optional<std::string> branch;
        std::optional<std::string> sha;
        bool branchFinds;
        bool commitFinds;
        std::vector<std::string> calls;
        std::optional<uint64_t> pr;
    };
    const std::string shortSha = "abc123";
    const Case cases[] = {
        {"149 listed, none matches",
         149,
         false,
         "feat",
         SHA,
         true,
         true,
         {"list o/r 150"},
         std::nullopt},
        {"150 listed, branch lookup finds it",
         150,
         false,
         "feat",
         SHA,
         true,
         false,
         {"branch o/r feat", "commit o/r " + SHA, "list o/r 150"},
         5},
        {"150 listed and matching", 150, true, "feat", SHA, true, true, {"list o/r 150"}, 3},
        {"detached head: commit lookup only",
         150,
         false,
         "HEAD",
         SHA,
         true,
         true,
         {"commit o/r " + SHA, "list o/r 150"},
         6},
        {"six-character commit id: branch lookup only",
         150,
         false,
         "feat",
         shortSha,
         false,
         false,
         {"branch o/r feat", "list o/r 150"},
         std::nullopt},
        {"branch finds nothing, commit does",
         150,
         false,
         "feat",
         SHA,
         false,
         true,
         {"branch o/r feat", "commit o/r " + SHA, "list o/r 150"},
         6},
        {"blank branch, padded commit id",
         150,
         false,
         "  ",
         "  " + SHA + "\n",
         false,
         true,
         {"commit o/r " + SHA, "list o/r 150"},
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeGh fake;
        fake.repo["o/r"] = unrelated_prs(c.listed);
        // The match replaces the last entry, so it sits at position 150 and is still found without
        // any further lookup.
        if (c.listHasIt) fake.repo["o/r"].back() = make_pr(3, "OPEN", "feat", SHA);
        if (c.branchFinds) fake.branch["o/r feat"] = {make_pr(5, "OPEN", "feat", SHA)};
        if (c.commitFinds) fake.commit["o/r " + SHA] = {make_pr(6, "MERGED", "x", SHA)};

        GhStatus gh = available_gh();
        std::vector<ScanItem> items;
        // GhStatus is passed by reference and filled by the phase; the empty braces are the pinned
        // paths.
        push_worktree_items({on_github(c.branch, c.sha)}, gh, NOW, STALE_HOURS, items, {},
                            fake.listers());
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(fake.sorted_calls(), c.calls);
        EXPECT_EQ(items[0].prNumber, c.pr);
        // The repository entry's second member records whether the listing came back full.
        EXPECT_EQ(gh.repoPrs.at("o/r").second, c.listed >= 150);
    }
}

// Worktrees a and b share repository o/r and branch "feat", so one branch lookup serves both and
// it is the only cache entry. The o/s worktree is matched in its own short listing, so it needs no
// lookup.
TEST(PullRequestPhase, SharesOneLookupPerBranchAndOneListPerRepository) {
    FakeGh fake;
    fake.repo["o/r"] = unrelated_prs(150);
    fake.repo["o/s"] = {make_pr(11, "OPEN", "feat", SHA)};
    // The branch lookup's pull request has an empty head commit yet is still taken for both
    // worktrees, which have no commit of their own.
    fake.branch["o/r feat"] = {make_pr(5, "MERGED", "feat", "")};
    auto a = on_github("feat", std::nullopt);
    auto b = on_github("feat", std::nullopt);
    auto other = on_github("feat", SHA);
    other.githubRepo = "o/s";

    GhStatus gh = available_gh();
    std::vector<ScanItem> items;
    push_worktree_items({a, b, other}, gh, NOW, STALE_HOURS, items, {}, fake.listers());
    EXPECT_EQ(fake.sorted_calls(),
              (std::vector<std::string>{"branch o/r feat", "list o/r 150", "list o/s 150"}));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].prNumber, 5u);
    EXPECT_EQ(items[1].prNumber, 5u);
    EXPECT_EQ(items[2].prNumber, 11u);
    EXPECT_EQ(gh.lookupCache.size(), 1u);
}

TEST(PullRequestPhase, UnavailableGhIsNeverCalledButWorktreesAreCounted) {
    FakeGh fake;
    fake.repo["o/r"] = {make_pr(3, "OPEN", "feat", SHA)};
    GhStatus gh;  // integration off or gh missing
    auto noSlug = fresh_clean_info();
    // Resets the counters so the read below covers only this push.
    reset_scan_counters();

    std::vector<ScanItem> items;
    push_worktree_items({on_github("feat", SHA), noSlug, on_github("x", SHA)}, gh, NOW, STALE_HOURS,
                        items, {}, fake.listers());
    EXPECT_TRUE(fake.sorted_calls().empty());
    // No listing runs, yet the count is 2: the two worktrees with a slug are counted, the one
    // without is not.
    EXPECT_EQ(read_scan_counters().pullRequestCalls, 2u);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0].prNumber);
    // With no pull request found, the fresh, clean baseline falls to inactive_worktree.
    EXPECT_EQ(items[0].impactCode, "inactive_worktree");

    // Without a single slug the phase does nothing at all.
    reset_scan_counters();
    GhStatus on = available_gh();
    items.clear();
    push_worktree_items({noSlug}, on, NOW, STALE_HOURS, items, {}, fake.listers());
    EXPECT_TRUE(fake.sorted_calls().empty());
    EXPECT_EQ(read_scan_counters().pullRequestCalls, 0u);
    // Zero time as well as zero calls: with no slug at all, the phase does not even time itself.
    EXPECT_EQ(read_scan_counters().pullRequestNs, 0u);
}

// A pinned path equal to the candidate's path overrides impact, risk, state and auto-selection,
// while the pull request still supplies the note and number.
TEST(PullRequestPhase, PinnedWorktreeKeepsItsNoteButIsProtected) {
    FakeGh fake;
    fake.repo["o/r"] = {make_pr(4, "MERGED", "feat", SHA)};
    GhStatus gh = available_gh();
    std::vector<ScanItem> items;
    push_worktree_items({on_github("feat", SHA)}, gh, NOW, STALE_HOURS, items, {"/w/wt"},
                        fake.listers());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].isPinned);
    EXPECT_EQ(items[0].sessionState, SessionState::protected_);
    EXPECT_EQ(items[0].riskLevel, RiskLevel::protected_active);
    EXPECT_EQ(items[0].impactCode, "pinned");
    EXPECT_FALSE(items[0].safeToAutoSelect);
    EXPECT_EQ(items[0].sessionNote, "GitHub PR #4 merged \u2014 N");
    EXPECT_EQ(items[0].prNumber, 4u);
}

}  // namespace
}  // namespace kestrom
