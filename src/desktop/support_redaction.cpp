/*
 * Replaces path-like words in free text with "[path]". The text is first made valid UTF-8 and
 * split on white space. Each word is tested against drive, share and folder prefixes, and the
 * words are rejoined with single spaces before the cut to the scalar-value limit.
 */
#include "desktop/support_redaction.hpp"

#include <array>

#include "records/utf8.hpp"

namespace kestrom::desktop {
namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the word is lowered, never the prefix, so each prefix must already be lowercase; for
// example "/Home/ann" matches "/home/".
bool starts_with_folded(std::string_view word, std::string_view prefix) {
    if (word.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(word[i]) != prefix[i]) return false;
    }
    return true;
}

constexpr std::array<std::string_view, 6> PATH_PREFIXES = {"/users/", "/home/", "/var/",
                                                           "/srv/",   "/tmp/",  "/volumes/"};

bool looks_like_path(std::string_view word) {
    // Drive form: a letter, a colon, then either slash, as in "C:\x" or "d:/".
    if (word.size() >= 3 && is_ascii_letter(word[0]) && word[1] == ':' &&
        (word[2] == '\\' || word[2] == '/'))
        return true;
    if (word.size() >= 2 && word[0] == '\\' && word[1] == '\\') return true;
    for (std::string_view prefix : PATH_PREFIXES) {
        if (starts_with_folded(word, prefix)) return true;
    }
    return false;
}

}  // namespace

std::string redact_paths(std::string_view text) {
    const std::string valid = lossy_utf8(text);
    std::string joined;
    for (std::string_view word : split_white_space(valid)) {
        if (!joined.empty()) joined += ' ';
        if (looks_like_path(word))
            joined += "[path]";
        else
            joined += word;
    }
    return truncate_scalars(joined, REDACTED_TEXT_MAX_SCALARS);
}

}  // namespace kestrom::desktop
