/*
 * Drives the desktop application's hooks through the TestApp fixture, whose fake shell records
 * each window and tray call as a string. Start-up minimizing is checked as a pure function of the
 * settings and arguments. The window, focus, setup and tray hooks are judged by the calls and
 * event payloads they leave on the shell. Tests whose work ends in a background scan poll for the
 * scan-updated payload, for at most 1000 rounds of 5 ms.
 */
#include "desktop/app/desktop_app.hpp"

#include <gtest/gtest.h>

#include "desktop/app/tray_texts.hpp"
#include "desktop/desktop_fixture.hpp"

namespace kestrom::desktop {
namespace {

using testing::ExitRequested;
using testing::TestApp;
using Calls = std::vector<std::string>;

TEST(DesktopApp, StartMinimizedByTheSettingOrAnExactMinimizedArgument) {
    struct Case {
        bool setting;
        std::vector<std::string> argv;
        bool minimized;
    };
    // The argument must equal --minimized exactly and may sit at any index, argv[0] included. A
    // different case, an attached value, a short form or a trailing space all fail, and an empty
    // argv with the setting off stays false.
    const Case cases[] = {
        {true, {"kestrom"}, true},
        {true, {"kestrom", "--minimized"}, true},
        {false, {"kestrom"}, false},
        {false, {"kestrom", "--verbose", "--minimized"}, true},
        {false, {"--minimized"}, true},  // the program's own name counts as well
        {false, {"kestrom", "--Minimized"}, false},
        {false, {"kestrom", "--minimized=true"}, false},
        {false, {"kestrom", "-m"}, false},
        {false, {"kestrom", "--minimized "}, false},
        {false, {}, false},
    };
    for (const Case& c : cases) {
        AppSettings settings;
        settings.startMinimizedToTray = c.setting;
        std::string trace;
        // The brackets show each argument's bounds in the trace, so a trailing space is visible.
        for (const auto& a : c.argv) trace += "[" + a + "]";
        SCOPED_TRACE(trace);
        EXPECT_EQ(compute_start_minimized(settings, c.argv), c.minimized);
    }
}

TEST(DesktopApp, WindowHooksHideShowAndToggleTheMainWindow) {
    TestApp t;
    DesktopApp& app = t.start();

    // Closing the window only hides it.
    on_window_close_requested(app);
    EXPECT_EQ(t.shell.calls(), Calls({"hide"}));

    struct Case {
        bool exists;
        bool visible;
        Calls expected;
    };
    // A left click hides a visible window, restores a hidden one with unminimize, show and focus,
    // and does nothing when no window exists.
    const Case toggles[] = {
        {true, true, {"hide"}},
        {true, false, {"unminimize", "show", "focus"}},
        {false, false, {}},
    };
    for (const Case& c : toggles) {
        t.shell.clear();
        t.shell.window_exists = c.exists;
        t.shell.visible = c.visible;
        on_tray_icon_left_click_released(app);
        EXPECT_EQ(t.shell.calls(), c.expected) << c.exists << c.visible;
    }

    t.shell.clear();
    t.shell.window_exists = true;
    t.shell.visible = true;
    // open always restores and focuses, even when the window is already visible.
    on_tray_menu_event(app, "open");
    EXPECT_EQ(t.shell.calls(), Calls({"unminimize", "show", "focus"}));

    t.shell.clear();
    // Menu ids must match exactly: another case, a trailing space, an unknown id or the empty id
    // causes no call.
    for (const char* other : {"Open", "open ", "status", ""}) on_tray_menu_event(app, other);
    EXPECT_EQ(t.shell.calls(), Calls());

    // quit must leave through ExitRequested with status 0; returning normally counts as a failure.
    try {
        on_tray_menu_event(app, "quit");
        ADD_FAILURE() << "quit did not exit";
    } catch (const ExitRequested& exit) {
        EXPECT_EQ(exit.status, 0);
    }
}

TEST(DesktopApp, FocusReloadsTheSettingsFileAndSendsThemUnlessTheLockFailed) {
    TestApp t;
    t.write_settings(R"({"language": "es", "legacyMigrated": true})");
    DesktopApp& app = t.start();

    on_window_focus_gained(app);
    auto sent = t.shell.payloads("settings-updated");
    ASSERT_EQ(sent.size(), 1u);
    // Only the compact language member is searched for, so the payload's other members may vary.
    EXPECT_NE(sent[0].find(R"("language":"es")"), std::string::npos) << sent[0];
    EXPECT_EQ(app.state.settings.lock()->language, "es");

    // Once the settings lock is marked failed, focus sends nothing more and the payload count
    // stays at one.
    app.state.settings.mark_failed();
    on_window_focus_gained(app);
    EXPECT_EQ(t.shell.payloads("settings-updated").size(), 1u);
}

TEST(DesktopApp, SetupHidesWhenMinimizedStoresTheStatusEntryAndStartsRescanning) {
    TestApp t;
    DesktopApp& app = t.start();
    // Passing true means start minimized, so hide must be the first call. The status entry then
    // shows zero safe and zero diet bytes.
    on_setup_done(app, true);
    // The first background pass scans at once and writes the status entry.
    for (int i = 0; i < 1000 && t.shell.payloads("scan-updated").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto calls = t.shell.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "hide");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "entry:status=Seguros: 0 B · Dieta: 0 B"),
              calls.end());
    EXPECT_EQ(t.scans.load(), 1);
}

TEST(DesktopApp, SetupWithAFailedStatusLockStillRescansButNeverWritesTheEntry) {
    TestApp t;
    DesktopApp& app = t.start();
    app.state.status_item.mark_failed();
    // With false there is no hide, and with the status lock failed the only calls are the tooltip
    // and the scan event.
    on_setup_done(app, false);
    for (int i = 0; i < 1000 && t.shell.payloads("scan-updated").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(t.shell.calls(),
              Calls({"tooltip:Kestrom — 0 B recuperáveis (0 B seguros · 0 B em dieta)",
                     "emit:scan-updated"}));
}

TEST(DesktopApp, TrayScanStartsATaskAndReturnsAtOnce) {
    TestApp t;
    testing::Gate gate;
    t.scan = [&](const AppSettings&) {
        gate.wait();
        return ScanReport{};
    };
    DesktopApp& app = t.start();
    on_tray_menu_event(app, "scan");  // would hang here if it waited for the scan
    // Waiting for the scan to arrive at the gate shows the task was started while the menu handler
    // had already returned.
    gate.wait_for_arrivals(1);
    gate.open();
    for (int i = 0; i < 1000 && t.shell.payloads("scan-updated").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(t.shell.payloads("scan-updated").size(), 1u);
}

}  // namespace
}  // namespace kestrom::desktop
