/*
 * Exercises the MCP tool layer two ways: in-process through call_mcp_tool, with FakeServices
 * supplying a fixed scan report, settings and a notification recorder, and end to end by running
 * the kestrom binary with --mcp and feeding it JSON-RPC request lines. The in-process tests pin
 * down argument rules (limits, filters, ids, modes) and check that refusals come before any
 * settings load. They also check that a proposal is written by propose and then consumed by
 * execute, so execute can only name an id that propose returned. End-to-end helpers parse every
 * stdout line as JSON, so any stray output fails a test.
 */
#include "agent_bridge/mcp/mcp_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "agent_bridge/summary.hpp"
#include "records/json_reader.hpp"
#include "records/settings.hpp"
#include "support/cleanup_fixture.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CleanupHome;
using testing::entry_exists;
using testing::Files;
using testing::files_under;
using testing::git;
using testing::read_file;
using testing::run_kestrom;
using testing::TempHome;
using testing::TrashHome;

// Arguments as the server hands them over: parsed from request text by the request reader, so
// digits-only numbers are unsigned and "5.0", "-1" or "-0" are not.
json args(const char* text) {
    // A text that does not parse records a test failure and yields a null value.
    auto parsed = parse_json_value(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : json();
}

// Every item is a 100-byte cache entry marked auto-selectable, so preset selection includes it
// unless a test clears safeToAutoSelect.
ScanItem make_item(std::string id, AppId app, RiskLevel risk, std::string name, std::string path) {
    ScanItem item;
    item.id = std::move(id);
    item.app = app;
    item.appLabel = std::string(app_label(app));
    item.category = ItemCategory::cache;
    item.sessionState = SessionState::safe_cache;
    item.riskLevel = risk;
    item.name = std::move(name);
    item.path = std::move(path);
    item.sizeBytes = 100;
    item.safeToAutoSelect = true;
    return item;
}

// Services over a fixed report; records how often settings were loaded and notifications sent.
struct FakeServices {
    ScanReport report;
    AppSettings settings;
    int loads = 0;
    std::vector<std::pair<std::string, std::string>> notifications;

    // The lambdas capture this, so the FakeServices must outlive every McpToolServices it hands
    // out. Each scan call returns a copy of report whatever settings it is given, and
    // load_settings counts its calls in loads.
    McpToolServices services() {
        return McpToolServices{
            .load_settings =
                [this] {
                    ++loads;
                    return settings;
                },
            .scan = [this](const AppSettings&) { return report; },
            .notify = [this](const std::string& title,
                             const std::string& body) { notifications.emplace_back(title, body); },
        };
    }
};

// Collects the id of each entry in the answer's items array, in order; at() throws if a key is
// absent, which fails the test.
std::vector<std::string> ids_of(const json& listed) {
    std::vector<std::string> ids;
    for (const json& item : listed.at("items")) ids.push_back(item.at("id").get<std::string>());
    return ids;
}

// Every case runs against the real services and must fail before they load settings. Tool names
// match exactly, including case, and an empty name still yields the prefix. inspect needs a string
// path inside an object. execute accepts only the boolean true for user_confirmed and checks it
// before proposal_id.
TEST(McpTools, RefusalsAnswerBeforeLoadingSettingsOrScanning) {
    TempHome home;
    struct Case {
        const char* name;
        const char* arguments;
        const char* message;
    };
    const char* not_confirmed =
        "Permission required: user_confirmed must be true after asking the user for approval.";
    const char* permanent =
        "Permanent deletion is disabled in MCP mode for safety. Use mode: 'recycle_bin'.";
    // Mode checks come after proposal_id, as the permanent case without an id shows. Any mode
    // string other than exactly recycle_bin, even Recycle_Bin, gets the permanent-deletion
    // message.
    const Case cases[] = {
        {"", "{}", "Unknown tool: "},
        {"Kestrom_Summary", "{}", "Unknown tool: Kestrom_Summary"},
        {"kestrom_inspect_item", "{}", "Missing required argument: path"},
        {"kestrom_inspect_item", R"({"path": 42})", "Missing required argument: path"},
        {"kestrom_inspect_item", R"("/tmp")", "Missing required argument: path"},
        {"kestrom_execute_cleanup", R"({"proposal_id": "p"})", not_confirmed},
        {"kestrom_execute_cleanup", R"({"user_confirmed": "true", "proposal_id": "p"})",
         not_confirmed},
        {"kestrom_execute_cleanup", R"({"user_confirmed": 1, "proposal_id": "p"})", not_confirmed},
        {"kestrom_execute_cleanup", R"({"user_confirmed": false, "proposal_id": "p"})",
         not_confirmed},
        {"kestrom_execute_cleanup", R"({"user_confirmed": true, "mode": "permanent"})",
         "Missing required argument: proposal_id"},
        {"kestrom_execute_cleanup", R"({"user_confirmed": true, "proposal_id": 7})",
         "Missing required argument: proposal_id"},
        {"kestrom_execute_cleanup",
         R"({"user_confirmed": true, "proposal_id": "p", "mode": "permanent"})", permanent},
        {"kestrom_execute_cleanup",
         R"({"user_confirmed": true, "proposal_id": "p", "mode": "Recycle_Bin"})", permanent},
    };
    for (const Case& c : cases) {
        // The real services: loading the settings would create the file in the fresh home.
        McpToolOutcome outcome = call_mcp_tool(c.name, args(c.arguments));
        ASSERT_FALSE(outcome.has_value()) << c.name << " " << c.arguments;
        EXPECT_EQ(outcome.error(), c.message) << c.name << " " << c.arguments;
        // No settings file in the fresh home shows the refusal came before load_settings ran.
        EXPECT_FALSE(fs::exists(settings_file_path())) << c.name << " " << c.arguments;
    }
    // The check above means something only if loading does create the file.
    (void)load_settings();
    EXPECT_TRUE(fs::exists(settings_file_path()));
}

// With 40 items, only an unsigned JSON number is used as the limit, and it is capped at the item
// count: 100 and the largest 64-bit value both give 40, and 0 gives none. One past that maximum,
// 5.0, 1e1, -1, -0, a string, or non-object arguments all fall back to 30.
TEST(McpTools, ListLimitDefaultsTo30UnlessDigitsOnlyAndInRange) {
    FakeServices fake;
    for (int i = 0; i < 40; ++i) {
        fake.report.items.push_back(make_item("i" + std::to_string(i), AppId::claude,
                                              RiskLevel::safe_zero_loss, "n", "/p"));
    }
    const std::pair<const char*, size_t> cases[] = {
        {"{}", 30},
        {R"({"limit": 0})", 0},
        {R"({"limit": 3})", 3},
        {R"({"limit": 100})", 40},
        {R"({"limit": 18446744073709551615})", 40},
        {R"({"limit": 18446744073709551616})", 30},
        {R"({"limit": 5.0})", 30},
        {R"({"limit": -1})", 30},
        {R"({"limit": -0})", 30},
        {R"({"limit": 1e1})", 30},
        {R"({"limit": "5"})", 30},
        {R"([5])", 30},
    };
    for (const auto& [arguments, expected] : cases) {
        McpToolOutcome outcome =
            call_mcp_tool("kestrom_list_items", args(arguments), fake.services());
        ASSERT_TRUE(outcome.has_value()) << arguments;
        std::vector<std::string> ids = ids_of(*outcome);
        ASSERT_EQ(ids.size(), expected) << arguments;
        // count is the number of items returned after the limit, not the report's total.
        EXPECT_EQ(outcome->at("count"), expected) << arguments;
        // Items keep report order, so a limit of n yields i0 through i(n-1).
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], "i" + std::to_string(i));
    }
}

