/*
 * Gathers the facts about one git worktree that tell whether its work exists elsewhere: branch,
 * head commit, uncommitted changes, unpushed commits, merging into a main branch, submodules,
 * reachability of a detached head, permanence, GitHub slug, size and modification time.
 * inspect_worktree runs these probes in a fixed order and fills one WorktreeInfo. Each git command
 * goes through run_git or git_probe_text; an absent optional means the answer could not be
 * obtained. Several probes check path_exists again before each git run, so a folder that vanishes
 * partway yields an unknown answer instead of a git failure being read as one.
 */
#include "git/worktree_probe.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "base/utf8.hpp"
#include "fs/tree_walk.hpp"
#include "process/probe_runner.hpp"

namespace kestrom {

namespace {

std::optional<std::string> non_empty(std::optional<std::string> text) {
    // An empty output, such as a rev-parse that printed nothing, counts as no answer.
    if (text && text->empty()) return std::nullopt;
    return text;
}

std::optional<uint32_t> count_of(const ProgramRun& run) {
    return parse_commit_count(output_text(run.out));
}

// Commits on HEAD that no remote holds; without remotes, that the first of "main" and
// "master" to exist and answer lacks.
std::optional<uint32_t> unpushed_commits(const std::string& p) {
    if (!path_exists(p)) return std::nullopt;
    // With --count=1, a single line suffices to learn that any remote-tracking ref exists.
    auto remotes = git_probe_text(p, {"for-each-ref", "--count=1", "refs/remotes"});
    if (remotes && !remotes->empty()) {
        if (!path_exists(p)) return std::nullopt;
        // Counts commits reachable from HEAD but from no remote-tracking ref.
        ProgramRun run = run_git(p, {"rev-list", "--count", "HEAD", "--not", "--remotes"});
        return run.succeeded() ? count_of(run) : std::nullopt;
    }
    for (const char* name : {"main", "master"}) {
        if (!path_exists(p)) return std::nullopt;
        // This only tests whether the branch exists; a missing "main" moves on to "master".
        if (!run_git(p, {"show-ref", "--verify", "--quiet", std::string("refs/heads/") + name})
                 .succeeded())
            continue;
        if (!path_exists(p)) return std::nullopt;
        // "main..HEAD" counts the commits on HEAD that main lacks: three commits made after
        // branching give 3.
        ProgramRun run = run_git(p, {"rev-list", "--count", std::string(name) + "..HEAD"});
        if (run.succeeded()) return count_of(run);
        // When git could not be started at all, "master" would fail the same way; a started but
        // failed run still tries the next name.
        if (run.end == ProgramRun::End::not_started) return std::nullopt;
    }
    return std::nullopt;
}

// True when HEAD is an ancestor of any of the four refs; a missing ref just fails that test. A
// folder that no longer exists skips every test and so answers false, not unknown.
std::optional<bool> merged_locally(const std::string& p, const std::optional<std::string>& head) {
    if (!head) return std::nullopt;
    for (const char* target : {"origin/main", "origin/master", "main", "master"}) {
        if (path_exists(p) &&
            run_git(p, {"merge-base", "--is-ancestor", *head, target}).succeeded())
            return true;
    }
    return false;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&](std::string_view s) { return text.ends_with(s); });
}

// The last component of a path, "." components and trailing separators ignored; none for a root
// folder, an empty path or one ending in "..".
std::optional<std::string_view> last_component(std::string_view path) {
    std::optional<std::string_view> last;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        // Empty parts (from "//" or a trailing "/") and "." are skipped: "a/b/./" gives "b", "/"
        // gives none.
        if (!part.empty() && part != ".") last = part;
        i = j + 1;
    }
    // A last ".." names whatever resolution gives, so no name is returned: "a/.." gives none.
    if (last && *last == "..") return std::nullopt;
    return last;
}

}  // namespace

std::optional<uint32_t> parse_commit_count(std::string_view text) {
    // One leading "+" is allowed, so "+12" gives 12; "-1" fails the digit test.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after every digit, so the value never exceeds UINT32_MAX times ten plus nine and
        // cannot wrap: "4294967296" gives none.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::optional<std::string> slug_from_remote(std::string_view remote) {
    while (remote.ends_with(".git")) remote.remove_suffix(4);
    std::string_view rest;
    if (size_t at = remote.find("github.com/"); at != std::string_view::npos) {
        rest = remote.substr(at + 11);
    } else if (size_t at2 = remote.find("github.com:"); at2 != std::string_view::npos) {
        rest = remote.substr(at2 + 11);
    } else {
        return std::nullopt;
    }
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view owner = rest.substr(0, slash);
    std::string_view repo = rest.substr(slash + 1);
    // Anything past the repository name is dropped: "github.com/o/r/tree/x" gives "o/r". The
    // pieces are not checked here.
    repo = repo.substr(0, repo.find('/'));
    return std::string(owner) + "/" + std::string(repo);
}

