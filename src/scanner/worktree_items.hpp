#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "git/pr_lookup.hpp"
#include "git/worktree_probe.hpp"
#include "records/pr_records.hpp"
#include "records/scan_item.hpp"
#include "scanner/worktree_links.hpp"

namespace kestrom {

// The number of pull requests asked of gh per repository; a list this long may lack some.
inline constexpr uint64_t REPO_PR_LIMIT = 150;

// One worktree to match with a pull request.
struct PrTarget {
    std::string githubRepo;  // "owner/repo"
    std::optional<std::string> branch;
    std::optional<std::string> headSha;
};

// The target of a worktree that has a GitHub slug; none without one. Pure.
std::optional<PrTarget> pr_lookup_target(const WorktreeInfo& info);

// The three gh listings the pull-request phase uses, so that a test can answer them. Each must
// be safe to call from several threads at once and gives an empty list on any failure.
struct PrListers {
    std::function<std::vector<GhPr>(const std::string& slug, uint64_t limit)> repoPrs;
    std::function<std::vector<GhPr>(const std::string& slug, const std::string& branch)> branchPrs;
    std::function<std::vector<GhPr>(const std::string& slug, const std::string& sha)> commitPrs;
};

// list_repo_prs, list_branch_prs and list_commit_prs: each call starts one gh process.
PrListers gh_pr_listers();

// The pull-request phase: fills the scan's caches in `gh` with one listing per new repository
// slug (one thread each) and the branch and commit lookups those listings cannot answer (one
// thread each), and adds to the pull-request counters. Starts gh only when `gh.available`.
// Throws only when a thread cannot start or a listing throws.
void resolve_pull_requests(const std::vector<WorktreeInfo>& infos, GhStatus& gh,
                           const PrListers& listers);

// The pull request of one worktree from the filled caches; a lookup missing from them is made
// at once and stored. None without a slug, with gh unavailable, or when nothing matches.
std::optional<GhPr> worktree_pull_request(const WorktreeInfo& info, GhStatus& gh,
                                          const PrListers& listers);

// What the classification needs to know of a worktree folder beyond its inspection.
struct WorktreeFolderFacts {
    // Something is at the candidate's path (links not followed), so there may be work to lose.
    bool exists = false;
    // False for a linked worktree of a repository's ".git/worktrees" whose ".git" file does not
    // lead back to that metadata: the folder at the recorded path is not that worktree.
    bool linksBack = true;
    // The metadata folder that the worktree's ".git" file names holds a "locked" file.
    bool lockedInGit = false;
    // The folder's ".git" is a folder (links followed): a repository of its own, whose other
    // branches and stashes no inspection of its head accounts for.
    bool ownRepository = false;
};

// True for a candidate made from a repository's ".git/worktrees/<entry>/gitdir". Pure.
bool is_linked_git_candidate(const WorktreeCandidate& candidate);

// links_back_to_repository of the candidate's folder and parent repository; false without a
// parent repository. Reads a few small files and metadata; never writes.
bool links_back_to_repository(const WorktreeCandidate& candidate);

// Looks at what is at the candidate's path, its link back to the repository (for a linked
// worktree) and its lock in git. Reads metadata and small files; never writes.
WorktreeFolderFacts read_worktree_folder_facts(const WorktreeCandidate& candidate);

// The row of the worktree table that decides an item.
struct WorktreeClass {
    std::string impactCode;
    RiskLevel riskLevel = RiskLevel::history_old;
    SessionState sessionState = SessionState::inactive_session;
    bool safeToAutoSelect = false;
};

// Classifies one worktree by its activity, permanence, pull request and Git state. A dirty
// state git could not determine counts as dirty when something is at the path, and so does a
// checkout that holds submodules; a linked worktree that does not link back, one that git
// holds locked, a repository of its own and a detached head no branch or tag reaches are
// never selectable. Pure.
WorktreeClass classify_worktree(const WorktreeInfo& info, const std::optional<GhPr>& pr,
                                const WorktreeFolderFacts& facts, int64_t now, double staleHours);

// The session note: the candidate's note, prefixed by what protects or frees the worktree. Pure.
std::string worktree_session_note(const WorktreeInfo& info, const std::optional<GhPr>& pr);

// The unpinned item of one worktree. Pure.
ScanItem build_worktree_item(const WorktreeInfo& info, const std::optional<GhPr>& pr,
                             const WorktreeFolderFacts& facts, int64_t now, double staleHours);

// The pull-request phase, then one item per worktree in `infos` order handed to
// push_item_with_pin. Starts gh processes (see resolve_pull_requests) and reads the worktree
// folders' ".git" entries; never writes.
void push_worktree_items(const std::vector<WorktreeInfo>& infos, GhStatus& gh, int64_t now,
                         double staleHours, std::vector<ScanItem>& items,
                         const std::set<std::string>& pinned,
                         const PrListers& listers = gh_pr_listers());

}  // namespace kestrom