// app is compared case-insensitively with the whole label or the enum name, so 'codex' or a
// leading space matches nothing, and a non-string app is ignored. risk_level likewise needs an
// exact name, ignoring case.
TEST(McpTools, ListFiltersLowerCaseAndMatchTheirFields) {
    FakeServices fake;
    ScanItem claude =
        make_item("claude", AppId::claude, RiskLevel::safe_zero_loss, "Alpha", "/x/beta");
    ScanItem codex =
        make_item("codex", AppId::codex_chat_gpt, RiskLevel::history_old, "Codex Archive", "/c");
    ScanItem git = make_item("git", AppId::git_workspace, RiskLevel::caution_backup, "wt", "/g");
    git.branch = "Main";
    git.prTitle = "Fix Login";
    fake.report.items = {claude, codex, git};

    using Ids = std::vector<std::string>;
    // search is a case-insensitive substring over text that includes branch, PR title, name and
    // path joined by spaces. 'alpha /x' spans name Alpha and path /x/beta. Absent fields add no
    // 'null' text, an empty search matches everything, and filters combine so the limit applies
    // after them.
    const std::pair<const char*, Ids> cases[] = {
        {R"({"app": "CLAUDE"})", {"claude"}},
        {R"({"app": "Codex / ChatGPT"})", {"codex"}},
        {R"({"app": "codex_chat_gpt"})", {"codex"}},
        {R"({"app": "git / workspace"})", {"git"}},
        {R"({"app": "codex"})", {}},
        {R"({"app": " claude"})", {}},
        {R"({"app": 5})", {"claude", "codex", "git"}},
        {R"({"risk_level": "Safe_Zero_Loss"})", {"claude"}},
        {R"({"risk_level": "safe"})", {}},
        {R"({"search": "MAIN"})", {"git"}},
        {R"({"search": "login"})", {"git"}},
        {R"({"search": "alpha /x"})", {"claude"}},
        {R"({"search": "null"})", {}},
        {R"({"search": ""})", {"claude", "codex", "git"}},
        {R"({"app": "claude", "risk_level": "history_old"})", {}},
        {R"({"risk_level": "history_old", "search": "archive", "limit": 1})", {"codex"}},
    };
    for (const auto& [arguments, expected] : cases) {
        McpToolOutcome outcome =
            call_mcp_tool("kestrom_list_items", args(arguments), fake.services());
        ASSERT_TRUE(outcome.has_value()) << arguments;
        EXPECT_EQ(ids_of(*outcome), expected) << arguments;
    }

    // Items go out in their full value form, keys in byte order.
    McpToolOutcome all = call_mcp_tool("kestrom_list_items", json::object(), fake.services());
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->at("items").at(2), to_value(git));
    EXPECT_EQ(all->at("items").at(0).begin().key(), "activeReason");
}

