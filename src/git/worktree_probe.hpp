#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/scan_item.hpp"

namespace kestrom {

// One folder that a scanner takes for a Git checkout and wants inspected.
struct WorktreeCandidate {
    std::string id;    // source prefix + path key of the folder
    std::string name;  // display name of the item
    std::string path;  // the checkout folder every probe runs on
    std::string note;  // the producer's description; becomes the item's session note
    std::optional<std::string> parentRepo;
    std::optional<std::string> sessionId;
    std::optional<std::string> activeReason;
    bool agentActive = false;
    bool orphaned = false;
    AppId app{};
};

// The inspection results of one candidate. The two three-valued fields hold true / false, or
// nothing when undetermined.
struct WorktreeInfo {
    WorktreeCandidate candidate;
    std::optional<std::string> branch;      // "HEAD" for a detached head
    std::optional<std::string> headSha;     // full commit id
    std::optional<std::string> githubRepo;  // "owner/repo"
    std::optional<uint32_t> unpushedCommits;
    uint64_t sizeBytes = 0;
    uint64_t heavyArtifactsBytes = 0;
    uint64_t lastModifiedEpoch = 0;
    bool isPermanent = false;
    std::optional<bool> dirty;        // true: dirty, false: clean
    std::optional<bool> mergedLocal;  // true: merged, false: not merged
    // Submodule repositories live in the checkout's own git folder or are initialized in it
    // (holds_submodules); looked for only when git answered the dirty probe.
    bool holdsSubmodules = false;
    // The head is detached and no branch or tag of the repository reaches its commit (or git
    // could not tell): leaving it loses the commit.
    bool detachedHeadUnreferenced = false;
};

// Inspects one candidate: runs up to 17 git probes one after another, walks its tree once
// (adding to the worktree-size counters) and reads its modification time. Never writes; every
// failed probe leaves only its own field empty or undetermined.
WorktreeInfo inspect_worktree(const WorktreeCandidate& candidate);

// The "owner/repo" of the folder's "origin" remote when it is on GitHub; empty when the folder
// does not exist, has no such remote, or the remote is elsewhere. Starts one git process.
std::optional<std::string> github_slug(const std::string& path);

// True when `git status --porcelain` lists anything (untracked files and submodule changes
// always included, whatever the configuration says), false when it lists nothing; empty when
// the folder does not exist or the probe fails. Starts one git process.
std::optional<bool> worktree_dirty(const std::string& path);

// Whether the checkout keeps submodule repositories that its clean state says nothing about:
// its own git folder (for a linked worktree, its entry in the repository's ".git/worktrees")
// holds "modules", or `git submodule status` lists a submodule that is not uninitialized.
// True when git cannot tell. Starts two git processes; never writes.
bool holds_submodules(const std::string& path);

// holds_submodules, but none when git cannot be started at all. Starts up to two git processes;
// never writes.
std::optional<bool> submodules_held(const std::string& path);

// Whether a branch or a tag of the checkout's repository contains the head commit. False when
// none does or the probe fails. Starts one git process.
bool head_reachable_from_branch_or_tag(const std::string& path);

// The slug in a remote address (output text of `git remote get-url origin`); empty for a remote
// that is not on GitHub or names fewer than two pieces. Pure.
std::optional<std::string> slug_from_remote(std::string_view remote);

// A commit count as git prints it: ASCII digits, optionally after one "+", at most 4294967295.
// Empty for anything else. Pure.
std::optional<uint32_t> parse_commit_count(std::string_view text);

// Whether a checkout at `path` on `branch` is a permanent one (main, staging, production...).
// Looks only at the texts, never at the disk.
bool is_permanent_checkout(std::string_view path, const std::optional<std::string>& branch);

}  // namespace kestrom
