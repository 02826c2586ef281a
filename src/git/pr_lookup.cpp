/*
 * Asks the gh tool about a GitHub repository's pull requests and chooses the one that belongs to a
 * worktree. Each list function checks its slug (and commit id) first, then starts one gh process
 * through probe_bytes and parses its output; any failure gives an empty list. The REST commit
 * endpoint's entries are converted by rest_prs_to_gh_prs into the same GhPr shape that `gh pr
 * list` yields. filter_prs_for_worktree and pick_pr then narrow such a list by branch or commit
 * and prefer open, then merged, pull requests.
 */
#include "git/pr_lookup.hpp"

#include <string>

#include "base/utf8.hpp"
#include "process/probe_runner.hpp"

namespace kestrom {

namespace {

// Both `gh pr list` calls ask for this same field list, so their records have one shape.
constexpr const char* PR_FIELDS = "number,state,title,url,headRefName,headRefOid";

// Only A to Z are folded; any other byte, including each byte of a multibyte UTF-8 letter, is
// compared unchanged.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Used for commit ids and states, so "ABC123" equals "abc123" and "OPEN" equals "open".
bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool is_safe_slug_piece(std::string_view piece) {
    // A leading "-" is refused so that a slug such as "-x/y", passed as a single argument, cannot
    // read as an option.
    if (piece.empty() || piece == "." || piece == ".." || piece.front() == '-') return false;
    for (char c : piece) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::vector<GhPr> read_gh_list(const std::vector<std::string>& argv) {
    // A failed run and unparsable output both give an empty list, the same as a repository without
    // pull requests.
    auto out = probe_bytes(argv);
    if (!out) return {};
    auto prs = read_gh_pr_list(*out);
    if (!prs) return {};
    return std::move(*prs);
}

}  // namespace

bool is_safe_slug(std::string_view slug) {
    // The split is at the first slash; a further slash lands in the second piece and fails its
    // character check, so "a/b/c" is false.
    size_t slash = slug.find('/');
    if (slash == std::string_view::npos) return false;
    return is_safe_slug_piece(slug.substr(0, slash)) && is_safe_slug_piece(slug.substr(slash + 1));
}

bool is_safe_commit_id(std::string_view sha) {
    // 7 is the shortest abbreviated id accepted; 64 digits fits a SHA-256 object id.
    if (sha.size() < 7 || sha.size() > 64) return false;
    for (char c : sha) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

GhStatus detect_gh(bool githubIntegrationEnabled) {
    GhStatus status;
    // Each early return leaves the status at its defaults: no login, unavailable.
    if (!githubIntegrationEnabled) return status;
    auto out = probe_bytes({"gh", "api", "user", "--jq", ".login"});
    if (!out) return status;
    std::string login = output_text(*out);
    if (login.empty()) return status;
    status.login = std::move(login);
    status.available = true;
    return status;
}

std::vector<GhPr> list_repo_prs(const std::string& slug, uint64_t limit) {
    if (!is_safe_slug(slug)) return {};
    return read_gh_list({"gh", "pr", "list", "--repo", slug, "--state", "all", "--limit",
                         std::to_string(limit), "--json", PR_FIELDS});
}

std::vector<GhPr> list_branch_prs(const std::string& slug, const std::string& branch) {
    if (!is_safe_slug(slug)) return {};
    return read_gh_list({"gh", "pr", "list", "--repo", slug, "--head", branch, "--state", "all",
                         "--limit", "10", "--json", PR_FIELDS});
}

std::vector<GhPr> list_commit_prs(const std::string& slug, const std::string& sha) {
    // The endpoint is built from a remote address and a commit id found on disk; only plain
    // names and hexadecimal ids may reach it.
    if (!is_safe_slug(slug) || !is_safe_commit_id(sha)) return {};
    // For example "repos/o/r/commits/abc1234/pulls".
    std::string endpoint = "repos/" + slug + "/commits/" + sha + "/pulls";
    auto out = probe_bytes({"gh", "api", "-H", "Accept: application/vnd.github+json", endpoint});
    if (!out) return {};
    auto prs = read_rest_commit_pr_list(*out);
    if (!prs) return {};
    // Only entries whose head commit is `sha` are kept.
    return rest_prs_to_gh_prs(std::move(*prs), sha);
}

std::vector<GhPr> rest_prs_to_gh_prs(std::vector<RestCommitPr> prs, std::string_view sha) {
    std::vector<GhPr> out;
    for (RestCommitPr& pr : prs) {
        if (!equals_ascii_ci(pr.head.sha, sha)) continue;
        GhPr gh;
        gh.number = pr.number;
        // A set merged_at wins over the state, so a merged entry whose state is "closed" becomes
        // "MERGED"; otherwise "open" becomes "OPEN".
        gh.state = pr.merged_at ? std::string("MERGED") : utf8_upper(pr.state);
        gh.title = std::move(pr.title);
        gh.url = std::move(pr.html_url);
        gh.headRefName = std::move(pr.head.ref);
        gh.headRefOid = std::move(pr.head.sha);
        out.push_back(std::move(gh));
    }
    return out;
}

std::vector<GhPr> filter_prs_for_worktree(std::vector<GhPr> prs,
                                          const std::optional<std::string>& branch,
                                          const std::optional<std::string>& sha) {
    std::vector<GhPr> out;
    for (GhPr& pr : prs) {
        // The branch compares exactly and the commit ignores case; either match keeps the entry,
        // and with neither given, nothing is kept.
        bool byBranch = branch && pr.headRefName == *branch;
        bool byCommit = sha && equals_ascii_ci(pr.headRefOid, *sha);
        if (byBranch || byCommit) out.push_back(std::move(pr));
    }
    return out;
}

std::optional<GhPr> pick_pr(std::vector<GhPr> prs, const std::optional<std::string>& branch,
                            const std::optional<std::string>& sha) {
    if (prs.empty()) return std::nullopt;
    std::vector<GhPr> matching = filter_prs_for_worktree(std::move(prs), branch, sha);
    if (matching.empty()) return std::nullopt;
    // For [CLOSED, MERGED, OPEN] the OPEN one wins; within one state the earliest in list order is
    // taken.
    for (const char* wanted : {"open", "merged"}) {
        for (GhPr& pr : matching)
            if (equals_ascii_ci(pr.state, wanted)) return std::move(pr);
    }
    return std::move(matching.front());
}

GhPr clone_gh_pr(const GhPr& pr) {
    return pr;
}

}  // namespace kestrom