// Non-object arguments are ignored. The saved total comes from exactly one load_settings call
// (12345 here) and is passed with the report to the mcp summary form.
TEST(McpTools, SummaryUsesTheMcpFormAndTheSavedTotal) {
    FakeServices fake;
    fake.settings.totalSavedBytes = 12345;
    fake.report.items = {make_item("a", AppId::hermes, RiskLevel::safe_zero_loss, "n", "/h")};
    McpToolOutcome outcome =
        call_mcp_tool("kestrom_summary", args(R"("ignored")"), fake.services());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, build_summary_value(fake.report, 12345, SummaryForm::mcp));
    EXPECT_EQ(fake.loads, 1);
}

// On success the answer is the guard's inspection value, here counting the folder's one file; on
// failure the error is the guard's message text.
TEST(McpTools, InspectAnswersTheGuardsResultOrItsMessage) {
    TempHome home;
    FakeServices fake;
    fs::path folder = home.write("work/cache/blob", "0123456789").parent_path();
    fake.report.items = {
        make_item("c", AppId::claude, RiskLevel::safe_zero_loss, "cache", folder.string())};

    json request{{"path", folder.string()}};
    McpToolOutcome inspected = call_mcp_tool("kestrom_inspect_item", request, fake.services());
    ASSERT_TRUE(inspected.has_value()) << inspected.error();
    EXPECT_EQ(inspected->at("totalFiles"), 1u);

    // A path under the home that was never created gets the guard's gone message.
    request["path"] = (home.home() / "gone").string();
    McpToolOutcome gone = call_mcp_tool("kestrom_inspect_item", request, fake.services());
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), "Path no longer exists on disk");
}

