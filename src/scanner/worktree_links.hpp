#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrom {

// The worktree folder that the metadata folder `entry` names in its "gitdir" file (git writes
// the path of the worktree's ".git" file there; a relative one is taken from `entry`). Empty
// when that file is blank; none when it cannot be read or is not UTF-8. Reads one small file
// and stats the path; never writes.
std::optional<std::filesystem::path> entry_worktree_folder(const std::filesystem::path& entry);

// The metadata folder that a worktree folder's ".git" file names on its first "gitdir:" line,
// a relative value taken from the folder. None when ".git" is not a regular file (links
// followed), is not UTF-8 text or has no such line. Reads one small file; never writes.
std::optional<std::filesystem::path> linked_gitdir(const std::filesystem::path& folder);

// Whether the folder's ".git" file names exactly the metadata folder `entry`, compared by file
// identity. False whenever either cannot be read. Reads the disk; never writes.
bool links_back_to_entry(const std::filesystem::path& folder, const std::filesystem::path& entry);

// Whether the folder's ".git" file names an entry directly inside `repo`'s ".git/worktrees"
// whose "gitdir" file names this folder (or its ".git" file) again, compared by file identity.
// False whenever any step cannot be read. Reads a few small files; never writes.
bool links_back_to_repository(const std::filesystem::path& folder, const std::string& repo);

// Whether git holds the worktree registered by the metadata folder `entry` locked: `entry`
// holds a "locked" entry. A lock whose presence cannot be read counts as locked. Reads
// metadata only; never writes.
bool entry_locked_in_git(const std::filesystem::path& entry);

// Whether git holds the worktree at `folder` locked: the metadata folder its ".git" file names
// holds a "locked" entry. A lock whose presence cannot be read counts as locked; a folder
// without such a ".git" file is not locked. Reads metadata and one small file; never writes.
bool is_locked_in_git(const std::filesystem::path& folder);

// The text of the refusal for a worktree that git holds locked.
inline constexpr std::string_view LOCKED_IN_GIT_TEXT =
    "locked in git; `git worktree unlock` it to allow removal";

// The identifier prefix of a worktree found through a repository's ".git/worktrees".
inline constexpr std::string_view LINKED_GIT_ID_PREFIX = "git-wt::";

}  // namespace kestrom
