#pragma once

#include <expected>
#include <string>

#include "fs/fs_calls.hpp"

namespace kestrom {

// Deletes `path` and, when it is a folder, everything under it. The last component of the path
// is never followed: a symbolic link is removed as a link, and no link met inside the tree is
// followed. The path's text is used as given (only trailing "/" are dropped), never resolved.
// Nothing on another mount is entered or removed: a folder whose device differs from the
// tree's or whose mount id differs from its parent's (a bind mount of the same file system)
// fails the removal with "refusing to cross into another mount at '...'", as does a `path`
// that is itself a mount point. Such a mount point may be reached only after other entries
// were removed, so callers check the mount table first; this is the second guard.
// An entry that vanishes meanwhile counts as removed, and a path already gone is a success.
// Fails with the platform's cause on the first entry that cannot be removed; whatever was
// removed before that stays removed. Touches the disk.
[[nodiscard]] std::expected<void, std::string> remove_tree(
    const std::string& path, const FsCalls& calls = system_fs_calls());

// remove_tree for the entry `name` directly inside the folder open on `parent_fd`, with the
// same rules; `shown` names the entry in messages only. Nothing above the entry is looked up
// by path, so a link swapped in above it cannot redirect the removal. A name holding "/" or
// being "", "." or ".." is refused. Touches the disk.
[[nodiscard]] std::expected<void, std::string> remove_tree_at(
    int parent_fd, const std::string& name, const std::string& shown,
    const FsCalls& calls = system_fs_calls());

}  // namespace kestrom