// Non-string entries in an item_ids array are skipped. An item_ids that is not an array falls back
// to preset selection, which leaves out b. A non-string action means delete. An empty array
// selects nothing and fails, and preset and action names are case-sensitive.
TEST(McpTools, ProposeTakesStringIdsPresetAndActionAsGiven) {
    TempHome home;
    FakeServices fake;
    ScanItem a = make_item("a", AppId::claude, RiskLevel::safe_zero_loss, "a", "/a");
    ScanItem b = make_item("b", AppId::claude, RiskLevel::safe_zero_loss, "b", "/b");
    b.safeToAutoSelect = false;  // eligible when named, not for the express preset
    ScanItem c = make_item("c", AppId::claude, RiskLevel::safe_zero_loss, "c", "/c");
    fake.report.items = {a, b, c};

    struct Case {
        const char* arguments;
        std::vector<std::string> ids;  // empty: the call fails with `error`
        const char* error;
    };
    const Case cases[] = {
        {R"({"item_ids": ["a", 7, "b"]})", {"a", "b"}, ""},
        {R"({"item_ids": "a,b"})", {"a", "c"}, ""},
        {R"({"item_ids": ["b"], "action": 5})", {"b"}, ""},
        {R"({"item_ids": []})", {}, "No eligible items matched the proposal criteria"},
        {R"({"preset": "EXPRESS"})",
         {},
         "Unknown preset 'EXPRESS'. Use 'express', 'recommended', or 'deep'."},
        {R"({"action": "Delete"})", {}, "Unknown action 'Delete'. Use 'delete' or 'diet'."},
    };
    for (const Case& c : cases) {
        McpToolOutcome outcome =
            call_mcp_tool("kestrom_propose_cleanup", args(c.arguments), fake.services());
        if (c.ids.empty()) {
            ASSERT_FALSE(outcome.has_value()) << c.arguments;
            EXPECT_EQ(outcome.error(), c.error) << c.arguments;
            continue;
        }
        ASSERT_TRUE(outcome.has_value()) << c.arguments << ": " << outcome.error();
        EXPECT_EQ(outcome->at("itemIds"), json(c.ids)) << c.arguments;
        EXPECT_EQ(outcome->at("action"), "delete") << c.arguments;
        std::string id = outcome->at("proposalId").get<std::string>();
        // Each successful proposal is saved as its id plus .json under proposals_dir, where a
        // later execute looks it up.
        EXPECT_TRUE(fs::exists(fs::path(proposals_dir()) / (id + ".json"))) << c.arguments;
    }
}

// Three folders in the home; the one named by `protected_index` (if any) is a protected root,
// which the removal engine refuses.
struct ExecuteFixture {
    TrashHome home;
    FakeServices fake;

    // Folder i holds one data file of 1024 × (i + 1) bytes and its item reports the same size, so
    // three folders give 1024, 2048 and 3072 bytes.
    explicit ExecuteFixture(const std::vector<std::string>& rels) {
        for (size_t i = 0; i < rels.size(); ++i) {
            fs::path dir =
                home.write(rels[i] + "/data", std::string(1024 * (i + 1), 'x')).parent_path();
            ScanItem item = make_item("item" + std::to_string(i), AppId::claude,
                                      RiskLevel::safe_zero_loss, rels[i], dir.string());
            item.sizeBytes = 1024 * (i + 1);
            fake.report.items.push_back(item);
        }
    }

