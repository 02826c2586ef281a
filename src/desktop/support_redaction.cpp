#include "desktop/support_redaction.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "records/utf8.hpp"

namespace kestrom::desktop {
namespace {

// Decodes the scalar value starting at text[i] of well-formed UTF-8 and its byte length.
std::uint32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    auto cont = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]) & 0x3Fu; };
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    if (b0 < 0xE0) {
        length = 2;
        return ((b0 & 0x1Fu) << 6) | cont(1);
    }
    if (b0 < 0xF0) {
        length = 3;
        return ((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
    }
    length = 4;
    return ((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

// The Unicode White_Space property.
bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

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
    if (word.size() >= 3 && is_ascii_letter(word[0]) && word[1] == ':' &&
        (word[2] == '\\' || word[2] == '/'))
        return true;
    if (word.size() >= 2 && word[0] == '\\' && word[1] == '\\') return true;
    for (std::string_view prefix : PATH_PREFIXES) {
        if (starts_with_folded(word, prefix)) return true;
    }
    return false;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 1;
        const std::uint32_t c = decode_at(text, i, length);
        if (is_white_space(c)) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += length;
    }
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

}  // namespace

std::string redact_paths(std::string_view text) {
    const std::string valid = lossy_utf8(text);
    std::string joined;
    for (std::string_view word : split_words(valid)) {
        if (!joined.empty()) joined += ' ';
        if (looks_like_path(word))
            joined += "[path]";
        else
            joined += word;
    }
    return truncate_scalars(joined, REDACTED_TEXT_MAX_SCALARS);
}

}  // namespace kestrom::desktop
