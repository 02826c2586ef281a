/*
 * Parses version texts and orders them. parse_release_version first strips and validates build
 * data after the first '+', then splits a pre-release tag off at the first '-', then reads the
 * dotted numbers through split and parse_number. compare_release_versions orders the numbers,
 * padding the shorter list with zeros, and then the tags through compare_identifiers.
 * is_newer_version wraps that order for the update check.
 */
#include "desktop/net/update_version.hpp"

#include <algorithm>
#include <charconv>

namespace kestrom::desktop {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A character allowed in a pre-release or build identifier: [0-9A-Za-z-].
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) {
    // An empty text is not all digits, so an empty identifier never counts as numeric.
    return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// Always yields at least one part and keeps empty ones: "1." gives {"1", ""} and "" gives {""},
// which the callers then refuse.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view part) {
    // This also catches empty parts such as in "1..2" or "", and signs such as "+1".
    if (!all_digits(part)) return std::unexpected("\"" + std::string(part) + "\" is not a number");
    // "0" is allowed; "01" is refused.
    if (part.size() > 1 && part[0] == '0')
        return std::unexpected("\"" + std::string(part) + "\" has a leading zero");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars reports values above 2^64 − 1 as out of range, and these are refused as too
    // large.
    if (ec != std::errc() || end != part.data() + part.size())
        return std::unexpected("\"" + std::string(part) + "\" is too large");
    return value;
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_num = all_digits(a), b_num = all_digits(b);
    if (a_num && b_num) {
        // Without leading zeros a longer digit string is the larger number, as with "10" > "9"; at
        // equal length the byte order matches the numeric order.
        if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros
        return a.compare(b) <=> 0;
    }
    if (a_num) return std::strong_ordering::less;
    if (b_num) return std::strong_ordering::greater;
    // Plain byte order, so uppercase sorts before lowercase: "RC" < "beta".
    return a.compare(b) <=> 0;
}

}  // namespace

std::expected<ReleaseVersion, std::string> parse_release_version(std::string_view text) {
    auto fail = [&](const std::string& why) {
        return std::expected<ReleaseVersion, std::string>(
            std::unexpected("invalid version \"" + std::string(text) + "\": " + why));
    };
    std::string_view rest = text;
    // Build data is validated but then dropped, so it never affects the order; a second '+' inside
    // it fails as a bad character.
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        const std::string_view build = rest.substr(plus + 1);
        for (std::string_view id : split(build, '.')) {
            if (id.empty()) return fail("empty build identifier");
            for (char c : id) {
                if (!is_identifier_char(c)) return fail("bad character in the build data");
            }
        }
        rest = rest.substr(0, plus);
    }
    std::string_view tag;
    bool has_tag = false;
    // Only the first '-' splits; later ones belong to the tag, so "1.0-rc-1" has the single
    // identifier "rc-1".
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        tag = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        has_tag = true;
    }
    ReleaseVersion version;
    for (std::string_view part : split(rest, '.')) {
        std::expected<std::uint64_t, std::string> n = parse_number(part);
        if (!n) return fail(n.error());
        version.numbers.push_back(*n);
    }
    // The leading-zero rule applies only to all-digit identifiers, so "0a" is accepted while "01"
    // is not.
    if (has_tag) {
        for (std::string_view id : split(tag, '.')) {
            if (id.empty()) return fail("empty pre-release identifier");
            for (char c : id) {
                if (!is_identifier_char(c)) return fail("bad character in the pre-release tag");
            }
            if (all_digits(id) && id.size() > 1 && id[0] == '0')
                return fail("pre-release number with a leading zero");
            version.prerelease.emplace_back(id);
        }
    }
    return version;
}

std::strong_ordering compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b) {
    const std::size_t parts = std::max(a.numbers.size(), b.numbers.size());
    for (std::size_t i = 0; i < parts; ++i) {
        const std::uint64_t x = i < a.numbers.size() ? a.numbers[i] : 0;
        const std::uint64_t y = i < b.numbers.size() ? b.numbers[i] : 0;
        if (x != y) return x <=> y;
    }
    // When both tags are empty, the bool comparison gives equal.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        // A release orders after every pre-release of the same numbers.
        return a.prerelease.empty() <=> b.prerelease.empty();
    }
    const std::size_t ids = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < ids; ++i) {
        const std::strong_ordering order = compare_identifiers(a.prerelease[i], b.prerelease[i]);
        if (order != 0) return order;
    }
    // When all shared identifiers are equal, the shorter tag is the lower one: beta < beta.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

bool is_newer_version(const ReleaseVersion& offered, const ReleaseVersion& current) {
    // Equal versions, including ones that differ only in build data, are not newer.
    return compare_release_versions(offered, current) > 0;
}

}  // namespace kestrom::desktop
