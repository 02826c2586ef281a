/*
 * Tests the support and update commands end to end against a local HTTPS test server. store_report
 * places a report with a chosen duration and item count in the app state, so diagnostics have
 * numbers to copy. The support tests check the diagnostics preview, the replacement of paths in
 * the held error, and the body posted with a ticket, including a network failure. The update test
 * first shows both update commands failing when no key is configured. It then sets up the updater
 * with a test key pair, a signed fake package, a manifest and an installed program, and checks for
 * and installs an update.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/desktop_fixture.hpp"
#include "desktop/net/fake_release_package.hpp"
#include "desktop/net/https_fixture.hpp"
#include "desktop/net/minisign_fixture.hpp"

namespace kestrom::desktop {
namespace {

namespace fs = std::filesystem;
using testing::error_text;
using testing::TestApp;

// Only the duration and the item count are read; the items are default-constructed.
void store_report(DesktopApp& app, std::uint64_t duration_ms, std::size_t items) {
    ScanReport report;
    report.durationMs = duration_ms;
    report.items.resize(items);
    *app.state.last_report.lock() = report;
}

TEST(NetCommands, PreviewCopiesTheStoredFactsAndRedactsTheHeldError) {
    TestApp t;
    DesktopApp& app = t.start();
    const CommandAnswer before = t.call("get_support_diagnostics_preview");
    ASSERT_TRUE(before.ok);
    // Before any scan, both numbers and lastError are null, while version and os are always
    // filled.
    EXPECT_EQ(before.json, R"({"appVersion":"0.2.8","os":"linux","lastScanDurationMs":null,)"
                           R"("itemCount":null,"lastError":null})");

    store_report(app, 1500, 2);
    *app.state.last_error.lock() = std::string("scan_join_error: boom at /home/ana/app/main.rs");
    // The path in the held error becomes [path], while its prefix and message are kept.
    EXPECT_EQ(t.call("get_support_diagnostics_preview").json,
              R"({"appVersion":"0.2.8","os":"linux","lastScanDurationMs":1500,)"
              R"("itemCount":2,"lastError":"scan_join_error: boom at [path]"})");

    // A failed lock of the report nulls both numbers; the error text still comes.
    app.state.last_report.mark_failed();
    // A failed report lock nulls both numbers, but the separately held error is still reported.
    EXPECT_EQ(t.call("get_support_diagnostics_preview").json,
              R"({"appVersion":"0.2.8","os":"linux","lastScanDurationMs":null,)"
              R"("itemCount":null,"lastError":"scan_join_error: boom at [path]"})");
}

TEST(NetCommands, TicketCarriesDiagnosticsBuiltWhenItIsSent) {
    nlohmann::json routes = nlohmann::json::object();
    routes["/v1/support"] = {{"status", 201}, {"body", R"({"ticketId":"abc","b":1})"}};
    kestrom::testing::HttpsTestServer server(routes);
    TestApp t;
    DesktopApp& app = t.start();
    // The support service is pointed at the test server, with its CA file and a five-second
    // timeout.
    app.services.support = {server.base_url(), server.ca_file(), std::chrono::seconds(5)};
    store_report(app, 7, 3);

    const CommandAnswer sent =
        t.call("submit_support_ticket",
               R"({"kind":"bug","message":"it broke","email":null,"includeDiagnostics":true})");
    ASSERT_TRUE(sent.ok) << sent.json;
    // The server's body is returned re-serialized, with keys in sorted order, so b comes before
    // ticketId.
    EXPECT_EQ(sent.json, R"({"b":1,"ticketId":"abc"})");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // In the posted body a null email is sent as an empty string, and the diagnostics are built
    // from the report stored before sending (7 ms, 3 items).
    EXPECT_EQ(requests[0]["body"],
              R"({"appVersion":"0.2.8","diagnostics":{"appVersion":"0.2.8","itemCount":3,)"
              R"("lastError":null,"lastScanDurationMs":7,"os":"linux"},"email":"","kind":"bug",)"
              R"("message":"it broke","os":"linux"})");

    // Nothing listens on this loopback port, so the connection fails and the answer is
    // ERR_SUPPORT_NETWORK; omitting email is accepted.
    app.services.support.api_base =
        "https://127.0.0.1:" + std::to_string(kestrom::testing::closed_loopback_port());
    EXPECT_EQ(error_text(t.call("submit_support_ticket",
                                R"({"kind":"bug","message":"m","includeDiagnostics":false})")),
              "ERR_SUPPORT_NETWORK");
}

TEST(NetCommands, UpdateCommandsCheckThenInstallAndRestartThroughTheShell) {
    TestApp t;
    DesktopApp& app = t.start();
    // Without a configured key the updater is not set up, and nothing goes out.
    EXPECT_TRUE(error_text(t.call("check_for_update")).starts_with("Updater init failed: "));
    EXPECT_TRUE(error_text(t.call("install_update")).starts_with("Updater init failed: "));

    const fs::path root = t.home.root();
    kestrom::testing::MinisignPair keys(root / "keys");
    const std::string package = kestrom::testing::fake_release_package("0.2.9");
    std::ofstream(root / "package.bin", std::ios::binary) << package;
    // The manifest offers version 0.2.9 for linux-x86_64, with a signature of the exact package
    // bytes made with the test key.
    const nlohmann::json manifest = {
        {"version", "0.2.9"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", "{base}/pkg"}, {"signature", keys.sign(package, "timestamp:1")}}}}}};
    nlohmann::json routes = nlohmann::json::object();
    routes["/latest/latest.json"] = {{"status", 200}, {"body", manifest.dump()}};
    routes["/pkg"] = {{"status", 200}, {"body_file", (root / "package.bin").string()}};
    kestrom::testing::HttpsTestServer server(routes);
    // The installed program holds the 0.2.8 package and is owner-executable, so the install has a
    // real file to replace and, when the restart fails, to restore.
    const fs::path program = root / "app" / "kestrom";
    fs::create_directories(program.parent_path());
    const std::string old_program = kestrom::testing::fake_release_package("0.2.8");
    std::ofstream(program, std::ios::binary) << old_program;
    fs::permissions(program, fs::perms::owner_all);

    // Every updater field is set after the earlier failures, and before the next call, so this
    // check uses the test server, key and version.
    app.services.updater.endpoint = server.base_url() + "/latest/latest.json";
    app.services.updater.public_key = keys.public_base64();
    app.services.updater.ca_file = server.ca_file();
    app.services.updater.current_version = "0.2.8";
    app.services.updater.platform = "linux-x86_64";
    app.services.program_path = program.string();

    const CommandAnswer checked = t.call("check_for_update");
    ASSERT_TRUE(checked.ok) << checked.json;
    // The answer reports 0.2.9 against the current 0.2.8, with no release notes and no store
    // management.
    EXPECT_EQ(checked.json, R"({"available":true,"currentVersion":"0.2.8","version":"0.2.9",)"
                            R"("body":null,"managedByStore":false})");
    // The fake shell's restart returns, so the command answers with its cause, and the old
    // program is back in place.
    EXPECT_EQ(error_text(t.call("install_update")),
              "Failed to install update: no restart in tests");
    // The program's bytes must equal the old package exactly.
    EXPECT_TRUE(kestrom::testing::read_file(program) == old_program);
}

}  // namespace
}  // namespace kestrom::desktop
