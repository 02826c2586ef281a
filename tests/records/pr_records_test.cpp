/*
 * Tests the readers for pull-request lists in two shapes: the short records of the gh command and
 * the REST commit-to-PR records with a nested head. Either reader returns a complete list or a
 * single error, never a partial list. Entries may be objects with unknown keys or arrays in field
 * order. The REST merged_at field may be missing or null.
 */
#include "records/pr_records.hpp"

#include <gtest/gtest.h>

namespace kestrom {
namespace {

// One complete record in the gh form, reused as the valid entry beside broken ones.
const char* const PR1 = R"({"number":12,"state":"MERGED","title":"Fix","url":"https://g/p/12",)"
                        R"("headRefName":"fix","headRefOid":"abc"})";

// `merged_at_member` is pasted raw, including its trailing comma, or left empty to leave the key
// out. `head` is raw text, so it can be an object or an array.
std::string rest_pr(const std::string& merged_at_member, const std::string& head) {
    return R"({"url":"api","number":7,"state":"closed","title":"T","html_url":"https://g/p/7",)" +
           merged_at_member + R"("head":)" + head + R"(,"labels":[{"name":"x"}]})";
}

TEST(GhPrReader, ReadsListsInOrderAndSkipsUnknownKeys) {
    EXPECT_TRUE(read_gh_pr_list("[]")->empty());
    // The list is surrounded by blanks, \r, \n and \t. Its second entry uses the array form
    // (number, state, title, url, headRefName, headRefOid), and its third has the keys in another
    // order plus a "labels" key that is skipped.
    const auto list = read_gh_pr_list(
        std::string(" \n[") + PR1 +
        R"(,[13,"OPEN","Two","u","b","d"],{"labels":[{"id":1}],"number":14,"state":"OPEN",)"
        R"("title":"","url":"","headRefName":"","headRefOid":""}])"
        "\r\n\t");
    ASSERT_TRUE(list.has_value()) << list.error();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].number, 12u);
    EXPECT_EQ((*list)[0].headRefOid, "abc");
    EXPECT_EQ((*list)[1].title, "Two");
    EXPECT_EQ((*list)[2].number, 14u);
}

TEST(GhPrReader, AnyFaultFailsTheWholeAnswer) {
    const std::string incomplete =
        R"({"number":13,"state":"OPEN","title":"t","url":"u","headRefName":"b"})";
    // Each answer is refused for its own reason: empty text, an object instead of a list, one
    // incomplete entry among good ones, trailing text, a negative, float or quoted number, a null
    // string, a duplicate key, or a key that differs only in case.
    const std::string bad_answers[] = {
        "",
        R"({"message":"Not Found"})",
        std::string("[") + PR1 + "," + incomplete + "]",
        std::string("[") + PR1 + "] []",
        std::string("[") + PR1 + "]x",
        R"([{"number":-1,"state":"","title":"","url":"","headRefName":"","headRefOid":""}])",
        R"([{"number":1.0,"state":"","title":"","url":"","headRefName":"","headRefOid":""}])",
        R"([{"number":"1","state":"","title":"","url":"","headRefName":"","headRefOid":""}])",
        R"([{"number":1,"state":null,"title":"","url":"","headRefName":"","headRefOid":""}])",
        R"([{"number":1,"number":1,"state":"","title":"","url":"","headRefName":"","headRefOid":""}])",
        R"([{"Number":1,"state":"","title":"","url":"","headRefName":"","headRefOid":""}])",
    };
    for (const std::string& answer : bad_answers) {
        EXPECT_FALSE(read_gh_pr_list(answer).has_value()) << answer;
    }
    const auto missing = read_gh_pr_list(std::string("[") + PR1 + "," + incomplete + "]");
    // The error names the first field the incomplete entry lacks.
    EXPECT_TRUE(missing.error().starts_with("missing field `headRefOid`")) << missing.error();
}

TEST(RestCommitPrReader, MergedAtMissingOrNullIsAbsent) {
    // The first head carries an extra "repo" key that is ignored, and the third head is in the
    // array form [ref, sha].
    const auto list = read_rest_commit_pr_list(
        "[" + rest_pr(R"("merged_at":null,)", R"({"ref":"f","sha":"1","repo":{}})") + "," +
        rest_pr("", R"({"ref":"g","sha":"2"})") + "," +
        rest_pr(R"("merged_at":"2024-01-01T00:00:00Z",)", R"(["h","3"])") + "]");
    ASSERT_TRUE(list.has_value()) << list.error();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_FALSE((*list)[0].merged_at.has_value());
    EXPECT_FALSE((*list)[1].merged_at.has_value());
    EXPECT_EQ((*list)[2].merged_at, "2024-01-01T00:00:00Z");
    EXPECT_EQ((*list)[0].html_url, "https://g/p/7");
    EXPECT_EQ((*list)[2].head.ref, "h");
    EXPECT_EQ((*list)[2].head.sha, "3");
}

// The nested head is checked as strictly as the outer record, so a missing sha refuses the whole
// list.
TEST(RestCommitPrReader, HeadWithoutShaFailsTheList) {
    const auto list = read_rest_commit_pr_list("[" + rest_pr("", R"({"ref":"f"})") + "]");
    ASSERT_FALSE(list.has_value());
    EXPECT_TRUE(list.error().starts_with("missing field `sha`")) << list.error();
}

}  // namespace
}  // namespace kestrom
