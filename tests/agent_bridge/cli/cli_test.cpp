/*
 * Runs the kestrom binary through its --cli entry point in a fresh temporary home and checks the
 * exit status, exact or JSON stdout, a stderr substring, and whether a scan happened. It also
 * calls the CLI helpers directly. scanned() works because a scanning subcommand creates the
 * settings file, so each run needs its own TempHome. The direct tests pin the shape of the help
 * texts, the propose and execute argument parsing, the mcp-config printout, and the warnings added
 * when an agent was running during a removal.
 */
#include "agent_bridge/cli/cli.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent_bridge/cleanup/proposals.hpp"
#include "agent_bridge/cli/cli_proposals.hpp"
#include "records/settings.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::run_kestrom;
using testing::TempHome;

// A scanning subcommand loads (and so creates) the settings file; its absence afterwards shows
// that nothing was scanned.
bool scanned(const TempHome& home) {
    return fs::exists(home.path(".config/Kestrom/settings.json"));
}

TEST(Cli, DispatchTable) {
    // Each row is one invocation. out is compared exactly unless it is "<json>", err only has to
    // occur somewhere in stderr, and scans says whether the run got as far as loading settings.
    // Every status-2 row also expects no scan, so those errors come before any scanning.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // exact stdout; "<json>" for any JSON document
        std::string err;  // a substring of stderr
        bool scans;
    };
    // Printed help is the help text plus one line feed. An unknown topic such as 'help nothing',
    // and --help after a subcommand with no help of its own such as 'profile', both print this
    // general text.
    const std::string general = cli_help_text("") + "\n";
    // Argument order matters here. '--help' ahead of '--cli' does not ask for help, so that run
    // scans and prints JSON. In execute, a bad --mode is reported before the missing confirmation,
    // and a --confirm-proposal naming another id counts as no confirmation. A malformed or unknown
    // proposal id fails with status 1 without scanning. In propose, the first --preset wins, so
    // 'deep' reaches the empty-selection error while a lone 'nope' is rejected as unknown.
    const std::vector<Case> cases = {
        {{"--cli", "--version"}, 0, "kestrom 0.2.8\n", "", false},
        {{"--cli", "version"}, 0, "kestrom 0.2.8\n", "", false},
        {{"--cli", "-h"}, 0, general, "", false},
        {{"--cli", "help"}, 0, general, "", false},
        {{"--cli", "help", "propose"}, 0, cli_help_text("propose") + "\n", "", false},
        {{"--cli", "help", "nothing"}, 0, general, "", false},
        {{"--cli", "scan", "--help"}, 0, cli_help_text("scan") + "\n", "", false},
        {{"--cli", "profile", "--help"}, 0, general, "", false},
        {{"--cli", "execute", "-h"}, 0, cli_help_text("execute") + "\n", "", false},
        {{"--cli", "Scan"},
         2,
         "",
         "Unknown --cli command 'Scan'. Available: summary, scan, inspect, propose, execute, "
         "mcp-config. Run '--cli --help' for examples.\n",
         false},
        {{"--cli", "--mcp"}, 2, "", "Unknown --cli command '--mcp'", false},
        {{"--cli", "inspect"}, 2, "", "Usage: kestrom --cli inspect <path>\n", false},
        {{"--cli", "propose", "--dry-run"},
         2,
         "",
         "Unknown option '--dry-run'. Usage: kestrom --cli propose",
         false},
        {{"--cli", "execute", "--force"},
         2,
         "",
         "Usage: kestrom --cli execute --proposal <id> --confirm",
         false},
        {{"--cli", "execute", "--confirm", "--proposal"},
         2,
         "",
         "Missing value after --proposal",
         false},
        {{"--cli", "execute", "--proposal", "p", "--mode", "trash"},
         2,
         "",
         "Invalid mode 'trash'. Use 'recycle_bin' or 'permanent'.",
         false},
        {{"--cli", "execute", "--proposal", "p1"},
         2,
         "",
         "Confirmation required: --cli execute refuses to run without --confirm (or "
         "--confirm-proposal p1). Nothing was deleted.",
         false},
        {{"--cli", "execute", "--proposal", "p1", "--confirm-proposal", "p2"},
         2,
         "",
         "Confirmation required",
         false},
        {{"--cli", "execute", "--proposal", "../x", "--confirm"},
         1,
         "",
         "Invalid proposal_id format",
         false},
        {{"--cli", "execute", "--proposal", "prop_1_1", "--confirm"},
         1,
         "",
         "Proposal not found or already executed/expired",
         false},
        {{"--cli"}, 0, "<json>", "", true},
        {{"--cli", "scan", "-V"}, 0, "<json>", "", true},
        {{"--help", "--cli", "profile"}, 0, "<json>", "", true},
        {{"--cli", "inspect", "/etc"},
         1,
         "",
         "Access denied: inspection is restricted to detected Kestrom items and AI agent "
         "directories\n",
         true},
        {{"--cli", "propose", "--preset", "deep", "--preset", "nope"},
         1,
         "",
         "No eligible items matched the proposal criteria",
         true},
        {{"--cli", "propose", "--preset", "nope"},
         1,
         "",
         "Unknown preset 'nope'. Use 'express', 'recommended', or 'deep'.",
         true},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        // A new home per row keeps a settings file created by an earlier row from making this one
        // look scanned.
        TempHome home;
        auto r = run_kestrom(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // JSON rows only check that stdout is one parseable document ending in a line feed, since
        // its content comes from whatever the scan finds.
        if (c.out == "<json>") {
            ASSERT_FALSE(r.out.empty());
            EXPECT_EQ(r.out.back(), '\n');
            EXPECT_TRUE(nlohmann::json::accept(r.out));
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        // An empty expected err is found at offset 0 of any string, so rows with "" put no
        // constraint on stderr.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(scanned(home), c.scans);
    }
}

TEST(Cli, HelpTextsAreExact) {
    EXPECT_EQ(cli_help_text("inspect"),
              "kestrom --cli inspect <path>\n\nInspect files and subdirectories inside a detected "
              "item or AI agent directory.\n\nEXAMPLE:\n  kestrom --cli inspect "
              "\"C:\\Users\\dev\\.codex\\worktrees\\repo\"\n");
    EXPECT_EQ(cli_help_text("mcp-config"),
              "kestrom --cli mcp-config\n\nPrint ready-to-paste MCP client JSON configuration "
              "pointing to this binary.\n\nEXAMPLE:\n  kestrom --cli mcp-config\n");
    std::string general = cli_help_text("");
    // The general text has 20 lines, each ending in a line feed.
    EXPECT_EQ(std::count(general.begin(), general.end(), '\n'), 20);
    // The example line is 57 bytes: 2 spaces, 54 characters and '\n'. So an rfind at size minus 57
    // proves it is the very last line.
    EXPECT_EQ(general.rfind("  kestrom --cli propose --preset express --action delete\n"),
              general.size() - 57);
    std::string propose = cli_help_text("propose");
    EXPECT_EQ(std::count(propose.begin(), propose.end(), '\n'), 14);
}

TEST(Cli, McpConfigNamesTheRunningBinaryWithoutReadingSettings) {
    TempHome home;
    // Exit status 0 with unparseable settings, and the file's bytes unchanged afterwards, show
    // that mcp-config neither reads nor rewrites settings.
    home.write(".config/Kestrom/settings.json", "{ not json");
    auto r = run_kestrom({"--cli", "mcp-config"});
    EXPECT_EQ(r.status, 0);
    // Keys come out sorted, so "args" precedes "command", with two-space indentation. The command
    // is the canonical path of the binary under test.
    EXPECT_EQ(r.out,
              "{\n  \"mcpServers\": {\n    \"kestrom\": {\n      \"args\": [\n        \"--mcp\"\n"
              "      ],\n      \"command\": \"" +
                  fs::canonical(KESTROM_BINARY).string() + "\"\n    }\n  }\n}\n");
    EXPECT_EQ(testing::read_file(home.path(".config/Kestrom/settings.json")), "{ not json");
}

TEST(Cli, ParsesProposeAndExecuteOptions) {
    using V = std::vector<std::string>;
    // A trailing --preset with no value yields no preset, and when several are given the first is
    // used.
    EXPECT_EQ(find_preset_arg({"propose", "--preset"}), std::nullopt);
    EXPECT_EQ(find_preset_arg({"propose", "--preset", "deep", "--preset", "express"}), "deep");
    // Entries are split on commas and trimmed, and entries left empty are dropped rather than kept
    // as empty ids.
    EXPECT_EQ(parse_item_ids_list(" a , ,b,, c "), (V{"a", "b", "c"}));
    EXPECT_EQ(parse_item_ids_list(""), V{});
    // Unicode white space too: NBSP, U+2003, U+3000; U+200B is no white space.
    EXPECT_EQ(parse_item_ids_list("\xC2\xA0"
                                  "cache::/a\xE2\x80\x83,\xE3\x80\x80,\xE2\x80\x8B b"),
              (V{"cache::/a", "\xE2\x80\x8B b"}));
    // Repeated --proposal keeps the last value. --confirm-proposal counts as confirmation here
    // because it names that final id, 'b'.
    auto twice =
        parse_execute_args({"--proposal", "a", "--proposal", "b", "--confirm-proposal", "b"});
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->proposalId, "b");
    EXPECT_TRUE(twice->confirmed);
    EXPECT_EQ(parse_execute_args({"--proposal", "a", "extra"}).error(),
              "Unknown option 'extra'. Usage: kestrom --cli execute --proposal <id> --confirm "
              "[--mode recycle_bin|permanent] [--force]");
}

