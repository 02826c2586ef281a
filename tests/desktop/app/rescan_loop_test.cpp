/*
 * Checks the background rescan loop in three ways. First, how the pause between passes is derived
 * from scanIntervalMinutes. Second, that a pass runs before each pause and the loop survives a
 * failing scan. Third, that even the longest pause ends once the application is set to stop.
 */
#include "desktop/app/rescan_loop.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "desktop/desktop_fixture.hpp"

namespace kestrom::desktop {
namespace {

using testing::TestApp;

TEST(RescanLoop, PauseIsTheIntervalInSecondsWithAFloorAndASaturatingProduct) {
    // The pause is minutes times 60, but never below 60. So 0 and 1 both give 60, and 15 gives
    // 900. The largest minute count whose product fits is exact, and one more saturates at the
    // maximum.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 60},
        {1, 60},
        {15, 900},
        {std::numeric_limits<std::uint64_t>::max() / 60,
         std::numeric_limits<std::uint64_t>::max() / 60 * 60},
        {std::numeric_limits<std::uint64_t>::max() / 60 + 1,
         std::numeric_limits<std::uint64_t>::max()},
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& [minutes, seconds] : cases) {
        AppSettings settings;
        settings.scanIntervalMinutes = minutes;
        SettingsSlot slot(settings);
        EXPECT_EQ(rescan_pause_seconds(slot), seconds) << minutes;
    }
    SettingsSlot failed;
    failed.mark_failed();
    // A failed settings slot falls back to a 900-second pause.
    EXPECT_EQ(rescan_pause_seconds(failed), 900u);
}

TEST(RescanLoop, RunsAPassBeforeEachPauseAndReadsTheIntervalTheScanJustLoaded) {
    TestApp t;
    t.write_settings(R"({"scanIntervalMinutes": 5, "legacyMigrated": true})");
    int failures = 0;
    t.scan = [&](const AppSettings&) -> ScanReport {
        if (failures++ == 0) throw std::runtime_error("first pass fails");
        return ScanReport{};
    };
    DesktopApp& app = t.start();
    std::vector<std::uint64_t> pauses;
    ::testing::internal::CaptureStderr();
    // The callback returns false at the third pause, so the run goes scan, pause, scan, pause,
    // scan, pause. That makes three scans and three pauses of 5 × 60 = 300 seconds, and the first
    // scan's exception does not end the loop.
    rescan_loop(app, [&](std::uint64_t seconds) {
        pauses.push_back(seconds);
        return pauses.size() < 3;
    });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(pauses, (std::vector<std::uint64_t>{300, 300, 300}));
    EXPECT_EQ(t.scans.load(), 3);
}

TEST(RescanLoop, AHugePauseIsAValidWaitThatTheApplicationCanStillEnd) {
    TestApp t;
    DesktopApp& app = t.start();
    std::thread sleeper([&] {
        // Even the largest pause must return false once the application stops.
        EXPECT_FALSE(pause_unless_stopping(app, std::numeric_limits<std::uint64_t>::max()));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        // stopping is set under stop_mutex before notify_all, so the waiting thread cannot check
        // the flag and then miss the signal.
        std::lock_guard<std::mutex> lock(app.stop_mutex);
        app.stopping = true;
    }
    app.stop_signal.notify_all();
    sleeper.join();
}

}  // namespace
}  // namespace kestrom::desktop