    // Names exactly item0 to item2, so the fixture must be built with three folders. On failure
    // the test is marked failed and an empty id comes back.
    std::string propose() {
        McpToolOutcome p =
            call_mcp_tool("kestrom_propose_cleanup",
                          args(R"({"item_ids": ["item0", "item1", "item2"]})"), fake.services());
        EXPECT_TRUE(p.has_value()) << p.error();
        return p ? p->at("proposalId").get<std::string>() : "";
    }

    // mode is JSON text parsed in place; the default false is not a string, which execution treats
    // as the trash.
    McpToolOutcome execute(const std::string& id, const char* mode = R"(false)") {
        json arguments{{"proposal_id", id}, {"user_confirmed", true}, {"mode", json::parse(mode)}};
        return call_mcp_tool("kestrom_execute_cleanup", arguments, fake.services());
    }

    fs::path proposal_file(const std::string& id) {
        return fs::path(proposals_dir()) / (id + ".json");
    }
};

// '.codex' is refused by the removal engine, so only the other two folders go to the trash. One
// notification follows, rounding 1024 + 2048 = 3072 bytes (about 0.003 MB) to 0.0. The proposal
// file is removed even though one item failed.
TEST(McpTools, ExecuteWithSomeSuccessNotifiesOnceAndConsumesTheProposal) {
    ExecuteFixture f({"one", "two", ".codex"});
    std::string id = f.propose();

    McpToolOutcome run = f.execute(id);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->at("action"), "delete");
    EXPECT_EQ(run->at("result").at("succeeded"), 2u);
    EXPECT_EQ(run->at("result").at("failed"), 1u);
    EXPECT_FALSE(fs::exists(f.home.path("one")));
    EXPECT_TRUE(fs::exists(f.home.trash_files() / "one"));
    ASSERT_EQ(f.fake.notifications.size(), 1u);
    EXPECT_EQ(f.fake.notifications[0].first, "Kestrom — Agent Cleanup");
    EXPECT_EQ(f.fake.notifications[0].second, "Cleaned 2 item(s) (0.0 MB freed)");
    EXPECT_FALSE(fs::exists(f.proposal_file(id)));

    // A consumed proposal cannot run again whatever the mode, and no second notification is sent.
    McpToolOutcome again = f.execute(id, R"("recycle_bin")");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Proposal not found or already executed/expired");
    EXPECT_EQ(f.fake.notifications.size(), 1u);
}

// When no item succeeds the call fails, and its error text is the result pretty-printed with a
// two-space indent. Nothing is notified and the proposal file stays, so the same id can be
// executed again.
TEST(McpTools, ExecuteWhereEverythingFailsAnswersThePrettyResultSilently) {
    ExecuteFixture f({".claude", ".cursor", ".codex"});
    std::string id = f.propose();

    McpToolOutcome run = f.execute(id);
    ASSERT_FALSE(run.has_value());
    EXPECT_TRUE(run.error().starts_with("{\n  \"totalRequested\": 3,\n  \"succeeded\": 0,"))
        << run.error();
    EXPECT_TRUE(f.fake.notifications.empty());
    EXPECT_TRUE(fs::exists(f.proposal_file(id)));
    EXPECT_TRUE(fs::exists(f.home.path(".claude/data")));
}

// Megabytes are bytes / 1048576 rounded to one decimal with ties to even: 262144 is 0.25 → 0.2 and
// 786432 is 0.75 → 0.8, while 393216 is 0.375 → 0.4 and 1572864 is exactly 1.5.
TEST(McpTools, NotificationBodyRoundsMegabytesToOneDecimalTiesToEven) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0.0"},      {262144, "0.2"},  {393216, "0.4"},
        {786432, "0.8"}, {1572864, "1.5"}, {1048576ull * 1024, "1024.0"},
    };
    for (const auto& [bytes, mb] : cases) {
        ExecutionResult result;
        result.succeeded = 3;
        result.totalFreedBytes = bytes;
        EXPECT_EQ(cleanup_notification_body(result),
                  std::string("Cleaned 3 item(s) (") + mb + " MB freed)");
    }
}

