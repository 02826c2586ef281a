/*
 * Checks parse_release_version, which turns text into a ReleaseVersion or an error, and
 * is_newer_version(a, b), which holds only when a comes strictly after b.
 */
#include "desktop/net/update_version.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrom::desktop {
namespace {

TEST(ReleaseVersion, OnlyStrictlyNewerVersionsThanTheRunningOneAreOffered) {
    const ReleaseVersion current = parse_release_version("0.2.8").value();
    struct Case {
        std::string offered;
        bool newer;
    };
    const Case cases[] = {
        {"0.2.9", true},          {"0.2.10", true},       {"0.3.0", true},  {"1.0.0", true},
        {"0.2.8.1", true},        {"0.2.9-beta.1", true}, {"0.2.8", false}, {"0.2.8.0", false},
        {"0.2.8+build.7", false}, {"0.2.7", false},       {"0.2", false},   {"0.1.99", false},
        {"0.2.8-rc.1", false},  // a pre-release of the running version comes before it
    };
    for (const Case& c : cases) {
        auto offered = parse_release_version(c.offered);
        ASSERT_TRUE(offered.has_value()) << c.offered << ": " << offered.error();
        EXPECT_EQ(is_newer_version(*offered, current), c.newer) << c.offered;
    }
}

TEST(ReleaseVersion, PreReleaseTagsOrderBeforeTheirRelease) {
    // Each entry must rank strictly above the one before, so beta.11 follows beta.2 numerically
    // and 1.0.1-0 still beats 1.0.0.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                               "1.0.0-rc.1",  "1.0.0",         "1.0.1-0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const ReleaseVersion lower = parse_release_version(ascending[i]).value();
        const ReleaseVersion higher = parse_release_version(ascending[i + 1]).value();
        EXPECT_TRUE(is_newer_version(higher, lower)) << ascending[i + 1] << " > " << ascending[i];
        // The reverse check fails an order that calls both sides newer.
        EXPECT_FALSE(is_newer_version(lower, higher)) << ascending[i];
    }
}

TEST(ReleaseVersion, RejectsTextsThatAreNotDottedNumbers) {
    // Refused: a v prefix, empty parts or tags, leading zeros, surrounding spaces, underscores,
    // and a part too large to hold.
    for (const char* bad :
         {"", "v0.2.9", "0..9", "0.2.", "0.02.9", "0.2.9-", "0.2.9-a..b", "0.2.9-01", "0.2.x",
          " 0.2.9", "0.2.9 ", "-1.0", "0.2.9+", "99999999999999999999.0", "0.2.9-be_ta"}) {
        EXPECT_FALSE(parse_release_version(bad).has_value()) << '"' << bad << '"';
    }
}

}  // namespace
}  // namespace kestrom::desktop
