/*
 * Tests the settings commands in a TestApp with a temporary home and a recording shell. Pure cases
 * check how toggle_pinned matches and removes paths. The command tests read three places after
 * each call: settings.json on disk, the shared settings copy, and the shell's call log. Together
 * these show that a save writes the file before it touches the shared copy, updates the tray in
 * the new language, and only then rescans.
 */
#include "desktop/commands/settings_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/desktop_fixture.hpp"

namespace kestrom::desktop {
namespace {

using testing::error_text;
using testing::TestApp;
using List = std::vector<std::string>;

// Matching ignores trailing slashes but not letter case. Only the first matching entry is removed.
// A path with no match is appended unchanged.
TEST(SettingsCommands, TogglePinComparesByPathKeyAndRemovesOnlyTheFirstMatch) {
    struct Case {
        List before;
        std::string path;
        List after;
    };
    // For example, toggling "/a" on {"/a", "/a/", "/b"} removes only the leading "/a", leaving
    // "/a/" in place. "/a//" still matches "/a/".
    const Case cases[] = {
        {{"/home/u/repo"}, "/home/u/repo/", {}},
        {{"/home/u/repo"}, "/home/u/Repo", {"/home/u/repo", "/home/u/Repo"}},
        {{}, "/home/u/new/", {"/home/u/new/"}},  // appended as given
        {{"/a", "/a/", "/b"}, "/a", {"/a/", "/b"}},
        {{"/a/", "/b"}, "/a//", {"/b"}},
        {{"/"}, "/", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(toggle_pinned(c.before, c.path), c.after) << c.path;
}

TEST(SettingsCommands, TogglePinSavesRescansAndAnswersTheSavedSettings) {
    TestApp t;
    t.write_settings(R"({"pinnedPaths": ["/x", "/keep"], "legacyMigrated": true})");
    DesktopApp& app = t.start();

    CommandAnswer answer = t.call("toggle_pin_path", R"({"path": "/x/"})");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(load_settings().pinnedPaths, List{"/keep"});
    EXPECT_EQ(app.state.settings.lock()->pinnedPaths, List{"/keep"});
    EXPECT_EQ(answer.json, app_settings_compact(load_settings()));
    // Exactly one scan shows that the toggle starts a single rescan, and that start() itself does
    // not scan.
    EXPECT_EQ(t.scans.load(), 1);

    // A failed shared copy is left stale without an error.
    app.state.settings.mark_failed();
    answer = t.call("toggle_pin_path", R"({"path": "/y"})");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(load_settings().pinnedPaths, (List{"/keep", "/y"}));
    // The disk copy gained "/y" while the shared copy still holds the list from before the
    // failure.
    EXPECT_EQ(app.state.settings.lock()->pinnedPaths, List{"/keep"});
}

TEST(SettingsCommands, SaveRewritesTheTrayInTheNewLanguageBeforeTheRescan) {
    TestApp t;
    std::atomic<int> round{0};
    // The first scan (from scan_now) reports 1024 safe bytes and later scans report 2048. Only the
    // later scans log "rescan", so its position in the call log shows what the save did before
    // rescanning.
    t.scan = [&](const AppSettings&) {
        ScanReport report;
        report.safeReclaimableBytes = round++ == 0 ? 1024 : 2048;
        if (round > 1) t.shell.record("rescan");
        return report;
    };
    DesktopApp& app = t.start();
    *app.state.status_item.lock() = "status";
    ASSERT_TRUE(t.call("scan_now").ok);
    // Drops the tray updates from scan_now, so the log holds only what the save did.
    t.shell.clear();

    CommandAnswer answer = t.call("save_app_settings", R"({"settings": {"language": "en"}})");
    ASSERT_TRUE(answer.ok) << answer.json;
    auto calls = t.shell.calls();
    ASSERT_GE(calls.size(), 3u);
    // The tooltip still shows 1 KB (the 1024 bytes from scan_now), which proves it was rewritten
    // before the rescan's 2048 arrived.
    EXPECT_EQ(calls[0], "tooltip:Kestrom — 0 B reclaimable (1 KB safe · 0 B diet)");
    EXPECT_EQ(calls[1], "entry:status=Safe: 1 KB · Diet: 0 B");
    EXPECT_EQ(calls[2], "rescan");
    EXPECT_EQ(load_settings().language, "en");
    // The answer is the settings as received: missing keys hold their defaults.
    AppSettings expected = *read_app_settings(R"({"language": "en"})");
    EXPECT_EQ(answer.json, app_settings_compact(expected));
}

TEST(SettingsCommands, SaveFailuresKeepTheSharedCopyAndSkipTheRescan) {
    {
        TestApp t;
        // A plain file where the config folder belongs makes the save fail. Depending on the step
        // that hits it, the error is a create or a write failure, so both prefixes are accepted.
        t.home.write(".config/Kestrom", "a file where the folder should be");
        DesktopApp& app = t.start();
        std::string error =
            error_text(t.call("save_app_settings", R"({"settings": {"language": "es"}})"));
        EXPECT_TRUE(error.starts_with("Failed to create config dir: ") ||
                    error.starts_with("Failed to save settings: "))
            << error;
        // The shared copy keeps its default language, and no scan runs.
        EXPECT_EQ(app.state.settings.lock()->language, "auto");
        EXPECT_EQ(t.scans.load(), 0);
    }
    {
        TestApp t;
        DesktopApp& app = t.start();
        // With the shared copy marked failed, the save writes the file, then fails to lock and
        // answers the error without rescanning or touching the tray.
        app.state.settings.mark_failed();
        EXPECT_EQ(error_text(t.call("save_app_settings", R"({"settings": {"language": "es"}})")),
                  "ERR_SETTINGS_LOCK");
        EXPECT_EQ(load_settings().language, "es");  // the file was written first
        EXPECT_EQ(t.scans.load(), 0);
        EXPECT_TRUE(t.shell.calls().empty());
    }
}

}  // namespace
}  // namespace kestrom::desktop