// An exception thrown by a service, here scan, is caught by call_mcp_tool and becomes an error
// prefixed 'Internal error: ' followed by its what() text.
TEST(McpTools, ExceptionInsideAToolBecomesItsError) {
    McpToolServices services{
        .load_settings = [] { return AppSettings{}; },
        .scan = [](const AppSettings&) -> ScanReport { throw std::runtime_error("boom"); },
        .notify = [](const std::string&, const std::string&) {},
    };
    McpToolOutcome outcome = call_mcp_tool("kestrom_summary", json::object(), services);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "Internal error: boom");
}

// Every line the server printed, parsed; a line that is not JSON fails the test.
std::vector<json> reply_lines(const std::string& out) {
    std::vector<json> replies;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // allow_exceptions false turns a bad line into a discarded value instead of a throw, so
        // the loop reports it and goes on.
        json reply = json::parse(line, nullptr, false);
        EXPECT_FALSE(reply.is_discarded()) << "not JSON on stdout: " << line;
        replies.push_back(std::move(reply));
    }
    return replies;
}

// Builds one tools/call request ending in a newline, since the server reads one request per line;
// several can be concatenated into a single stdin.
std::string tool_call(int id, const char* name, const json& arguments) {
    json request{{"jsonrpc", "2.0"},
                 {"id", id},
                 {"method", "tools/call"},
                 {"params", {{"name", name}, {"arguments", arguments}}}};
    return request.dump() + "\n";
}

