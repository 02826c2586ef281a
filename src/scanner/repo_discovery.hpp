#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scanner/repo_set.hpp"

namespace kestrom {

// The first-level folder names that the workspace walk never tests or lists.
inline constexpr const char* SKIPPED_WORKSPACE_NAMES[] = {"target",
                                                          "_Archive",
                                                          "_backups",
                                                          ".pnpm-store",
                                                          "node_modules",
                                                          "$RECYCLE.BIN",
                                                          "System Volume Information"};

struct RepoDiscovery {
    RepoSet repos;
    uint64_t elapsedMs = 0;
};

// True when the folder holds a ".git" entry (folder or file) whose metadata can be read,
// links followed. One metadata lookup.
bool is_git_repo(const std::filesystem::path& folder);

// The repositories at the root, in its children and in their children (not inside a child
// that is itself a repository); skipped names apply to the children only. Empty for a root
// that is not a folder. Reads the disk; never writes.
RepoSet find_git_repos(const std::filesystem::path& root);

// The union of find_git_repos over the roots (a work pool for several) and the call's time in
// whole milliseconds. Reads the disk; never writes.
RepoDiscovery discover_repos(const std::vector<std::string>& roots);

// The repository that owns a linked checkout, from the first "gitdir:" line of its ".git"
// file; nothing when ".git" is not a readable UTF-8 file or the line names no ".git" folder.
// Reads one file.
std::optional<std::string> read_gitdir(const std::filesystem::path& folder);

}  // namespace kestrom
