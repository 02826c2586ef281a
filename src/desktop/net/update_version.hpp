#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::desktop {

// A release version: dotted whole numbers ("0.2.8"), optionally followed by "-" and a
// pre-release tag of dot-separated identifiers ("0.2.9-beta.2"), optionally followed by "+"
// and build data, which takes no part in the order.
//
// Order: the numbers part by part, a missing trailing part counting as 0 (so 0.2 = 0.2.0);
// with equal numbers a pre-release comes before its release (0.2.9-rc.1 < 0.2.9); two tags
// compare identifier by identifier, numeric ones as numbers and below alphanumeric ones,
// others by their bytes, and a tag that runs out first is the lower (beta < beta.1).
struct ReleaseVersion {
    std::vector<std::uint64_t> numbers;
    std::vector<std::string> prerelease;  // empty: a release
};

// Parses a version text. Numbers have no leading zeros and no sign; every part and every
// tag identifier is non-empty, tags made of [0-9A-Za-z-]. Fails with the reason. Pure.
[[nodiscard]] std::expected<ReleaseVersion, std::string> parse_release_version(
    std::string_view text);

std::strong_ordering compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b);

// True only when `offered` orders strictly after `current`. Pure.
bool is_newer_version(const ReleaseVersion& offered, const ReleaseVersion& current);

}  // namespace kestrom::desktop
