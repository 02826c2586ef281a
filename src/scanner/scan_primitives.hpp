#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "fs/tree_walk.hpp"  // modified_secs

namespace kestrom {

// The comparison form of a path: its bytes as text (invalid UTF-8 replaced by U+FFFD) without
// trailing "/", except that "/" stays "/". Nothing else is normalised. Pure.
std::string path_key(const std::filesystem::path& path);

// True when the path's key is "/", "/home", "/root", "/users", the home folder or one of the
// agents' folders directly in it (.claude, .cursor, .codex, .gemini, .gemini/antigravity,
// .hermes). Reads only the home folder (HOME or the user database); never touches the disk.
bool is_protected_root(const std::filesystem::path& path);

// The apparent size of a file (links followed) or of all regular files under a folder (a link
// at the start followed, none below it). 0 for a missing or unreadable path; unreadable parts
// of a tree are left out. Reads metadata only; adds one call and its time to the counters.
uint64_t dir_size(const std::filesystem::path& path);

}  // namespace kestrom
