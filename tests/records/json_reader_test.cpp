/*
 * Tests the JSON reader through deserialize_cleanup_proposal, parse_json_document,
 * parse_json_value and the field readers. Most cases start from one valid proposal text built by
 * proposal_with and break it in a single place with replace. Every error must begin with its cause
 * and end with " at line L column C". Further tests cover the 128-level nesting limit, the number
 * kinds a JsonNode keeps, the two accepted enum forms, delete_mode_from_value messages that carry
 * no position, and RecordFields keeping defaults for arrays that are shorter than the field list.
 */
#include "records/json_reader.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "records/cleanup_records.hpp"
#include "records/json_forms.hpp"
#include "records/scan_item.hpp"

namespace kestrom {
namespace {

// A complete itemsPreview entry; the cases splice altered copies of it into a proposal.
const std::string PREVIEW =
    R"({"id":"a::/x","name":"x","appLabel":"Claude","path":"/x","sizeBytes":10,)"
    R"("heavyArtifactsBytes":0,"riskLevel":"history_old","isDirty":null,"prState":null})";

// totalBytes is pasted in as raw text, so a case can supply any number spelling, such as 1e3 or
// -1, or an out-of-range value.
std::string proposal_with(const std::string& total_bytes, const std::string& preview = PREVIEW) {
    return R"({"proposalId":"prop_1_2","createdAtEpoch":1700000000,"action":"delete",)"
           R"("itemIds":["a::/x"],"itemsPreview":[)" +
           preview + R"(],"totalBytes":)" + total_bytes + R"(,"hasCautionOrDirty":false})";
}

// Replaces only the first occurrence. `from` must be present, because a missing match gives npos,
// which makes std::string::replace throw.
std::string replace(std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

// True when the text ends with " at line L column C" (L and C decimal numbers).
bool ends_with_position(const std::string& text) {
    // Gives the index where the run of decimal digits ending just before `end` begins, or npos if
    // the character before `end` is not a digit. For "... column 23" with end at the text's size,
    // it returns the index of the '2'.
    const auto digits_before = [&](size_t end) {
        size_t start = end;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
        return start < end ? start : std::string::npos;
    };
    size_t column = digits_before(text.size());
    const std::string col_word = " column ";
    // The size check comes before the compare so that `column - col_word.size()` cannot wrap below
    // zero.
    if (column == std::string::npos || column < col_word.size() ||
        text.compare(column - col_word.size(), col_word.size(), col_word) != 0)
        return false;
    // The line number's digits must end right where " column " begins, and " at line " must come
    // just before them.
    size_t line = digits_before(column - col_word.size());
    const std::string line_word = " at line ";
    return line != std::string::npos && line >= line_word.size() &&
           text.compare(line - line_word.size(), line_word.size(), line_word) == 0;
}

TEST(JsonReader, FailuresNameTheCauseAndThePlace) {
    struct Case {
        const char* what;
        std::string input;
        std::string message_start;
    };
    // A record may also be given as an array of its 7 fields in declaration order. Six elements
    // are reported as a wrong length. With eight, the reader stops after the seventh and reports
    // the rest as trailing characters. createdAtEpoch is an i64 and totalBytes a u64, so 2^63 and
    // 2^64 each overflow their own type. "1e3" counts as floating point even though its value is
    // whole.
    const Case cases[] = {
        {"missing key", replace(proposal_with("1"), R"(,"totalBytes":1)", ""),
         "missing field `totalBytes`"},
        {"duplicate key",
         proposal_with("1",
                       replace(PREVIEW, R"("sizeBytes":10,)", R"("sizeBytes":10,"sizeBytes":10,)")),
         "duplicate field `sizeBytes`"},
        {"upper-case variant",
         proposal_with("1", replace(PREVIEW, R"("history_old")", R"("HISTORY_OLD")")),
         "unknown variant `HISTORY_OLD`, expected one of `safe_zero_loss`, `history_old`, "
         "`caution_backup`, `protected_active`"},
        {"unknown variant in object form",
         proposal_with("1", replace(PREVIEW, R"("history_old")", R"({"old":null})")),
         "unknown variant `old`"},
        {"enum object form with a value",
         proposal_with("1", replace(PREVIEW, R"("history_old")", R"({"history_old":1})")),
         "invalid type: integer `1`"},
        {"enum of another type", proposal_with("1", replace(PREVIEW, R"("history_old")", "3")),
         "invalid type: integer `3`, expected enum RiskLevel"},
        {"array form too short", R"(["p",1,"delete",[],[],5])",
         "invalid length 6, expected struct CleanupProposal with 7 elements"},
        {"array form too long", R"(["p",1,"delete",[],[],5,true,"extra"])", "trailing characters"},
        {"signed integer out of range",
         replace(proposal_with("1"), "1700000000", "9223372036854775808"),
         "integer `9223372036854775808` out of range, expected i64"},
        {"integer beyond 64 bits", proposal_with("18446744073709551616"),
         "integer `18446744073709551616` out of range, expected u64"},
        {"fraction for an integer", proposal_with("1.5"),
         "invalid type: floating point `1.5`, expected u64"},
        {"exponent for an integer", proposal_with("1e3"),
         "invalid type: floating point `1e3`, expected u64"},
        {"negative for unsigned", proposal_with("-1"), "invalid value: integer `-1`, expected u64"},
        {"null in a text field", replace(proposal_with("1"), R"("delete")", "null"),
         "invalid type: null, expected a string"},
        {"string for a boolean", replace(proposal_with("1"), "false}", R"("no"})"),
         "invalid type: string \"no\", expected a boolean"},
        {"not a record", R"("proposal")",
         "invalid type: string \"proposal\", expected struct CleanupProposal"},
        {"byte order mark", "\xEF\xBB\xBF" + proposal_with("1"), "expected value"},
        {"trailing input", proposal_with("1") + " {}", "trailing characters"},
        {"NUL after the value", proposal_with("1") + std::string("\0{}", 3), "trailing characters"},
        {"empty input", "", "syntax error"},
    };
    for (const Case& c : cases) {
        // Each input must be refused. The message must start with the expected cause and, even for
        // empty input, end with a position.
        const auto result = deserialize_cleanup_proposal(c.input);
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_TRUE(result.error().starts_with(c.message_start))
            << c.what << ": " << result.error();
        EXPECT_TRUE(ends_with_position(result.error())) << c.what << ": " << result.error();
    }
}

// Lines and columns count from 1, and the column is the last character of the offending number. In
// `  "createdAtEpoch": 1.5`, two blanks, 16 quoted characters, the colon and a blank bring the
// final '5' to column 23.
TEST(JsonReader, PositionPointsAtTheLineOfTheFault) {
    const auto result =
        deserialize_cleanup_proposal("{\n  \"proposalId\": \"p\",\n  \"createdAtEpoch\": 1.5\n}");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().ends_with(" at line 3 column 23")) << result.error();
    const auto negative = deserialize_cleanup_proposal("[\"p\",\n-5,\"a\",[],[],\n-1,true]");
    ASSERT_FALSE(negative.has_value());
    EXPECT_TRUE(negative.error().ends_with(" at line 3 column 2")) << negative.error();
}

// The limit counts nested containers: 128 brackets are accepted, and the 129th is refused with a
// message that has no position text.
TEST(JsonReader, NestingDeeperThan128LevelsIsRefused) {
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_TRUE(parse_json_document(nested(128)).has_value());
    const auto deep = parse_json_document(nested(129));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

// Unlike records, the generic tree allows a repeated key and keeps the last value, so "b" ends up
// as 0. Blanks around the document are allowed.
TEST(JsonReader, GenericValueFollowsTheSameRules) {
    const auto value =
        parse_json_value(R"( {"b":[1,-2,18446744073709551616,2.5,"x",true,null],"a":{},"b":0} )");
    ASSERT_TRUE(value.has_value()) << value.error().text();
    EXPECT_EQ(write_json_compact(*value), R"({"a":{},"b":0})");  // the last of a repeated key
    const auto list = parse_json_value(R"([1,-2,18446744073709551616,2.5,"x",true,null])");
    ASSERT_TRUE(list.has_value());
    // Non-negative integers become unsigned nodes and negative ones signed. 2^64, which does not
    // fit either type, becomes a float and is written back as 1.8446744073709552e+19.
    EXPECT_TRUE((*list)[0].is_number_unsigned());
    EXPECT_TRUE((*list)[1].is_number_integer());
    EXPECT_TRUE((*list)[2].is_number_float());
    EXPECT_EQ(write_json_compact(*list), R"([1,-2,1.8446744073709552e+19,2.5,"x",true,null])");
    // "-0" is written with a sign: its node keeps the sign's text and its value is signed.
    const auto minus_zero = parse_json_document("-0");
    ASSERT_TRUE(minus_zero.has_value());
    EXPECT_EQ(minus_zero->text, "-0");
    // read_u64 takes "-0" as 0 even though "-1" is refused for an unsigned field.
    EXPECT_EQ(*read_u64(*minus_zero), 0u);
    const auto minus_zero_value = parse_json_value("-0");
    ASSERT_TRUE(minus_zero_value.has_value());
    EXPECT_TRUE(minus_zero_value->is_number_integer());
    EXPECT_FALSE(minus_zero_value->is_number_unsigned());

    // The refused texts are a byte order mark, a NUL after the value, a second value, 129 levels
    // of nesting, empty text and an unclosed object.
    const std::string refused[] = {"\xEF\xBB\xBF{}",
                                   std::string("{}\0", 3),
                                   "{} []",
                                   std::string(129, '[') + std::string(129, ']'),
                                   "",
                                   "{"};
    for (const std::string& text : refused)
        EXPECT_FALSE(parse_json_value(text).has_value()) << text;
    const auto nul = parse_json_value(std::string("[1]\n \0", 6));
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().text(), "trailing characters at line 2 column 2");
}

// Integers above the u64 range or below the i64 range become big_integer nodes rather than floats,
// so they can still be reported as out of range. "1.0" is floating because of its fraction.
TEST(JsonReader, BigIntegersStayApartFromFloats) {
    const auto big = parse_json_document(
        "[18446744073709551615, 18446744073709551616, -9223372036854775809, 1.0]");
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->elements[0].kind, JsonNode::Kind::unsigned_integer);
    EXPECT_EQ(big->elements[1].kind, JsonNode::Kind::big_integer);
    EXPECT_EQ(big->elements[2].kind, JsonNode::Kind::big_integer);
    EXPECT_EQ(big->elements[3].kind, JsonNode::Kind::floating);
    // A float field still takes any number.
    EXPECT_DOUBLE_EQ(*read_f64(big->elements[1]), 18446744073709551616.0);
    EXPECT_FALSE(read_u64(big->elements[1]).has_value());
}

// An enumeration is read from its name as a string, or from an object whose single key is the name
// and whose value is null. An object with two such keys is refused.
TEST(JsonReader, EnumerationReadsFromNameOrOneMemberNullObject) {
    for (const char* text : {R"("caution_backup")", R"({"caution_backup": null})"}) {
        const auto node = parse_json_document(text);
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ(read_risk_level(*node), RiskLevel::caution_backup) << text;
    }
    const auto two = parse_json_document(R"({"caution_backup": null, "history_old": null})");
    EXPECT_FALSE(read_risk_level(*two).has_value());
}

TEST(JsonReader, DeleteModeFromParsedValueHasNoPosition) {
    // delete_mode_from_value reads an already parsed nlohmann::json, so its messages end without a
    // position. Names are case-sensitive, and with two variants the message reads "expected `x` or
    // `y`".
    EXPECT_EQ(delete_mode_from_value(nlohmann::json::parse(R"({"recycle_bin": null})")),
              DeleteMode::recycle_bin);
    EXPECT_EQ(delete_mode_from_value("permanent"), DeleteMode::permanent);
    EXPECT_EQ(delete_mode_from_value("Permanent").error(),
              "unknown variant `Permanent`, expected `recycle_bin` or `permanent`");
    EXPECT_EQ(delete_mode_from_value(5).error(),
              "invalid type: integer `5`, expected enum DeleteMode");
}

TEST(JsonReader, DefaultedFieldsAndShortArraysKeepDefaults) {
    static constexpr std::string_view FIELDS[] = {"a", "b", "c"};
    const auto node = parse_json_document("[7]");
    // With ArrayLength::at_most, an array may be shorter than the field list. defaulted() then
    // leaves each missing field's variable at the value it held before, so b stays 2 and c stays
    // 3.
    auto fields = RecordFields::open(*node, "Three", FIELDS, ArrayLength::at_most);
    ASSERT_TRUE(fields.has_value());
    std::uint64_t a = 1, b = 2, c = 3;
    fields->defaulted(0, a, read_u64);
    fields->defaulted(1, b, read_u64);
    fields->defaulted(2, c, read_u64);
    EXPECT_FALSE(fields->failed());
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);
    // Without at_most the array length must match exactly, so a one-element array for three fields
    // is refused.
    EXPECT_FALSE(RecordFields::open(*node, "Three", FIELDS).has_value());
}

}  // namespace
}  // namespace kestrom
