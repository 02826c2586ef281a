#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestrom {

// Folder names whose contents count as heavy build output (compared byte for byte).
inline constexpr std::array<std::string_view, 23> HEAVY_ARTIFACT_NAMES = {
    "node_modules",  ".next",
    ".nuxt",         "dist",
    ".next-dev",     ".svelte-kit",
    ".output",       ".astro",
    ".turbo",        ".cache",
    "target",        ".codex-tmp",
    "coverage",      "playwright-report",
    "test-results",  ".venv",
    "venv",          "__pycache__",
    ".pytest_cache", ".mypy_cache",
    ".ruff_cache",   ".parcel-cache",
    ".vite"};

// The modification time (links followed) in whole seconds since the Unix epoch; 0 when it
// cannot be read or lies before the epoch. Reads metadata only.
uint64_t modified_secs(const std::filesystem::path& path);

// True when `name` is one of HEAVY_ARTIFACT_NAMES. Pure.
bool is_heavy_artifact_name(std::string_view name);

// What one walk found: the apparent length of every regular file below the start, and the part
// of it lying under (or being) an entry named in HEAVY_ARTIFACT_NAMES. A folder with such a name
// that holds ".git" at its top (and is not inside another such folder) is a checkout of its
// own: nothing in it counts as heavy, as the diet leaves it alone. Both saturate.
struct TreeSizes {
    uint64_t totalBytes = 0;
    uint64_t heavyBytes = 0;
};

// The file-system calls the walker makes, so a test can make one of them fail or lie.
// Both follow the calling conventions of openat(2) and fstatat(2).
struct WalkSyscalls {
    int (*open_at)(int dirfd, const char* name, int flags);
    int (*stat_at)(int dirfd, const char* name, struct stat* st, int flags);
};

// The real openat and fstatat.
const WalkSyscalls& system_walk_syscalls();

// Walks everything below the folder `root`, depth first, in one pass. A symbolic link at `root`
// itself is followed; no link below it is, and links are never counted. The walk stays on the
// mount of the start, as `du -x` does: nothing on or below another mount point (a bind mount
// of the same file system included) is counted. Folders that cannot be
// opened or read and entries whose metadata cannot be read are skipped. A `root` that is not
// a readable folder gives zeros. Reads metadata only; never writes; touches no counter.
// Keeps a bounded number of descriptors open however deep the tree is.
TreeSizes walk_tree(const std::filesystem::path& root);
TreeSizes walk_tree(const std::filesystem::path& root, const WalkSyscalls& calls);

// The worktree size walk of one inspection: walk_tree on `path` (zeros when it is not a
// folder), adding one call and its run time to the worktree-size counters in every case.
TreeSizes measure_worktree(const std::filesystem::path& path);

// Raises this process's soft limit on open files to its hard limit, so that concurrent walks
// do not run out of descriptors. False when the limit could not be read or changed.
bool raise_open_file_limit();

}  // namespace kestrom
