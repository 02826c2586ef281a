#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrom::desktop {

// Longest text, in Unicode scalar values, that redact_paths returns.
inline constexpr std::size_t REDACTED_TEXT_MAX_SCALARS = 400;

// The text with every word that starts like a file-system path (a drive such as C:\ or c:/,
// a network share \\, or one of /users/ /home/ /var/ /srv/ /tmp/ /volumes/ in any ASCII case)
// replaced by "[path]", words joined by single spaces, cut to the first 400 scalar values.
// Words are split on Unicode White_Space. Invalid UTF-8 is made lossy first, so the result is
// always valid UTF-8 and a cut never splits a sequence. Pure; never fails.
std::string redact_paths(std::string_view text);

}  // namespace kestrom::desktop
