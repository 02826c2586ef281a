/*
 * Tests the desktop command table by driving it through invoke_handler and the TestApp fixture.
 * They cover the set of registered names and exact name matching, and check that each command
 * answers once. They also cover argument-shape errors raised before a handler body runs, commands
 * that ignore their arguments, reads of the stored report and settings, and bodies that throw.
 * Each test starts a TestApp to get a DesktopApp, then calls commands with t.call, which returns
 * one CommandAnswer, or with invoke_handler plus an Answers responder that gathers answers as they
 * arrive. Shared state lives in app.state; after mark_failed on one of its fields, commands that
 * read it answer with an error.
 */
#include "desktop/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <set>

#include "desktop/commands/command_args.hpp"
#include "desktop/desktop_fixture.hpp"

namespace kestrom::desktop {
namespace {

using testing::Answers;
using testing::error_text;
using testing::TestApp;

// Comparing sets catches both missing and extra table entries, but not duplicates or order, since
// a std::set drops both.
TEST(CommandTable, HoldsTheEighteenCommandsAndMatchesNamesExactly) {
    const std::set<std::string> names = {"get_settings",
                                         "get_last_scan",
                                         "scan_now",
                                         "save_app_settings",
                                         "toggle_pin_path",
                                         "delete_selected_items",
                                         "diet_worktrees",
                                         "inspect_item_contents",
                                         "pick_workspace_folder",
                                         "open_in_explorer",
                                         "open_url_in_browser",
                                         "open_recycle_bin",
                                         "get_auto_clean_history",
                                         "get_agent_integration_info",
                                         "get_support_diagnostics_preview",
                                         "submit_support_ticket",
                                         "check_for_update",
                                         "install_update"};
    std::set<std::string> table;
    for (const CommandEntry& entry : command_table()) table.insert(std::string(entry.name));
    EXPECT_EQ(table, names);

    TestApp t;
    DesktopApp& app = t.start();
    // Each variant differs from a real name only by case, a surrounding space or a dropped letter,
    // or is empty, so a false return shows lookup is exact rather than case-folded, trimmed or
    // prefix-based.
    for (const char* other :
         {"Get_settings", "get_settings ", " get_settings", "get_setting", ""}) {
        bool called = false;
        // An unknown name must make invoke_handler return false without ever calling the
        // responder, so it yields neither a result nor an error answer.
        EXPECT_FALSE(invoke_handler(app, other, "{}", [&](CommandAnswer) { called = true; }))
            << other;
        EXPECT_FALSE(called);
    }
}

TEST(CommandTable, EveryCommandIsAnsweredExactlyOnce) {
    TestApp t;
    // zenity exits 1 so the folder picker sees a cancel, and xdg-open exits 0, so the picker and
    // open commands finish without real desktop programs.
    t.home.fake_program("zenity", "#!/bin/sh\nexit 1\n");
    t.home.fake_program("xdg-open", "#!/bin/sh\nexit 0\n");
    DesktopApp& app = t.start();
    // inspect_item_contents is given a real folder made under the temporary home, so its body has
    // something to inspect.
    const std::string inspect = R"({"path": ")" + t.home.mkdir("inspected").string() + R"("})";
    // Each argument set is chosen to pass the shape checks (for example an empty itemIds list), so
    // every body runs; only the number of answers is checked, not whether each is ok.
    const std::pair<const char*, const char*> calls[] = {
        {"get_settings", "{}"},
        {"get_last_scan", "{}"},
        {"scan_now", "{}"},
        {"save_app_settings", R"({"settings": {"language": "en"}})"},
        {"toggle_pin_path", R"({"path": "/tmp/x"})"},
        {"delete_selected_items", R"({"itemIds": [], "mode": "permanent"})"},
        {"diet_worktrees", R"({"itemIds": ["x"], "mode": "recycle_bin"})"},
        {"inspect_item_contents", inspect.c_str()},
        {"pick_workspace_folder", "{}"},
        {"open_in_explorer", R"({"path": "/"})"},
        {"open_url_in_browser", R"({"url": "https://example.org"})"},
        {"open_recycle_bin", "{}"},
        {"get_auto_clean_history", "{}"},
        {"get_agent_integration_info", "{}"},
        {"get_support_diagnostics_preview", "{}"},
        {"submit_support_ticket",
         R"({"kind": "bug", "message": "m", "email": null, "includeDiagnostics": false})"},
        {"check_for_update", "{}"},
        {"install_update", "{}"},
    };
    Answers answers;
    for (const auto& [name, args] : calls)
        ASSERT_TRUE(invoke_handler(app, name, std::string(args), answers.responder())) << name;
    // Answers may arrive after invoke_handler returns, so this waits for one per call, eighteen
    // here.
    answers.wait_for(std::size(calls));
    // The pause gives a handler that answers twice time to deliver the extra answer, so the count
    // check below can catch it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answers.count(), std::size(calls));
}

TEST(CommandTable, ArgumentsOfTheWrongShapeAreRejectedBeforeTheBodyRuns) {
    TestApp t;
    t.start();
    // An empty args means a call made with a bytes payload rather than JSON text, as the expected
    // message for that case shows.
    struct Case {
        const char* command;
        std::optional<std::string> args;
        std::string error;
    };
    // Each message names the first key that failed. A JSON array has no keys, so path is reported
    // missing; a missing mode is reported though itemIds was fine; mode variants match
    // case-sensitively, so Permanent fails; and -1 fails as an unsigned count.
    const Case cases[] = {
        {"toggle_pin_path", "{}",
         "invalid args `path` for command `toggle_pin_path`: command toggle_pin_path missing "
         "required key path"},
        {"toggle_pin_path", R"({"path": 5})",
         "invalid args `path` for command `toggle_pin_path`: invalid type: integer `5`, expected "
         "a string at line 1 column 10"},
        {"toggle_pin_path", std::nullopt,
         "invalid args `path` for command `toggle_pin_path`: command toggle_pin_path expected a "
         "value for key path but the IPC call used a bytes payload"},
        {"toggle_pin_path", "[\"/a\"]",
         "invalid args `path` for command `toggle_pin_path`: command toggle_pin_path missing "
         "required key path"},
        {"delete_selected_items", R"({"itemIds": "a", "mode": "trash"})",
         "invalid args `itemIds` for command `delete_selected_items`: invalid type: string "
         "\"a\", expected a sequence at line 1 column 15"},
        {"delete_selected_items", R"({"itemIds": [], "mode": "Permanent"})",
         "invalid args `mode` for command `delete_selected_items`: unknown variant `Permanent`, "
         "expected `recycle_bin` or `permanent` at line 1 column 35"},
        {"diet_worktrees", R"({"itemIds": []})",
         "invalid args `mode` for command `diet_worktrees`: command diet_worktrees missing "
         "required key mode"},
        {"diet_worktrees", R"({"itemIds": [], "mode": {"permanent": null}})",
         "invalid args `mode` for command `diet_worktrees`: invalid type: map, expected "
         "\"recycle_bin\" or \"permanent\" at line 1 column 25"},
        {"submit_support_ticket",
         R"({"kind": "bug", "message": "m", "includeDiagnostics": "true"})",
         "invalid args `includeDiagnostics` for command `submit_support_ticket`: invalid type: "
         "string \"true\", expected a boolean at line 1 column 60"},
        {"submit_support_ticket",
         R"({"kind": "bug", "message": "m", "email": 3, "includeDiagnostics": true})",
         "invalid args `email` for command `submit_support_ticket`: invalid type: integer `3`, "
         "expected a string at line 1 column 42"},
        {"save_app_settings", R"({"settings": {"scanIntervalMinutes": -1}})",
         "invalid args `settings` for command `save_app_settings`: invalid value: integer `-1`, "
         "expected u64 at line 1 column 39"},
        {"open_url_in_browser", R"({"url": null})",
         "invalid args `url` for command `open_url_in_browser`: invalid type: null, expected a "
         "string at line 1 column 12"},
        {"inspect_item_contents", "{not json",
         "invalid args `path` for command `inspect_item_contents`: syntax error while parsing "
         "object key - invalid literal; last read: '{no'; expected string literal at line 1 "
         "column 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.value_or("<bytes>"));
        EXPECT_EQ(error_text(t.call(c.command, c.args)), c.error);
    }
    // Nothing ran: no scan, no settings file.
    EXPECT_EQ(t.scans.load(), 0);
    // None of these calls reached a body, so no scan ran and the rejected save_app_settings wrote
    // no settings file.
    EXPECT_FALSE(std::filesystem::exists(t.home.path(".config/Kestrom/settings.json")));
}

// get_last_scan takes no payload, so an object with unknown keys, a bytes-payload call and text
// that is not JSON all succeed alike, answering null because no scan has run.
TEST(CommandTable, CommandsWithoutPayloadIgnoreTheirArguments) {
    TestApp t;
    DesktopApp& app = t.start();
    for (const std::optional<std::string>& args :
         {std::optional<std::string>("{\"x\": 1}"), std::optional<std::string>(),
          std::optional<std::string>("not json")}) {
        CommandAnswer answer = t.call("get_last_scan", args);
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.json, "null");
    }
    (void)app;
}

TEST(CommandTable, LastScanIsNullThenTheStoredReportThenTheLockError) {
    TestApp t;
    // The injected scan returns a report with a recognizable total, so the stored, answered and
    // emitted JSON can be matched.
    t.scan = [](const AppSettings&) {
        ScanReport report;
        report.totalReclaimableBytes = 9;
        return report;
    };
    DesktopApp& app = t.start();
    EXPECT_EQ(t.call("get_last_scan").json, "null");

    CommandAnswer scanned = t.call("scan_now");
    ASSERT_TRUE(scanned.ok);
    CommandAnswer last = t.call("get_last_scan");
    // The stored report serializes to the same JSON scan_now answered, and scan_now emitted that
    // JSON exactly once as the scan-updated payload.
    EXPECT_EQ(last.json, scanned.json);
    EXPECT_EQ(t.shell.payloads("scan-updated"), std::vector<std::string>{scanned.json});

    // With the report lock failed, the command answers with this fixed message instead of null.
    app.state.last_report.mark_failed();
    EXPECT_EQ(error_text(t.call("get_last_scan")), "Erro ao ler última varredura");
}

TEST(CommandTable, SettingsAndHistoryAreReadFromTheirFiles) {
    TestApp t;
    // Settings are written before start, so get_settings must return what start loaded from disk.
    t.write_settings(R"({"language": "es", "legacyMigrated": true})");
    DesktopApp& app = t.start();
    CommandAnswer settings = t.call("get_settings");
    ASSERT_TRUE(settings.ok);
    // The answer is the compact serialization of the in-memory settings, and the language from the
    // file survived the load.
    EXPECT_EQ(settings.json, app_settings_compact(*app.state.settings.lock()));
    EXPECT_NE(settings.json.find(R"("language":"es")"), std::string::npos);
    // No automatic clean has run, so the history is an empty array.
    EXPECT_EQ(t.call("get_auto_clean_history").json, "[]");

    app.state.settings.mark_failed();
    // A failed settings lock answers with a code, unlike the sentence a failed report lock gives.
    EXPECT_EQ(error_text(t.call("get_settings")), "ERR_SETTINGS_LOCK");
}

TEST(CommandTable, ABodyThatThrowsIsStillAnsweredOnce) {
    TestApp t;
    // A scan service that throws becomes the ERR_SCAN_FAILED answer; stderr is captured so the
    // logged failure stays out of test output.
    t.scan = [](const AppSettings&) -> ScanReport { throw std::runtime_error("boom"); };
    DesktopApp& app = t.start();
    (void)app;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(error_text(t.call("scan_now")), "ERR_SCAN_FAILED");
    ::testing::internal::GetCapturedStderr();

    // The tray texts throw inside the routine, through the shell.
    struct ThrowingShell : testing::FakeShell {
        // Only the tooltip call throws, so the scan itself succeeds and the failure comes from
        // updating tray texts afterwards.
        void set_tray_tooltip(const std::string&) override { throw std::runtime_error("no tray"); }
    };
    ThrowingShell shell;
    // The services are built by hand with a no-op notify and a fixed clock, so nothing but the
    // shell can throw.
    DesktopServices services;
    services.scan = [](const AppSettings&) { return ScanReport{}; };
    services.now = [] { return std::int64_t{0}; };
    services.notify = [](const std::string&, const std::string&) {};
    // make_desktop_app is called directly because TestApp supplies its own shell and this one must
    // be the throwing shell.
    auto throwing = make_desktop_app(shell, AppSettings{}, services);
    Answers answers;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(invoke_handler(*throwing, "scan_now", "{}", answers.responder()));
    auto got = answers.wait_for(1);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(got.size(), 1u);
    // The shell's exception escapes the scan routine, so the generic wrapper answers "Command
    // failed: " plus its message and logs one line naming the command.
    EXPECT_EQ(error_text(got[0]), "Command failed: no tray");
    EXPECT_EQ(err, "[command] scan_now failed: no tray\n");
}

}  // namespace
}  // namespace kestrom::desktop
