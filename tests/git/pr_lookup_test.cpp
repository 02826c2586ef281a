/*
 * Checks the gh-backed pull-request lookup by putting a fake gh script on the test PATH that logs
 * its arguments and replays a recorded answer and exit status. Each test builds a TempHome first
 * and a FakeGh on it, sets the answer, calls the lookup, then compares the result and the logged
 * argument lines. The tests cover login detection, the three listings and their exact gh
 * arguments, the slug and commit-id checks that run before any gh call, and the choice of a pull
 * request for a worktree.
 */
#include "git/pr_lookup.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// Forty lowercase hex digits, so is_safe_commit_id accepts it and the commit lookup puts it into
// its REST path unchanged.
const std::string SHA = "0123456789abcdef0123456789abcdef01234567";
// The --json field list both `gh pr list` calls must pass, in the order of the GhPr members.
const std::string FIELDS = "number,state,title,url,headRefName,headRefOid";

// A fake gh on PATH: logs each argument on a line of its own (then "--"), prints the recorded
// answer and exits with the recorded status.
class FakeGh {
  public:
    // All three files live in the home root, so each test's FakeGh starts with its own log, answer
    // and status.
    explicit FakeGh(TempHome& home)
        : log_(home.root() / "gh.log"),
          answer_(home.root() / "gh.answer"),
          status_(home.root() / "gh.status") {
        // The script appends one line per argument and then "--" to the log, prints the answer
        // file and exits with the number read from the status file.
        home.fake_program("gh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " +
                                    log_.string() + "\necho -- >> " + log_.string() + "\ncat " +
                                    answer_.string() + "\nexit $(cat " + status_.string() + ")\n");
        // Writes both files before any test sets an answer, so the first run already has an answer
        // to print and a status to exit with.
        answer("", 0);
    }
    // Overwrites both files and takes effect on the next gh run; the log is left as it is.
    void answer(const std::string& out, int status) {
        write(answer_, out);
        write(status_, std::to_string(status));
    }
    // Holds every run since the last clear(), so a test that calls gh twice clears between the
    // calls.
    std::string log() const { return testing::read_file(log_); }
    // The log file is created by the first append, so its absence means the script never ran.
    bool started() const { return fs::exists(log_); }
    void clear() { fs::remove(log_); }

  private:
    static void write(const fs::path& p, const std::string& s) {
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(s.data(), 1, s.size(), f);
        std::fclose(f);
    }
    fs::path log_, answer_, status_;
};

// Builds the log text of one gh run: {"api", "user"} gives "api\nuser\n--\n".
std::string lines(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += a + "\n";
    return out + "--\n";
}

// The login comes from `gh api user --jq .login`, and the line feed gh prints after it is dropped.
TEST(PrLookup, DetectGhTakesTheLoginWithoutItsLineFeed) {
    TempHome home;
    FakeGh gh(home);
    gh.answer("octocat\n", 0);
    GhStatus s = detect_gh(true);
    EXPECT_TRUE(s.available);
    EXPECT_EQ(s.login, "octocat");
    EXPECT_TRUE(s.repoPrs.empty());
    EXPECT_TRUE(s.lookupCache.empty());
    EXPECT_EQ(gh.log(), lines({"api", "user", "--jq", ".login"}));
}

// A non-zero exit counts as a failure even when gh printed a login, and an answer of only a space
// and a line feed counts as an empty login.
TEST(PrLookup, DetectGhIsUnavailableOnFailureOrEmptyLogin) {
    TempHome home;
    {
        FakeGh gh(home);
        gh.answer("octocat\n", 1);  // not logged in, no network...
        GhStatus failed = detect_gh(true);
        EXPECT_FALSE(failed.available);
        EXPECT_EQ(failed.login, std::nullopt);

        gh.answer(" \n", 0);
        GhStatus empty = detect_gh(true);
        EXPECT_FALSE(empty.available);
        EXPECT_EQ(empty.login, std::nullopt);
    }
    // Removing the script from the bin folder leaves no gh to find.
    fs::remove(home.bin() / "gh");
    EXPECT_FALSE(detect_gh(true).available);  // not installed
}

// With the integration off, detect_gh returns unavailable without running gh: the log file never
// appears.
TEST(PrLookup, IntegrationOffStartsNoProcess) {
    TempHome home;
    FakeGh gh(home);
    gh.answer("octocat\n", 0);
    GhStatus s = detect_gh(false);
    EXPECT_FALSE(s.available);
    EXPECT_EQ(s.login, std::nullopt);
    EXPECT_FALSE(gh.started());
}

