#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "git/worktree_probe.hpp"
#include "records/scan_item.hpp"

namespace kestrom {

// The worktrees found inside one repository, each list in listing order.
struct RepoWorktrees {
    std::vector<WorktreeCandidate> claudeCandidates;  // folders in .claude/worktrees
    std::vector<WorktreeCandidate> gitCandidates;     // linked worktrees that exist
    std::vector<ScanItem> metadataItems;              // metadata of worktrees that are gone
};

// Looks in the repository's ".claude/worktrees" and ".git/worktrees/*/gitdir"; an entry whose
// existing worktree folder does not link back to it yields nothing. `liveCwds` holds the path
// keys of live agent working folders. Never fails: unreadable folders and
// files count as absent. Reads the disk (listings, small files, size walks); never writes.
RepoWorktrees scan_repo_worktrees(const std::filesystem::path& repo,
                                  const std::set<std::string>& liveCwds, int64_t now);

// scan_repo_worktrees for every repository, on a work pool for several; results in the
// order of `repos`. Reads the disk; never writes.
std::vector<RepoWorktrees> scan_repos_worktrees(const std::vector<std::filesystem::path>& repos,
                                                const std::set<std::string>& liveCwds, int64_t now);

}  // namespace kestrom
