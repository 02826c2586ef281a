/*
 * Validates, repairs, trims, splits and case-maps UTF-8 byte strings. Every routine walks its
 * input with check_sequence, which judges one sequence at a time and always advances at least one
 * byte. decode_sequence is applied only to sequences already judged valid. Repair puts one U+FFFD
 * in place of each invalid stretch, and the case mappings repair first, then hand each NUL-free
 * run to GLib.
 */
#include "base/utf8.hpp"

#include <glib.h>

namespace kestrom {
namespace {

struct SequenceCheck {
    std::size_t length;  // bytes taken from the input
    bool valid;          // a whole well-formed sequence of that length
};

// Looks at the sequence starting at bytes[i]. For an invalid one, `length` is the maximal
// subpart: the lead byte and the continuation bytes that could still have completed it.
SequenceCheck check_sequence(std::string_view bytes, std::size_t i) {
    // The lead byte fixes how many continuation bytes follow and the range of the first one: E0
    // needs A0..BF (no overlong forms), ED needs 80..9F (no surrogates), F0 needs 90..BF and F4
    // needs 80..8F (nothing past U+10FFFF). C0, C1, F5..FF and a stray continuation byte are
    // invalid on their own.
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) return {1, true};
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead == 0xE0) {
        need = 2, lo = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        need = 2;
    } else if (lead == 0xED) {
        need = 2, hi = 0x9F;
    } else if (lead == 0xF0) {
        need = 3, lo = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 3;
    } else if (lead == 0xF4) {
        need = 3, hi = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t taken = 1;
    for (std::size_t k = 0; k < need; ++k) {
        // A sequence cut off by the end of input is invalid with the bytes seen so far, so E2 82
        // at the very end is one two-byte subpart and becomes a single U+FFFD.
        if (i + taken >= bytes.size()) return {taken, false};
        const auto c = static_cast<unsigned char>(bytes[i + taken]);
        const unsigned char min = k == 0 ? lo : 0x80;
        const unsigned char max = k == 0 ? hi : 0xBF;
        // The out-of-range byte is not taken: for E0 80 the length is 1, and the 80 is judged
        // again as a lead of its own, which gives two replacements.
        if (c < min || c > max) return {taken, false};
        ++taken;
    }
    return {taken, true};
}

// The scalar value of the well-formed sequence of `length` bytes at s[i].
char32_t decode_sequence(std::string_view s, std::size_t i, std::size_t length) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (length == 1) return lead;
    // The mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For C2 A0: 0x02, then (0x02 << 6) | 0x20 = 0xA0.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// True when s[i, end) is exactly one well-formed sequence of a white-space character.
bool white_space_at(std::string_view s, std::size_t i, std::size_t end) {
    const SequenceCheck seq = check_sequence(s, i);
    return seq.valid && i + seq.length == end && is_white_space(decode_sequence(s, i, seq.length));
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

using CaseMap = gchar* (*)(const gchar*, gssize);

// GLib's mappings stop at NUL, so each NUL-free run is mapped on its own.
std::string map_case(std::string_view s, CaseMap map) {
    const std::string text = lossy_utf8(s);
    std::string out;
    std::size_t start = 0;
    // The <= lets the loop run once more after a trailing NUL; that pass finds nothing left and
    // stops, so NULs stay in place and empty input gives empty output.
    while (start <= text.size()) {
        std::size_t nul = text.find('\0', start);
        if (nul == std::string::npos) nul = text.size();
        if (nul > start) {
            gchar* mapped = map(text.data() + start, static_cast<gssize>(nul - start));
            out += mapped;
            g_free(mapped);
        }
        if (nul == text.size()) break;
        out += '\0';
        start = nul + 1;
    }
    return out;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    // Only a lower bound: a one-byte invalid subpart grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const SequenceCheck seq = check_sequence(bytes, i);
        if (seq.valid) {
            out.append(bytes.substr(i, seq.length));
        } else {
            out.append(REPLACEMENT);
        }
        i += seq.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const SequenceCheck seq = check_sequence(bytes, i);
        if (!seq.valid) return false;
        i += seq.length;
    }
    return true;
}

std::string truncate_scalars(std::string_view s, std::size_t n) {
    const std::string text = lossy_utf8(s);
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < text.size() && count < n) {
        // text is valid UTF-8 here, so each step covers one whole scalar; n = 0 gives an empty
        // string.
        i += check_sequence(text, i).length;
        ++count;
    }
    return text.substr(0, i);
}

std::string_view trim_white_space(std::string_view s) {
    while (!s.empty()) {
        const SequenceCheck seq = check_sequence(s, 0);
        if (!white_space_at(s, 0, seq.length)) break;
        s.remove_prefix(seq.length);
    }
    while (!s.empty()) {
        // A sequence is at most four bytes: its lead is among the last four.
        std::size_t start = s.size() - 1;
        // The walk steps back over at most three continuation bytes to a possible lead. For x C2
        // A0, start moves from 2 to 1, C2 A0 decodes to U+00A0, and both bytes go. When the bytes
        // found are not exactly one sequence ending at the end, trimming stops.
        while (start > 0 && s.size() - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        if (!white_space_at(s, start, s.size())) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> words;
    // npos means no word is open. The words are views into s and are only usable while its bytes
    // live.
    std::size_t start = std::string_view::npos;
    std::size_t i = 0;
    while (i < s.size()) {
        const SequenceCheck seq = check_sequence(s, i);
        if (white_space_at(s, i, i + seq.length)) {
            if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += seq.length;
    }
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

std::string utf8_lower(std::string_view s) {
    return map_case(s, g_utf8_strdown);
}

std::string utf8_upper(std::string_view s) {
    return map_case(s, g_utf8_strup);
}

}  // namespace kestrom
