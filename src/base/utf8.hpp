#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom {

// The bytes as UTF-8 text: each maximal invalid subsequence becomes one U+FFFD.
// Pure; never fails.
std::string lossy_utf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence. NUL is a valid character.
bool is_valid_utf8(std::string_view bytes);

// The first n Unicode scalar values of s (all of s when it holds fewer). Invalid input is
// made lossy first, so the result is always valid UTF-8.
std::string truncate_scalars(std::string_view s, std::size_t n);

// s without the Unicode White_Space characters (blanks, tabs, line ends, NBSP, U+2003, U+3000,
// ...) at both ends. Safe on any bytes: an invalid or truncated sequence is never white space
// and stops the trimming at its end. Pure.
std::string_view trim_white_space(std::string_view s);

// The words of s: its runs between Unicode White_Space characters, in order, none empty. Safe
// on any bytes: an invalid or truncated sequence is never white space. Pure.
std::vector<std::string_view> split_white_space(std::string_view s);

// Unicode lower and upper case of s, independent of the process locale. Invalid input is
// made lossy first.
std::string utf8_lower(std::string_view s);
std::string utf8_upper(std::string_view s);

}  // namespace kestrom
