#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrom::desktop {

// Longest text, in Unicode scalar values, that redact_paths returns.
inline constexpr std::size_t REDACTED_TEXT_MAX_SCALARS = 400;

// The text with every word that holds a file-system path replaced by "[path]": an absolute
// path anywhere in the word where a name can begin (at its start, or after a quote, a bracket,
// "=", ":" and the like), unless it lies under /usr, /lib, /lib64, /bin, /sbin, /etc, /proc,
// /sys or /dev; a Windows drive (C:\ or c:/) or a network share (\\) at its start, opening
// quotes and brackets skipped. Words joined by single spaces, cut to the first 400 scalar values.
// Words are split on Unicode White_Space. Invalid UTF-8 is made lossy first, so the result is
// always valid UTF-8 and a cut never splits a sequence. Pure; never fails.
std::string redact_paths(std::string_view text);

}  // namespace kestrom::desktop
