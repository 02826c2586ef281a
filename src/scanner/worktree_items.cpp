/*
 * Turns inspected worktrees into scan items. resolve_pull_requests runs first: it fills gh.repoPrs
 * with one listing per repository slug, then fills gh.lookupCache with branch and commit lookups
 * for slugs whose listing may be cut off. worktree_pull_request then reads those caches and makes
 * any lookup still missing on the calling thread. classify_worktree picks impact, risk and session
 * state from the pull request, the Git state and the folder facts, and build_worktree_item copies
 * these and the worktree fields into a ScanItem.
 */
#include "scanner/worktree_items.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "base/scan_counters.hpp"
#include "base/utf8.hpp"
#include "scanner/cache_target.hpp"
#include "scanner/scan_fs.hpp"
#include "scanner/scan_threads.hpp"

namespace kestrom {
namespace {

// Only A to Z are lowered, so bytes outside ASCII must match exactly; "OPEN" equals "open".
bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Counts UTF-8 scalars by skipping continuation bytes (10xxxxxx): a two-byte "é" counts 1.
size_t scalar_count(std::string_view s) {
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A branch worth asking gh about: present, not a detached head, not blank.
bool usable_branch(const std::optional<std::string>& branch) {
    // Blankness is judged after trimming, so "  " is unusable, while " main " is usable and is
    // passed on untrimmed.
    return branch && *branch != "HEAD" && !trim_space(*branch).empty();
}

// The trimmed commit id when it is long enough to look up.
std::optional<std::string> lookup_commit(const std::optional<std::string>& sha) {
    if (!sha) return std::nullopt;
    const auto trimmed = trim_space(*sha);
    // A trimmed id of 7 or more scalars, such as "abc1234", is looked up; 6 or fewer gives none.
    if (scalar_count(trimmed) <= 6) return std::nullopt;
    return std::string(trimmed);
}

// The prefixes keep branch and commit entries apart in the one lookupCache keyed by (slug, key),
// so a branch named like a commit id cannot collide.
std::string branch_key(const std::string& branch) {
    return "head:" + branch;
}

std::string commit_key(const std::string& sha) {
    return "sha:" + sha;
}

std::optional<GhPr> branch_lookup(const PrListers& listers, const std::string& slug,
                                  const std::string& branch,
                                  const std::optional<std::string>& headSha) {
    return pick_pr(listers.branchPrs(slug, branch), branch, headSha);
}

std::optional<GhPr> commit_lookup(const PrListers& listers, const std::string& slug,
                                  const std::string& sha) {
    // No branch is passed, so the match rests on the commit alone.
    return pick_pr(listers.commitPrs(slug, sha), std::nullopt, sha);
}

struct BranchLookup {
    std::string slug;
    std::string branch;
    std::optional<std::string> headSha;
};

struct CommitLookup {
    std::string slug;
    std::string sha;
};

}  // namespace

// Without a slug there is nothing to ask gh about, so the worktree takes no part in the
// pull-request phase.
std::optional<PrTarget> pr_lookup_target(const WorktreeInfo& info) {
    if (!info.githubRepo) return std::nullopt;
    return PrTarget{*info.githubRepo, info.branch, info.headSha};
}

PrListers gh_pr_listers() {
    return PrListers{list_repo_prs, list_branch_prs, list_commit_prs};
}

void resolve_pull_requests(const std::vector<WorktreeInfo>& infos, GhStatus& gh,
                           const PrListers& listers) {
    std::vector<PrTarget> targets;
    for (const auto& info : infos) {
        if (auto target = pr_lookup_target(info)) targets.push_back(std::move(*target));
    }
    // With no targets, neither the counters nor the listers are touched.
    if (targets.empty()) return;

    const auto start = std::chrono::steady_clock::now();
    // The count and the timing cover every target, whether or not gh is available.
    add_pull_request_calls(targets.size());

    if (gh.available) {
        std::vector<std::string> slugs;
        for (const auto& t : targets) {
            // A slug already in repoPrs is not listed again, and each new slug is queued once
            // however many worktrees share it.
            if (!gh.repoPrs.contains(t.githubRepo) &&
                std::find(slugs.begin(), slugs.end(), t.githubRepo) == slugs.end())
                slugs.push_back(t.githubRepo);
        }
        std::vector<std::function<std::vector<GhPr>()>> listJobs;
        for (const auto& slug : slugs) {
            listJobs.emplace_back(
                [&listers, &slug] { return listers.repoPrs(slug, REPO_PR_LIMIT); });
        }
        // Results come back in job order, so lists[i] belongs to slugs[i].
        auto lists = run_on_own_threads(listJobs);
        for (size_t i = 0; i < slugs.size(); ++i) {
            // A listing of 150 or more may have been cut off at the limit, so it is marked full; a
            // shorter one is taken as complete.
            const bool full = lists[i].size() >= REPO_PR_LIMIT;
            gh.repoPrs[slugs[i]] = {std::move(lists[i]), full};
        }

        std::vector<BranchLookup> branchQueue;
        std::vector<CommitLookup> commitQueue;
        for (const auto& t : targets) {
            const auto it = gh.repoPrs.find(t.githubRepo);
            if (it == gh.repoPrs.end()) continue;
            const auto& [prs, full] = it->second;
            // A match settles the target, and a complete listing without one means no pull
            // request; only full listings without a match go on to the lookups.
            if (pick_pr(prs, t.branch, t.headSha) || !full) continue;

            if (usable_branch(t.branch)) {
                // A cached key, even one holding an empty answer, is not asked again, nor is a
                // branch already queued for the same slug.
                const bool known = gh.lookupCache.contains({t.githubRepo, branch_key(*t.branch)});
                const bool queued = std::any_of(
                    branchQueue.begin(), branchQueue.end(),
                    [&](const auto& q) { return q.slug == t.githubRepo && q.branch == *t.branch; });
                if (!known && !queued) branchQueue.push_back({t.githubRepo, *t.branch, t.headSha});
            }
            // One target may queue both lookups; worktree_pull_request tries the branch answer
            // first and falls back to the commit answer.
            if (auto sha = lookup_commit(t.headSha)) {
                const bool known = gh.lookupCache.contains({t.githubRepo, commit_key(*sha)});
                const bool queued = std::any_of(
                    commitQueue.begin(), commitQueue.end(),
                    [&](const auto& q) { return q.slug == t.githubRepo && q.sha == *sha; });
                if (!known && !queued) commitQueue.push_back({t.githubRepo, *sha});
            }
        }

        if (!branchQueue.empty() || !commitQueue.empty()) {
            // Branch jobs come first and commit jobs after them, so found is read back below with
            // one running index in that same order.
            std::vector<std::function<std::optional<GhPr>()>> lookupJobs;
            for (const auto& q : branchQueue) {
                lookupJobs.emplace_back(
                    [&listers, &q] { return branch_lookup(listers, q.slug, q.branch, q.headSha); });
            }
            for (const auto& q : commitQueue) {
                lookupJobs.emplace_back(
                    [&listers, &q] { return commit_lookup(listers, q.slug, q.sha); });
            }
            auto found = run_on_own_threads(lookupJobs);
            size_t i = 0;
            for (const auto& q : branchQueue) {
                // An empty answer is stored too, so the key counts as known and is not looked up
                // again.
                gh.lookupCache[{q.slug, branch_key(q.branch)}] = std::move(found[i++]);
            }
            for (const auto& q : commitQueue) {
                gh.lookupCache[{q.slug, commit_key(q.sha)}] = std::move(found[i++]);
            }
        }
    }

    add_pull_request_ns(elapsed_ns_since(start));
}

std::optional<GhPr> worktree_pull_request(const WorktreeInfo& info, GhStatus& gh,
                                          const PrListers& listers) {
    // Unlike the phase, an unavailable gh ends here without touching the caches.
    if (!info.githubRepo || !gh.available) return std::nullopt;
    const std::string& slug = *info.githubRepo;

    bool full = false;
    if (const auto it = gh.repoPrs.find(slug); it != gh.repoPrs.end()) {
        // A match in the repository listing wins over any cached lookup.
        if (auto pr = pick_pr(it->second.first, info.branch, info.headSha)) return pr;
        full = it->second.second;
    }
    // A slug with no listing, or a complete listing without a match, gives no pull request:
    // lookups serve only cut-off listings.
    if (!full) return std::nullopt;

    if (usable_branch(info.branch)) {
        const auto key = std::make_pair(slug, branch_key(*info.branch));
        auto it = gh.lookupCache.find(key);
        if (it == gh.lookupCache.end()) {
            // A key the phase did not cache is looked up now, on this thread, and stored with an
            // empty answer included.
            it = gh.lookupCache
                     .emplace(key, branch_lookup(listers, slug, *info.branch, info.headSha))
                     .first;
        }
        // An empty branch answer falls through to the commit lookup instead of ending the search.
        if (it->second) return it->second;
    }
    if (auto sha = lookup_commit(info.headSha)) {
        const auto key = std::make_pair(slug, commit_key(*sha));
        auto it = gh.lookupCache.find(key);
        if (it == gh.lookupCache.end()) {
            it = gh.lookupCache.emplace(key, commit_lookup(listers, slug, *sha)).first;
        }
        return it->second;
    }
    return std::nullopt;
}

bool is_linked_git_candidate(const WorktreeCandidate& candidate) {
    // Only git_workspace candidates whose id begins with LINKED_GIT_ID_PREFIX count as linked.
    return candidate.app == AppId::git_workspace && candidate.id.starts_with(LINKED_GIT_ID_PREFIX);
}

bool links_back_to_repository(const WorktreeCandidate& candidate) {
    return candidate.parentRepo &&
           links_back_to_repository(std::filesystem::path{candidate.path}, *candidate.parentRepo);
}

WorktreeFolderFacts read_worktree_folder_facts(const WorktreeCandidate& candidate) {
    WorktreeFolderFacts facts;
    const std::filesystem::path folder{candidate.path};
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link at the path still counts as
    // existing.
    facts.exists = ::lstat(folder.c_str(), &st) == 0;
    // Candidates that are not linked worktrees are not checked and keep linksBack true.
    facts.linksBack = !is_linked_git_candidate(candidate) || links_back_to_repository(candidate);
    facts.lockedInGit = is_locked_in_git(folder);
    // A ".git" file, as a linked worktree has, does not count; a ".git" link to a folder does.
    facts.ownRepository = is_dir_followed(folder / ".git");
    return facts;
}

WorktreeClass classify_worktree(const WorktreeInfo& info, const std::optional<GhPr>& pr,
                                const WorktreeFolderFacts& facts, int64_t now, double staleHours) {
    const auto& c = info.candidate;
    // Any state other than open or merged, in any ASCII case, counts as neither.
    const bool prOpen = pr && equals_ascii_ci(pr->state, "open");
    const bool prMerged = pr && equals_ascii_ci(pr->state, "merged");
    // Git vouches for a folder only when it answers: a checkout it could not read, or a folder
    // that is no checkout at all, may hold work found nowhere else. Only a folder that is gone
    // has nothing left to lose. Submodule repositories are the same: their unpushed commits
    // and stashes show in no probe of the superproject.
    const bool dirty = (info.dirty ? *info.dirty : facts.exists) || info.holdsSubmodules;
    const bool mergedLocal = info.mergedLocal.value_or(false);
    const bool merged = mergedLocal || prMerged;
    // An unknown count of unpushed commits is treated like zero.
    const bool noUnpushed = !info.unpushedCommits || *info.unpushedCommits == 0;
    // With now 7200 seconds after the mtime, age is 2.0 hours, stale for a staleHours of 2 or
    // less; a future mtime gives age 0.
    const bool stale = age_hours(now, info.lastModifiedEpoch) >= staleHours;
    // Used only by the rows after the open pull request ones, which set their own state.
    const SessionState s =
        (merged || c.orphaned) ? SessionState::orphaned : SessionState::inactive_session;
    // Only the rows from unpushed commits onward use this; the unpushed row can get it only
    // through prMerged, since noUnpushed is false there.
    const bool a = prMerged || ((stale || c.orphaned) && noUnpushed);

    WorktreeClass out;
    // The first matching row wins, so a dirty worktree whose pull request is merged lands on the
    // dirty row, as caution_backup and never auto-selected.
    if (c.agentActive) {
        out = {std::string(IMPACT_ACTIVE_SESSION), RiskLevel::protected_active,
               SessionState::active, false};
    } else if (info.isPermanent) {
        out = {std::string(IMPACT_PERMANENT_BRANCH), RiskLevel::protected_active,
               SessionState::protected_, false};
    } else if (prOpen && dirty) {
        out = {std::string(IMPACT_DIRTY_WORKTREE), RiskLevel::caution_backup,
               SessionState::needs_review, false};
    } else if (prOpen) {
        out = {std::string(IMPACT_PR_OPEN), RiskLevel::caution_backup, SessionState::needs_review,
               false};
    } else if (dirty) {
        out = {std::string(IMPACT_DIRTY_WORKTREE), RiskLevel::caution_backup, s, false};
    } else if (!noUnpushed) {
        out = {std::string(IMPACT_UNPUSHED_COMMITS), RiskLevel::caution_backup, s, a};
    } else if (prMerged) {
        out = {std::string(IMPACT_PR_MERGED_CLEAN), RiskLevel::safe_zero_loss, s, a};
    } else if (mergedLocal) {
        out = {std::string(IMPACT_BRANCH_MERGED_LOCAL), RiskLevel::safe_zero_loss, s, a};
    } else {
        // A clean, unmerged worktree with nothing unpushed is history_old and selectable once it
        // is stale or orphaned.
        out = {std::string(IMPACT_INACTIVE_WORKTREE), RiskLevel::history_old, s, a};
    }
    // A folder re-created at a stale worktree path is someone else's, a lock in git says the
    // worktree is to be kept, a repository of its own has more than its head to lose, and a
    // detached commit that nothing references is gone with the folder: never pick any of
    // them for the user.
    if (!facts.linksBack || facts.lockedInGit || facts.ownRepository ||
        info.detachedHeadUnreferenced)
        out.safeToAutoSelect = false;
    return out;
}

std::string worktree_session_note(const WorktreeInfo& info, const std::optional<GhPr>& pr) {
    const std::string& note = info.candidate.note;
    // Only the first matching prefix is added: a permanent worktree with an open pull request gets
    // only the permanent one.
    if (info.isPermanent) return "Protected permanent checkout/branch \u2014 " + note;
    if (pr && equals_ascii_ci(pr->state, "open"))
        return "GitHub PR #" + std::to_string(pr->number) + " still open \u2014 " + note;
    if (pr && equals_ascii_ci(pr->state, "merged"))
        return "GitHub PR #" + std::to_string(pr->number) + " merged \u2014 " + note;
    if (info.mergedLocal.value_or(false))
        return "Merged locally into default branch \u2014 " + note;
    return note;
}

ScanItem build_worktree_item(const WorktreeInfo& info, const std::optional<GhPr>& pr,
                             const WorktreeFolderFacts& facts, int64_t now, double staleHours) {
    const auto& c = info.candidate;
    const WorktreeClass cls = classify_worktree(info, pr, facts, now, staleHours);
    const bool prMerged = pr && equals_ascii_ci(pr->state, "merged");

    ScanItem item;
    item.id = c.id;
    item.app = c.app;
    item.name = c.name;
    item.appLabel = std::string(app_label(c.app));
    item.category = ItemCategory::worktree;
    item.sessionState = cls.sessionState;
    item.riskLevel = cls.riskLevel;
    item.impactCode = cls.impactCode;
    item.path = lossy_utf8(c.path);
    item.sizeBytes = info.sizeBytes;
    // A modification time beyond the int64_t range is clamped to its maximum instead of turning
    // negative.
    item.lastModifiedEpoch = static_cast<int64_t>(
        std::min<uint64_t>(info.lastModifiedEpoch, std::numeric_limits<int64_t>::max()));
    // The age uses the unclamped time, as the staleness test in classify_worktree does.
    item.ageHours = age_hours(now, info.lastModifiedEpoch);
    item.sessionId = c.sessionId;
    item.sessionNote = worktree_session_note(info, pr);
    item.parentRepo = c.parentRepo;
    item.branch = info.branch;
    item.isDirty = info.dirty;
    // A merged pull request reports merged even when the local check said false or could not tell.
    item.isMerged = prMerged ? std::optional<bool>(true) : info.mergedLocal;
    item.unpushedCommits = info.unpushedCommits;
    item.githubRepo = info.githubRepo;
    // The pull-request fields stay unset when nothing matched.
    if (pr) {
        item.prNumber = pr->number;
        item.prState = pr->state;
        item.prTitle = pr->title;
        item.prUrl = pr->url;
    }
    item.heavyArtifactsBytes = info.heavyArtifactsBytes;
    item.isPinned = false;
    item.isPermanentBranch = info.isPermanent;
    item.safeToAutoSelect = cls.safeToAutoSelect;
    item.activeReason = c.activeReason;
    return item;
}

void push_worktree_items(const std::vector<WorktreeInfo>& infos, GhStatus& gh, int64_t now,
                         double staleHours, std::vector<ScanItem>& items,
                         const std::set<std::string>& pinned, const PrListers& listers) {
    // The phase runs first, so each worktree_pull_request below finds the listings cached and asks
    // the listers only for keys the phase left out.
    resolve_pull_requests(infos, gh, listers);
    for (const auto& info : infos) {
        const auto pr = worktree_pull_request(info, gh, listers);
        // The folder facts are read on this thread, one worktree at a time, just before its item
        // is built.
        const auto facts = read_worktree_folder_facts(info.candidate);
        push_item_with_pin(items, pinned, build_worktree_item(info, pr, facts, now, staleHours));
    }
}

}  // namespace kestrom
