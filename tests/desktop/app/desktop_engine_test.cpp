// The desktop scan routine on the real engine, in a temporary home.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "desktop/app/scan_routine.hpp"
#include "desktop/desktop_fixture.hpp"
#include "records/auto_clean_history.hpp"

namespace kestrom::desktop {
namespace {

namespace fs = std::filesystem;
using testing::FakeShell;
using testing::TempHome;

TEST(DesktopEngine, AutoCleanTrashesACodexCacheOlderThanAWeekAndCountsItInTheSettings) {
    TempHome home;
    // Auto-clean is on with a seven-day limit and the recycle bin. The GitHub integration is off,
    // and an alert threshold of 0 turns the size alert off, so the clean is the only action taken.
    home.write(".config/Kestrom/settings.json",
               R"({"autoCleanSafeCaches": true, "autoCleanCacheDays": 7, "useRecycleBin": true,
                   "githubIntegrationEnabled": false, "alertThresholdGb": 0, "legacyMigrated": true})");
    fs::path cache = home.path(".codex/cache");
    home.write(".codex/cache/blob.bin", std::string(64 * 1024, 'c'));
    home.write(".codex/cache/index", std::string(8 * 1024, 'i'));
    // Eight days back is 8 × 86400 seconds, past the seven-day limit of 168 hours. Both files and
    // the cache directory itself are aged.
    const std::int64_t eight_days_ago = static_cast<std::int64_t>(std::time(nullptr)) - 8 * 86400;
    for (const char* name : {"blob.bin", "index"})
        kestrom::testing::set_mtime(cache / name, eight_days_ago);
    kestrom::testing::set_mtime(cache, eight_days_ago);
    fs::path fresh = home.path(".codex/.tmp");
    home.write(".codex/.tmp/fresh.bin", std::string(16 * 1024, 't'));  // too young to go

    FakeShell shell;
    auto app = make_desktop_app(shell, load_settings());
    auto report = run_scan(*app);
    ASSERT_TRUE(report) << report.error();

    EXPECT_FALSE(fs::exists(cache));
    EXPECT_TRUE(fs::exists(fresh));
    // With the recycle bin, the whole cache directory lands in the trash under its own name, and
    // the returned report no longer lists it.
    EXPECT_TRUE(fs::exists(home.path(".local/share/Trash/files/cache/blob.bin")));
    for (const ScanItem& item : report->items) EXPECT_NE(item.path, cache.string());

    AppSettings stored = load_settings();
    // 64 KiB plus 8 KiB gives 72 × 1024 bytes, counted both as saved and as trashed. Trashing
    // frees no disk, so totalFreedDiskBytes stays 0.
    EXPECT_EQ(stored.totalSavedBytes, 72u * 1024);
    EXPECT_EQ(stored.totalTrashedBytes, 72u * 1024);
    EXPECT_EQ(stored.totalFreedDiskBytes, 0u);

    auto history = load_auto_clean_history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].succeeded, 1u);
    EXPECT_EQ(history[0].itemNames, std::vector<std::string>{"Codex Cache"});
    EXPECT_EQ(shell.payloads("auto-clean-completed").size(), 1u);
    EXPECT_EQ(shell.payloads("scan-updated").size(), 1u);
}

}  // namespace
}  // namespace kestrom::desktop