// The answer lists #7 before #3 and the result keeps that order. The repo listing passes its limit
// as text (150 gives "150"), while the branch listing always passes 10 together with --head.
TEST(PrLookup, ListingsPassTheirExactArgumentsAndKeepTheAnswerOrder) {
    TempHome home;
    FakeGh gh(home);
    gh.answer(
        R"([{"number":7,"state":"OPEN","title":"B","url":"u7","headRefName":"feature/x","headRefOid":"aa"},
                  {"number":3,"state":"MERGED","title":"A","url":"u3","headRefName":"old","headRefOid":"bb"}])",
        0);

    std::vector<GhPr> repo = list_repo_prs("acme/tool", 150);
    ASSERT_EQ(repo.size(), 2u);
    EXPECT_EQ(repo[0].number, 7u);
    EXPECT_EQ(repo[1].headRefName, "old");
    EXPECT_EQ(gh.log(), lines({"pr", "list", "--repo", "acme/tool", "--state", "all", "--limit",
                               "150", "--json", FIELDS}));

    gh.clear();
    // The answer holds two pull requests on different branches and both come back, so
    // list_branch_prs relies on gh's --head and does no filtering of its own.
    EXPECT_EQ(list_branch_prs("acme/tool", "feature/x").size(), 2u);
    EXPECT_EQ(gh.log(), lines({"pr", "list", "--repo", "acme/tool", "--head", "feature/x",
                               "--state", "all", "--limit", "10", "--json", FIELDS}));

    gh.clear();
    gh.answer("[]", 0);
    EXPECT_TRUE(list_commit_prs("acme/tool", SHA).empty());
    EXPECT_EQ(gh.log(), lines({"api", "-H", "Accept: application/vnd.github+json",
                               "repos/acme/tool/commits/" + SHA + "/pulls"}));
}

// Every case here ends in an empty list: a non-zero status, an object instead of an array, text
// after the array, empty output, an empty array, and a negative number.
TEST(PrLookup, ListingsAreEmptyOnFailureOrAnAnswerThatIsNotOneArray) {
    TempHome home;
    FakeGh gh(home);
    const std::string valid =
        R"([{"number":1,"state":"OPEN","title":"t","url":"u","headRefName":"b","headRefOid":"c"}])";
    struct Case {
        std::string out;
        int status;
    } cases[] = {
        {valid, 1},
        {R"({"message":"Not Found"})", 0},
        {valid + " trailing", 0},
        {"", 0},
        {"[]", 0},
        {R"([{"number":-1,"state":"OPEN","title":"t","url":"u","headRefName":"b","headRefOid":"c"}])",
         0},
    };
    for (const Case& c : cases) {
        gh.answer(c.out, c.status);
        EXPECT_TRUE(list_repo_prs("acme/tool", 150).empty()) << c.out;
        EXPECT_TRUE(list_branch_prs("acme/tool", "b").empty()) << c.out;
    }
    // The same valid answer with status 0 gives one entry, so the empty lists above come from the
    // answers and not from the fake.
    gh.answer(valid, 0);
    EXPECT_EQ(list_repo_prs("acme/tool", 150).size(), 1u);
}

// The REST answer is mapped to GhPr: html_url becomes url, the state is upper-cased, and a closed
// entry with a non-null merged_at becomes MERGED. #6 is dropped because its head commit differs.
// #5 is kept although its commit is upper-case, because the comparison ignores case, and
// headRefOid keeps the case of the answer.
TEST(PrLookup, CommitLookupKeepsOnlyPullRequestsHeadedAtTheCommit) {
    TempHome home;
    FakeGh gh(home);
    std::string upper = SHA;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    gh.answer(R"([
        {"number":5,"state":"closed","title":"Merged","html_url":"https://x/5","merged_at":"2024-01-01T00:00:00Z",
         "user":{"login":"a"},"head":{"ref":"feat","sha":")" +
                  upper + R"(","repo":{}}},
        {"number":6,"state":"open","title":"Later head","html_url":"https://x/6","merged_at":null,
         "head":{"ref":"feat2","sha":"ffffffffffffffffffffffffffffffffffffffff"}},
        {"number":8,"state":"open","title":"Open","html_url":"https://x/8","merged_at":null,
         "head":{"ref":"feat3","sha":")" +
                  SHA + R"("}}])",
              0);
    std::vector<GhPr> prs = list_commit_prs("acme/tool", SHA);
    ASSERT_EQ(prs.size(), 2u);
    EXPECT_EQ(prs[0].number, 5u);
    EXPECT_EQ(prs[0].state, "MERGED");
    EXPECT_EQ(prs[0].url, "https://x/5");
    EXPECT_EQ(prs[0].headRefName, "feat");
    EXPECT_EQ(prs[0].headRefOid, upper);
    EXPECT_EQ(prs[1].number, 8u);
    EXPECT_EQ(prs[1].state, "OPEN");
    EXPECT_EQ(prs[1].title, "Open");
}