std::optional<std::string> github_slug(const std::string& path) {
    auto remote = git_probe_text(path, {"remote", "get-url", "origin"});
    if (!remote) return std::nullopt;
    return slug_from_remote(*remote);
}

std::optional<bool> worktree_dirty(const std::string& path) {
    // Both settings are spelled out: configuration may hide untracked files or changed
    // submodules, and either is work that exists nowhere else.
    auto status = git_probe_text(
        path, {"status", "--porcelain", "--untracked-files=normal", "--ignore-submodules=none"});
    if (!status) return std::nullopt;
    // Any porcelain line, tracked or untracked, counts as dirty.
    return !status->empty();
}

std::optional<bool> submodules_held(const std::string& path) {
    // Whatever cannot be ruled out counts as held: a missing folder, an unreadable git dir, a
    // failed status probe. Unknown is given only when git could not start.
    if (!path_exists(path)) return true;
    const ProgramRun where = run_git(path, {"rev-parse", "--absolute-git-dir"});
    if (where.end == ProgramRun::End::not_started) return std::nullopt;
    const std::string gitDir = where.succeeded() ? output_text(where.out) : std::string();
    if (gitDir.empty()) return true;
    // Anything there, even a dangling link: git may keep submodule history in it.
    struct stat st {};
    // An lstat error other than ENOENT, such as EACCES, also counts as held.
    if (::lstat((gitDir + "/modules").c_str(), &st) == 0 || errno != ENOENT) return true;
    // "-" starts the line of a submodule that was never initialized here; any other line is
    // one that is, possibly with its own repository inside the checkout.
    const auto status = git_probe_text(path, {"submodule", "status"});
    if (!status) return true;
    std::string_view rest = *status;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        // Lines starting with a space, "+" or "U" are initialized submodules; only "-" lines are
        // passed over.
        if (!line.empty() && line.front() != '-') return true;
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return false;
}

bool holds_submodules(const std::string& path) {
    // An unknown answer counts as holding submodules.
    return submodules_held(path).value_or(true);
}

bool head_reachable_from_branch_or_tag(const std::string& path) {
    // Any local branch or tag containing HEAD is enough; --count=1 stops at the first.
    const auto ref = git_probe_text(
        path, {"for-each-ref", "--count=1", "--contains", "HEAD", "refs/heads", "refs/tags"});
    return ref && !ref->empty();
}

bool is_permanent_checkout(std::string_view path, const std::optional<std::string>& branch) {
    // Backslashes become slashes and case is folded before matching, so agent worktree folders are
    // never permanent, even on "main".
    std::string key(path);
    std::replace(key.begin(), key.end(), '\\', '/');
    key = utf8_lower(key);
    for (std::string_view agentFolder :
         {"/.claude/worktrees/", "/.codex/worktrees/", "/.gemini/antigravity/worktrees/",
          "/.cursor/worktrees/"}) {
        if (contains(key, agentFolder)) return false;
    }
    if (branch) {
        std::string b = utf8_lower(*branch);
        for (std::string_view permanent :
             {"main", "master", "develop", "staging", "prod", "production"})
            if (b == permanent) return true;
    }
    auto name = last_component(path);
    if (!name) return false;
    // The folder's own name decides last: "app-prod" and "site.main" are permanent, "prod-app" is
    // not.
    return ends_with_any(utf8_lower(*name), {".staging", "-staging", ".prod", "-prod", ".main"});
}

WorktreeInfo inspect_worktree(const WorktreeCandidate& candidate) {
    const std::string& p = candidate.path;
    WorktreeInfo info;
    info.candidate = candidate;
    // git prints "HEAD" here for a detached head, which is what the test below relies on.
    info.branch = non_empty(git_probe_text(p, {"rev-parse", "--abbrev-ref", "HEAD"}));
    info.headSha = non_empty(git_probe_text(p, {"rev-parse", "HEAD"}));
    info.dirty = worktree_dirty(p);
    info.unpushedCommits = unpushed_commits(p);
    info.mergedLocal = merged_locally(p, info.headSha);
    // The optional is tested for presence, so submodules are probed whenever the status could be
    // read, clean or dirty.
    if (info.dirty) info.holdsSubmodules = holds_submodules(p);
    if (info.branch == "HEAD")
        info.detachedHeadUnreferenced = !head_reachable_from_branch_or_tag(p);
    info.isPermanent = is_permanent_checkout(p, info.branch);
    info.githubRepo = github_slug(p);
    // Falls back to the parent repository's origin when this worktree has none.
    if (!info.githubRepo && candidate.parentRepo)
        info.githubRepo = github_slug(*candidate.parentRepo);
    TreeSizes sizes = measure_worktree(p);
    info.sizeBytes = sizes.totalBytes;
    info.heavyArtifactsBytes = sizes.heavyBytes;
    // This is the folder's own modification time, not that of the newest file inside it.
    info.lastModifiedEpoch = modified_secs(p);
    return info;
}

}  // namespace kestrom