// The binary runs twice in the same temporary home, so the proposal must survive on disk from the
// first process to the second.
TEST(McpToolsEndToEnd, ProposeThenExecuteMovesTheCacheToTheTrashAndNotifies) {
    TempHome home;
    home.write(".codex/cache/blob", std::string(8192, 'x'));
    const fs::path log = home.path("notify.log");
    // The fake notify-send writes a non-JSON line to its own stdout, which reply_lines would flag.
    // A single reply line therefore shows the notifier's output never reaches the server's stdout.
    // The script appends title|body to the log.
    home.fake_program("notify-send",
                      "#!/bin/sh\necho 'not a reply'\nprintf '%s|%s\\n' \"$1\" \"$2\" >> '" +
                          log.string() + "'\n");

    testing::RunResult proposed =
        run_kestrom({"--mcp"}, tool_call(1, "kestrom_propose_cleanup", {{"preset", "express"}}));
    std::vector<json> first = reply_lines(proposed.out);
    ASSERT_EQ(first.size(), 1u) << proposed.out << proposed.err;
    const json& proposal_reply = first[0].at("result");
    ASSERT_FALSE(proposal_reply.contains("isError")) << proposal_reply;
    json proposal = json::parse(proposal_reply.at("content").at(0).at("text").get<std::string>());
    const std::string cache = home.path(".codex/cache").string();
    // The express preset picks the only cache present, whose id is 'cache::' followed by its
    // absolute path.
    ASSERT_EQ(proposal.at("itemIds"), json::array({"cache::" + cache}));
    const std::string id = proposal.at("proposalId").get<std::string>();

    // The second execution of the same id finds the proposal consumed.
    json execute{{"proposal_id", id}, {"user_confirmed", true}, {"mode", "recycle_bin"}};
    testing::RunResult executed =
        run_kestrom({"--mcp"}, tool_call(2, "kestrom_execute_cleanup", execute) +
                                   tool_call(3, "kestrom_execute_cleanup", execute));
    std::vector<json> second = reply_lines(executed.out);
    ASSERT_EQ(second.size(), 2u) << executed.out << executed.err;
    json answer =
        json::parse(second[0].at("result").at("content").at(0).at("text").get<std::string>());
    EXPECT_EQ(answer.at("action"), "delete");
    EXPECT_EQ(answer.at("result").at("succeeded"), 1u);
    // The repeated call fails as a tool result carrying isError, not as a JSON-RPC error, and the
    // first call's success is unaffected.
    EXPECT_EQ(second[1].at("result").at("isError"), true);
    EXPECT_EQ(second[1].at("result").at("content").at(0).at("text"),
              "Proposal not found or already executed/expired");

    EXPECT_FALSE(fs::exists(cache));
    EXPECT_EQ(read_file(home.path(".local/share/Trash/files/cache/blob")), std::string(8192, 'x'));
    // The notification runs in the background: wait for its whole line, not its first byte.
    const std::string expected = "Kestrom — Agent Cleanup|Cleaned 1 item(s) (0.0 MB freed)\n";
    // Polls up to 100 times at 50 ms, about 5 seconds in all.
    for (int i = 0; i < 100 && read_file(log) != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(read_file(log), expected);
}

// The answer of the one tool call the server was sent, parsed from its text; `isError` tells
// whether the tool failed, and a failure's text comes back as a JSON string.
json tool_answer(const testing::RunResult& run, bool* isError = nullptr) {
    std::vector<json> replies = reply_lines(run.out);
    EXPECT_EQ(replies.size(), 1u) << run.out << run.err;
    // Returns null after recording the failure when the reply count is wrong.
    if (replies.size() != 1) return json();
    const json& result = replies[0].at("result");
    if (isError != nullptr) *isError = result.value("isError", false);
    const std::string text = result.at("content").at(0).at("text").get<std::string>();
    json parsed = json::parse(text, nullptr, false);
    // A failure message is plain text, so it comes back wrapped as a JSON string that tests
    // compare directly with the message.
    return parsed.is_discarded() ? json(text) : parsed;
}

// Proposes a plain worktree and a locked one. Execution must move the plain worktree and its admin
// entry under .git/worktrees to the trash, and fail only the locked one, leaving its files and
// git's lock as they were.
TEST(McpToolsEndToEnd, ExecuteMovesAWorktreeAndItsEntryToTheTrashAndRefusesTheLockedOne) {
    CleanupHome h;
    h.fake_program("notify-send", "#!/bin/sh\nexit 0\n");
    const auto repo = h.repo("ws/app");
    const auto wt = h.worktree(repo, "wts/done");
    const auto locked = h.worktree(repo, "wts/kept");
    // The lock reason is looked for again at the end in git's porcelain listing.
    git(repo, {"worktree", "lock", "--reason", "on a removable disk", locked.string()});
    CleanupHome::make_old(locked);

    bool isError = true;
    const json proposal = tool_answer(
        run_kestrom(
            {"--mcp"},
            tool_call(1, "kestrom_propose_cleanup",
                      {{"item_ids", {"git-wt::" + wt.string(), "git-wt::" + locked.string()}}})),
        &isError);
    ASSERT_FALSE(isError) << proposal;
    ASSERT_EQ(proposal.at("itemIds").size(), 2u) << proposal;
    const std::string id = proposal.at("proposalId").get<std::string>();
    Files repoBefore = files_under(repo);
    // The done worktree's admin entry is expected to leave the repository, so it is dropped from
    // the snapshot the main checkout is compared against.
    std::erase_if(repoBefore,
                  [](const auto& f) { return f.first.starts_with(".git/worktrees/done"); });
    const Files lockedBefore = files_under(locked);
    const Files worktreeBefore = files_under(wt);

    // A permanent mode, however it is spelt, deletes nothing for good: the name is refused
    // before anything is touched, and any other form is no string and means the trash.
    const json refused = tool_answer(
        run_kestrom(
            {"--mcp"},
            tool_call(2, "kestrom_execute_cleanup",
                      {{"proposal_id", id}, {"user_confirmed", true}, {"mode", "permanent"}})),
        &isError);
    EXPECT_TRUE(isError);
    EXPECT_EQ(refused,
              "Permanent deletion is disabled in MCP mode for safety. Use mode: 'recycle_bin'.");
    EXPECT_EQ(files_under(wt), worktreeBefore);
    EXPECT_FALSE(entry_exists(h.trash_files()));

    const json answer =
        tool_answer(run_kestrom({"--mcp"}, tool_call(3, "kestrom_execute_cleanup",
                                                     {{"proposal_id", id},
                                                      {"user_confirmed", true},
                                                      {"mode", {{"permanent", nullptr}}}})),
                    &isError);
    ASSERT_FALSE(isError) << answer;
    const json& result = answer.at("result");
    EXPECT_EQ(result.at("succeeded"), 1u) << result;
    EXPECT_EQ(result.at("failed"), 1u) << result;
    // Outcomes are matched by path, so the check does not depend on their order.
    for (const json& outcome : result.at("outcomes")) {
        if (outcome.at("path") == locked.string()) {
            EXPECT_EQ(outcome.at("success"), false);
            EXPECT_EQ(outcome.at("error"),
                      "Failed to move worktree to Trash: locked in git; `git worktree unlock` it "
                      "to allow removal");
        } else {
            EXPECT_EQ(outcome.at("path"), wt.string());
            EXPECT_EQ(outcome.at("success"), true);
        }
    }

    // The worktree and its own entry are the trash's only two entries, whole.
    EXPECT_FALSE(entry_exists(wt));
    EXPECT_FALSE(entry_exists(repo / ".git/worktrees/done"));
    std::vector<std::string> trashed;
    for (const auto& e : fs::directory_iterator(h.trash_files()))
        trashed.push_back(e.path().filename().string());
    std::sort(trashed.begin(), trashed.end());
    // Both moved entries are named done, so one lands as done.2. That one is the admin entry,
    // whose gitdir file still holds the worktree's original .git path.
    EXPECT_EQ(trashed, (std::vector<std::string>{"done", "done.2"}));
    EXPECT_EQ(files_under(h.trash_files() / "done"), worktreeBefore);
    EXPECT_EQ(read_file(h.trash_files() / "done.2/gitdir"), (wt / ".git").string() + "\n");
    // The main checkout and the locked worktree are untouched, and git still holds the lock.
    EXPECT_EQ(files_under(repo), repoBefore);
    EXPECT_EQ(files_under(locked), lockedBefore);
    const std::string listed = git(repo, {"worktree", "list", "--porcelain"});
    EXPECT_NE(listed.find("locked on a removable disk"), std::string::npos) << listed;
}

// The request lines go to the server as written: "-0" carries a sign, so it gives the default
// limit, while 0 gives no items.
TEST(McpToolsEndToEnd, ListLimitWrittenWithASignIsTheDefault) {
    TempHome home;
    home.write(".codex/cache/blob", std::string(8192, 'x'));
    const std::string request =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"kestrom_list_items",)";
    testing::RunResult run =
        run_kestrom({"--mcp"}, request + R"("arguments":{"limit":-0}}})" + "\n" + request +
                                   R"("arguments":{"limit":0}}})" + "\n");
    std::vector<json> replies = reply_lines(run.out);
    ASSERT_EQ(replies.size(), 2u) << run.out << run.err;
    std::vector<std::uint64_t> counts;
    for (const json& reply : replies) {
        json listed =
            json::parse(reply.at("result").at("content").at(0).at("text").get<std::string>());
        counts.push_back(listed.at("count").get<std::uint64_t>());
    }
    // The home holds one cache item, so the default limit lists 1 while 0 lists none.
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 0}));
}

}  // namespace
}  // namespace kestrom
