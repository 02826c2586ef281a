#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/pr_records.hpp"

namespace kestrom {

// What one scan knows about gh: the login and the scan's two pull-request caches.
struct GhStatus {
    std::optional<std::string> login;
    // (repository slug, lookup key) -> the pull request chosen by that lookup, or none.
    std::map<std::pair<std::string, std::string>, std::optional<GhPr>> lookupCache;
    // repository slug -> (its pull requests, whether the list reached its limit).
    std::map<std::string, std::pair<std::vector<GhPr>, bool>> repoPrs;
    bool available = false;
};

// With the integration off, answers "unavailable" without starting anything. Otherwise runs
// `gh api user --jq .login` once; any failure or an empty login means unavailable.
GhStatus detect_gh(bool githubIntegrationEnabled);

// Every pull request of a repository, at most `limit`, as gh lists them. Starts one gh process;
// empty on any failure (also for a slug that is not a plain "owner/repo").
std::vector<GhPr> list_repo_prs(const std::string& slug, uint64_t limit);

// The pull requests (at most 10) whose head is `branch`. Starts one gh process; empty on any
// failure.
std::vector<GhPr> list_branch_prs(const std::string& slug, const std::string& branch);

// The pull requests whose head commit is `sha`, through the REST endpoint of the commit. Starts
// one gh process; empty on any failure, and without starting anything when the slug or the
// commit id is malformed.
std::vector<GhPr> list_commit_prs(const std::string& slug, const std::string& sha);

// Keeps the REST entries whose head commit is `sha` (ASCII case ignored) and turns them into
// GhPr, in order. Pure.
std::vector<GhPr> rest_prs_to_gh_prs(std::vector<RestCommitPr> prs, std::string_view sha);

// The pull requests whose head branch equals `branch` exactly or whose head commit equals `sha`
// ignoring ASCII case, in order. Pure.
std::vector<GhPr> filter_prs_for_worktree(std::vector<GhPr> prs,
                                          const std::optional<std::string>& branch,
                                          const std::optional<std::string>& sha);

// Among the matching pull requests: the first open one, else the first merged one, else the
// first one. Empty when none matches. Pure.
std::optional<GhPr> pick_pr(std::vector<GhPr> prs, const std::optional<std::string>& branch,
                            const std::optional<std::string>& sha);

// A full copy of a pull request. Pure.
GhPr clone_gh_pr(const GhPr& pr);

// A repository slug safe to put into a gh argument or endpoint: two pieces of
// [A-Za-z0-9._-]+, neither "." nor "..", neither starting with "-". Pure.
bool is_safe_slug(std::string_view slug);

// A commit id of 7 to 64 hexadecimal digits. Pure.
bool is_safe_commit_id(std::string_view sha);

}  // namespace kestrom
