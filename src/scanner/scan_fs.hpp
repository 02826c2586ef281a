#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom {

// The names in a folder, "." and ".." left out, in the order the listing gives them; empty
// when the folder cannot be opened. Entries that cannot be read are skipped. Reads the disk.
std::optional<std::vector<std::string>> list_dir_names(const std::filesystem::path& dir);

// True when the path's metadata can be read, following symbolic links. Reads the disk.
bool stat_exists(const std::filesystem::path& path);

// True when the path leads to a folder (links followed) / a regular file (links followed).
bool is_dir_followed(const std::filesystem::path& path);
bool is_file_followed(const std::filesystem::path& path);

// The whole content of a file (links followed); empty when it cannot be read. Reads the disk.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The path as text, invalid UTF-8 replaced by U+FFFD. Pure.
std::string path_text(const std::filesystem::path& path);

// max(now - mtime, 0) / 3600 as a float. Pure.
double age_hours(int64_t now, uint64_t mtime);

// The text without Unicode white space at its start / end / both ends. Invalid UTF-8 bytes
// are never taken for white space. Pure.
std::string_view trim_space_start(std::string_view s);
std::string_view trim_space_end(std::string_view s);
std::string_view trim_space(std::string_view s);

// Equality that ignores the case of ASCII letters only. Pure.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

}  // namespace kestrom