TEST(Cli, ExecuteRefusesCautionProposalWithoutForceBeforeScanning) {
    TempHome home;
    fs::create_directories(proposals_dir());
    // The proposal is written straight into the store so execute finds it without a propose run.
    // hasCautionOrDirty is the flag the refusal below reports.
    std::ofstream(proposals_dir() + "/prop_1_1.json")
        << R"({"proposalId":"prop_1_1","createdAtEpoch":1,"action":"diet","itemIds":["x"],)"
           R"("itemsPreview":[],"totalBytes":0,"hasCautionOrDirty":true})";
    auto r = run_kestrom({"--cli", "execute", "--proposal", "prop_1_1", "--confirm"});
    // Status 2, no settings file and the proposal file still present together show that the
    // refusal happens before scanning and does not consume the proposal.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Refused: proposal 'prop_1_1' contains caution or dirty items "
                         "(hasCautionOrDirty=true). Pass --force together with --confirm after "
                         "reviewing."),
              std::string::npos);
    EXPECT_FALSE(scanned(home));
    EXPECT_TRUE(fs::exists(proposals_dir() + "/prop_1_1.json"));
}

// Builds a minimal inactive, safe Claude item whose id, name and path all derive from name, so a
// test can vary just the category.
ScanItem warning_item(const std::string& name, ItemCategory category) {
    ScanItem item;
    item.id = "claude::/x/" + name;
    item.app = AppId::claude;
    item.appLabel = "Claude";
    item.category = category;
    item.sessionState = SessionState::inactive_session;
    item.riskLevel = RiskLevel::safe_zero_loss;
    item.name = name;
    item.path = "/x/" + name;
    return item;
}

TEST(Cli, RunningAgentWarnings) {
    ScanReport report;
    AppSummary claude;
    claude.app = AppId::claude;
    claude.processRunning = true;
    report.apps.push_back(claude);
    report.items = {warning_item("session", ItemCategory::session_data),
                    warning_item("worktree", ItemCategory::worktree),
                    warning_item("warned", ItemCategory::session_data)};
    ExecutionResult result;
    result.warnings = {"already about /x/warned"};
    for (const auto& item : report.items)
        result.outcomes.push_back({item.id, item.path, true, 0, std::nullopt});
    result.outcomes.push_back({"claude::/x/failed", "/x/failed", false, 0, std::string("no")});
    // Claude is marked running. Of the four outcomes only 'session' gains a warning: the worktree
    // item gets none, 'warned' already has a warning naming its path, and the failed removal is
    // skipped. That leaves two warnings in all.
    add_running_agent_warnings(result, report);
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_EQ(
        result.warnings[1],
        "Claude was running while 'session' (/x/session) was removed \xE2\x80\x94 part of the "
        "active environment may have been deleted.");
}

}  // namespace
}  // namespace kestrom
