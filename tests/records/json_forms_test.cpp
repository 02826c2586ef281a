/*
 * Checks the exact text the JSON writer gives for numbers, strings and containers. Each test
 * builds a tree, either as nlohmann ordered_json or through the json_f64, json_u64 and json_i64
 * helpers, and compares write_json_compact, write_json_pretty or to_value output with literal
 * text. Floats must come out as their shortest round-tripping digits with a fraction kept,
 * non-finite values as null, strings with minimal escaping and invalid UTF-8 replaced, the pretty
 * form with two-blank indents, and the value form with keys in byte order.
 */
#include "records/json_forms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace kestrom {
namespace {

using ojson = nlohmann::ordered_json;

TEST(JsonForms, FloatsAreShortestWithFractionKeptAndNonFiniteAsNull) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {3.0, "3.0"},
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {2.5, "2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789.0, "123456789.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {9007199254740993.0, "9007199254740992.0"},
        {36028797018963968.0, "3.602879701896397e+16"},  // not its 17 exact digits
        {1.2345678901234568e20, "1.2345678901234568e+20"},
        {-1e16, "-1.0e+16"},
        {1e300, "1.0e+300"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1.0e-05"},
        {-1.5e-7, "-1.5e-07"},
        {5e-324, "5.0e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        // Both the helper-built node and a plain double in an ordered_json must produce the same
        // text.
        EXPECT_EQ(write_json_compact(json_f64(c.v)), c.text);
        // A NaN stored directly in a tree is printed as null too.
        EXPECT_EQ(write_json_compact(ojson(c.v)), c.text);
        // Parsing the printed text must give back the identical double, so the shortest digits
        // still round-trip. NaN and the infinities are skipped because "null" does not parse back
        // to them.
        if (std::isfinite(c.v)) {
            EXPECT_EQ(std::strtod(c.text, nullptr), c.v) << c.text;
        }
    }
}

TEST(JsonForms, StringsEscapeOnlyQuoteBackslashAndControls) {
    const ojson s = std::string("\"\\/\b\t\n\f\r\x01\x1f é\x7f");
    EXPECT_EQ(write_json_compact(s), "\"\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f é\x7f\"");
    // Invalid UTF-8 in values and keys is replaced, never thrown on.
    ojson obj = ojson::object();
    // The key ends in a byte that cannot start UTF-8, and the value ends in a lead byte with
    // nothing after it. Each bad sequence becomes the same three-byte replacement.
    obj["k\xFF"] = "v\xC3";
    EXPECT_EQ(write_json_compact(obj), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
}

// ordered_json keeps insertion order (b, a, list, n) in both layouts. Empty containers print as []
// or {} with no inner line break, and each nesting level adds two blanks.
TEST(JsonForms, PrettyLayoutUsesTwoBlanksAndBareEmptyContainers) {
    ojson j = ojson::object();
    j["b"] = ojson::array();
    j["a"] = ojson::object();
    j["list"] = ojson::array({1, "x"});
    j["n"] = nullptr;
    EXPECT_EQ(write_json_pretty(j),
              "{\n  \"b\": [],\n  \"a\": {},\n  \"list\": [\n    1,\n    \"x\"\n  ],\n"
              "  \"n\": null\n}");
    EXPECT_EQ(write_json_compact(j), "{\"b\":[],\"a\":{},\"list\":[1,\"x\"],\"n\":null}");
}

// to_value sorts by raw bytes. "app" comes before "appLabel" because a prefix sorts first, and "Z"
// (0x5A) comes before "z" (0x7A). The sorting also reaches objects inside arrays.
TEST(JsonForms, ValueFormOrdersKeysByBytesAtEveryLevel) {
    ojson inner = ojson::object();
    inner["z"] = 1;
    inner["Z"] = 2;
    ojson j = ojson::object();
    j["appLabel"] = "x";
    j["app"] = "y";
    j["category"] = ojson::array({inner});
    EXPECT_EQ(write_json_compact(to_value(j)),
              "{\"app\":\"y\",\"appLabel\":\"x\",\"category\":[{\"Z\":2,\"z\":1}]}");
}

// The largest u64 and the smallest i64 must print in full, with no trip through double.
TEST(JsonForms, IntegersKeepTheirSignAndWidth) {
    ojson j = ojson::array({json_u64(std::numeric_limits<std::uint64_t>::max()),
                            json_i64(std::numeric_limits<std::int64_t>::min())});
    EXPECT_EQ(write_json_compact(j), "[18446744073709551615,-9223372036854775808]");
}

}  // namespace
}  // namespace kestrom
