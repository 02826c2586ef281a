/*
 * Pins how the UTF-8 helpers treat invalid input and Unicode rules: lossy conversion, validation,
 * truncation by scalar value, case mapping, trimming, and splitting on white space. Each helper is
 * driven by a table of inputs with exact expected outputs. R, the U+FFFD bytes, stands for every
 * replaced piece.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrom {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, LossyReplacesEachMaximalInvalidSubsequenceOnce) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Some literals are split into adjacent strings because a hex escape swallows every hex digit
    // that follows it, so a letter such as A, b, c or d would otherwise join the escape.
    const Case cases[] = {
        {"plain é 😀", "plain é 😀"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\x80", R},
        {"\xC0\xAF", R + R},                  // overlong lead, then a lone continuation
        {"\xE0\x80\xAF", R + R + R},          // E0 needs A0..BF next: the lead stands alone
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xE2\x82", R},                      // truncated at the end
        {"\xE2\x82"
         "A",
         R + "A"},
        {"\xF0\x9F\x98x", R + "x"},
        {"\xFF\xFE", R + R},
        {"a\xF1\x80\x80\xE1\x80\xC2"
         "b\x80"
         "c\x80\xBF"
         "d",
         "a" + R + R + R + "b" + R + "c" + R + R + "d"},
    };
    // A valid prefix of a sequence that is cut short yields one R for the whole prefix. Each byte
    // that can neither start nor continue a sequence yields its own R. The last case mixes both.
    for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
}

TEST(Utf8, ValidityRejectsOverlongsSurrogatesAndTruncation) {
    // Empty input is valid, and so is an embedded NUL; the std::string length form keeps the NUL
    // from ending the literal.
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8(std::string("\0", 1)));
    EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
    EXPECT_TRUE(is_valid_utf8("\xED\x9F\xBF"));      // U+D7FF, just below the surrogates
    // Each of these must fail on its own, including a lead byte cut off at the end and a stray
    // continuation byte.
    for (const char* bad : {"\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                            "\xF0\x80\x80\x80", "\xC3", "abc\xE2\x82", "\xBF"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    }
}

TEST(Utf8, TruncateCountsScalarValuesNotBytes) {
    EXPECT_EQ(truncate_scalars("héllo wörld", 3), "hél");
    EXPECT_EQ(truncate_scalars("😀😀😀", 2), "😀😀");
    // A limit beyond the length returns the input whole.
    EXPECT_EQ(truncate_scalars("ab", 12), "ab");
    // An invalid byte counts as one scalar and comes out as R, so a limit of two gives a plus R.
    EXPECT_EQ(truncate_scalars("a\xFF"
                               "bc",
                               2),
              "a" + R);
}

TEST(Utf8, CaseMappingIsUnicodeAware) {
    EXPECT_EQ(utf8_lower("ÀÉÎ OPEN"), "àéî open");
    EXPECT_EQ(utf8_upper("merged ção"), "MERGED ÇÃO");
    // Case mapping also replaces invalid bytes, and it keeps an embedded NUL along with the bytes
    // after it.
    EXPECT_EQ(utf8_upper("a\xFF"), "A" + R);
    EXPECT_EQ(utf8_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceAndStopsAtInvalidBytes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {" \t\r\n\v\f x y \n", "x y"},
        {"\xC2\xA0id\xE2\x80\x83", "id"},                          // NBSP, U+2003
        {"\xE3\x80\x80\xE2\x80\xA8id\xC2\x85\xE1\x9A\x80", "id"},  // U+3000 U+2028 U+0085 U+1680
        {"\xEF\xBB\xBFid", "\xEF\xBB\xBFid"},                      // U+FEFF is no white space
        {"\xE2\x80\x8Bid", "\xE2\x80\x8Bid"},                      // nor is U+200B
        {"\xC3", "\xC3"},                                          // a sequence cut short
        {" \xC3", "\xC3"},
        {"x \xE2\x80", "x \xE2\x80"},               // U+2003 without its last byte
        {"\x80\x80\x80\x80 ", "\x80\x80\x80\x80"},  // stray continuation bytes
        {"\xC0\xA0", "\xC0\xA0"},                   // overlong blank
        {" \xC2\xA0 ", ""},
        {"", ""},
    };
    // Trimming removes white space only up to the first invalid byte from each side. A leading
    // space before a cut sequence goes, but a space before a trailing cut sequence stays.
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Utf8, SplitCutsAtRunsOfUnicodeWhiteSpaceOnly) {
    using Words = std::vector<std::string_view>;
    struct Case {
        std::string in;
        Words words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"  a  b\tc\n", {"a", "b", "c"}},
        {"x\xC2\xA0y\xE3\x80\x80z", {"x", "y", "z"}},      // NBSP, U+3000
        {"x\xE2\x80\x8By", {"x\xE2\x80\x8By"}},            // U+200B joins
        {"a \xC2 b\xE2\x80", {"a", "\xC2", "b\xE2\x80"}},  // cut sequences are words
    };
    // Only white space separates words. Invalid or cut sequences stay inside a word or stand as
    // words of their own, and a string of blanks gives no words.
    for (const auto& c : cases) EXPECT_EQ(split_white_space(c.in), c.words) << c.in;
}

}  // namespace
}  // namespace kestrom