// A slug must be exactly owner/repo, with each part made of ASCII letters, digits, '.', '_' or
// '-'. A part that starts with '-', and the parts "." and "..", are rejected. A commit id must be
// 7 to 64 hex digits in either case, so "abcdef" (six digits) and "HEAD~1234" fail.
TEST(PrLookup, SlugAndCommitIdMustBePlainBeforeAnyGhCall) {
    struct SlugCase {
        const char* slug;
        bool safe;
    } slugs[] = {
        {"acme/tool", true},
        {"a.b/c_d-e", true},
        {"Acme9/tool.git", true},
        {"acme/", false},
        {"/tool", false},
        {"acme", false},
        {"acme/tool/x", false},
        {"-x/tool", false},
        {"acme/-x", false},
        {"./tool", false},
        {"acme/..", false},
        {"ac me/tool", false},
        {"acme/tool?x=1", false},
        {"acme/tool#f", false},
        {"acme%2F/x", false},
        {"", false},
        {"..", false},
        {"acme/to\nol", false},
        {"acme/t\xC3\xA9", false},
    };
    for (const SlugCase& c : slugs) EXPECT_EQ(is_safe_slug(c.slug), c.safe) << c.slug;

    struct ShaCase {
        std::string sha;
        bool safe;
    } shas[] = {
        {"abcdef0", true},
        {SHA, true},
        {std::string(64, 'A'), true},
        {"abcdef", false},
        {std::string(65, 'a'), false},
        {"abcdefg", false},
        {"abc/def0", false},
        {"", false},
        {"HEAD~1234", false},
    };
    for (const ShaCase& c : shas) EXPECT_EQ(is_safe_commit_id(c.sha), c.safe) << c.sha;

    // An unsafe slug or commit id makes each listing return empty before gh is started.
    TempHome home;
    FakeGh gh(home);
    gh.answer("[]", 0);
    EXPECT_TRUE(list_commit_prs("../../user", SHA).empty());
    EXPECT_TRUE(list_commit_prs("acme/tool", "abc/../x").empty());
    EXPECT_TRUE(list_repo_prs("acme/", 150).empty());
    EXPECT_TRUE(list_branch_prs("-R/x", "main").empty());
    EXPECT_FALSE(gh.started());
}

// Builds a GhPr whose title is "t" and whose url is "u"; only number, state, branch and head
// commit matter to the picking rules.
GhPr pr(uint64_t number, const std::string& state, const std::string& branch,
        const std::string& oid) {
    return GhPr{number, state, "t", "u", branch, oid};
}

// A pull request matches when its branch equals the given branch exactly, or its head commit
// equals the given commit ignoring case (a prefix is not enough). Among the matches the first open
// one wins, then the first merged one, then the first match, and state is compared ignoring case.
// In "matched by head commit after rename", "feature" matches nothing and abc1234 matches #9.
TEST(PrLookup, PickPrPrefersOpenThenMergedThenFirstMatch) {
    using Opt = std::optional<std::string>;
    struct Case {
        const char* what;
        std::vector<GhPr> prs;
        Opt branch, sha;
        std::optional<uint64_t> picked;
    } cases[] = {
        {"empty list", {}, "b", "abc", std::nullopt},
        {"open after merged", {pr(1, "MERGED", "b", ""), pr(2, "OPEN", "b", "")}, "b", {}, 2},
        {"two open", {pr(1, "open", "b", ""), pr(2, "OPEN", "b", "")}, "b", {}, 1},
        {"merged before closed", {pr(1, "CLOSED", "b", ""), pr(2, "Merged", "b", "")}, "b", {}, 2},
        {"only closed", {pr(4, "CLOSED", "b", "")}, "b", {}, 4},
        {"branch differs in case", {pr(1, "OPEN", "Feature", "")}, "feature", {}, std::nullopt},
        {"commit differs in case", {pr(3, "OPEN", "x", "ABCDEF1")}, {}, "abcdef1", 3},
        {"commit prefix only", {pr(3, "OPEN", "x", "abcdef12")}, {}, "abcdef1", std::nullopt},
        {"matched by head commit after rename",
         {pr(1, "OPEN", "other", "zz"), pr(9, "MERGED", "renamed", "abc1234")},
         "feature",
         "abc1234",
         9},
        {"nothing given", {pr(1, "OPEN", "b", "abc")}, {}, {}, std::nullopt},
        {"non-matching open ignored",
         {pr(1, "OPEN", "x", ""), pr(2, "CLOSED", "b", "")},
         "b",
         {},
         2},
    };
    for (Case& c : cases) {
        std::optional<GhPr> got = pick_pr(c.prs, c.branch, c.sha);
        ASSERT_EQ(got.has_value(), c.picked.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->number, *c.picked) << c.what;
        }
    }

    // Keeps every match in input order: #1 by branch, #2 by its upper-case commit, while #3
    // matches neither.
    std::vector<GhPr> kept = filter_prs_for_worktree(
        {pr(1, "OPEN", "b", ""), pr(2, "OPEN", "x", "ABC1234"), pr(3, "OPEN", "y", "")}, "b",
        "abc1234");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].number, 1u);
    EXPECT_EQ(kept[1].number, 2u);
}

}  // namespace
}  // namespace kestrom
