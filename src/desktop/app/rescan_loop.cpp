/*
 * Runs the background rescan. A plain thread repeats run_scan and sleeps between passes for the
 * settings' interval, which is read again after every pass. The sleep waits on the app's
 * stop_mutex and stop_signal, so the destructor's stop request ends a pause at once.
 */
#include "desktop/app/rescan_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <system_error>

#include "desktop/app/app_context.hpp"
#include "desktop/app/scan_routine.hpp"

namespace kestrom::desktop {

std::uint64_t rescan_pause_seconds(SettingsSlot& settings) {
    std::uint64_t minutes = 0;
    {
        auto guard = settings.lock();
        if (guard.failed()) return RESCAN_PAUSE_WHEN_LOCK_FAILED;
        minutes = guard->scanIntervalMinutes;
    }
    // An interval of 0 minutes still gives 60 seconds; 30 minutes gives 1800.
    minutes = std::max<std::uint64_t>(minutes, 1);
    constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
    return minutes > U64_MAX / 60 ? U64_MAX : minutes * 60;
}

void rescan_loop(DesktopApp& app, const std::function<bool(std::uint64_t seconds)>& pause) {
    for (;;) {
        try {
            (void)run_scan(app);
        } catch (...) {
            std::string line =
                "[rescan] pass failed: " + describe_exception(std::current_exception()) + "\n";
            std::fputs(line.c_str(), stderr);
        }
        // The interval is read after each pass, so a settings change applies to the next pause.
        if (!pause(rescan_pause_seconds(app.state.settings))) return;
    }
}

bool pause_unless_stopping(DesktopApp& app, std::uint64_t seconds) {
    constexpr std::uint64_t STEP = 24 * 60 * 60;
    std::unique_lock<std::mutex> lock(app.stop_mutex);
    while (seconds > 0) {
        // Each wait is capped at a day, so now + step cannot overflow the clock. A pause of 0
        // seconds returns !stopping at once.
        const std::uint64_t step = std::min(seconds, STEP);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::seconds(static_cast<std::int64_t>(step));
        // wait_until releases stop_mutex while it sleeps and returns the predicate, which is true
        // only once stopping has been set.
        if (app.stop_signal.wait_until(lock, deadline, [&] { return app.stopping; })) return false;
        seconds -= step;
    }
    return !app.stopping;
}

std::expected<void, std::string> start_rescan_thread(DesktopApp& app) {
    try {
        // std::thread throws system_error when no thread can be created, and that becomes the
        // error answer.
        app.rescan_thread = std::thread([&app] {
            try {
                rescan_loop(app, [&app](std::uint64_t seconds) {
                    return pause_unless_stopping(app, seconds);
                });
            } catch (...) {
                std::string line =
                    "[rescan] stopped: " + describe_exception(std::current_exception()) + "\n";
                std::fputs(line.c_str(), stderr);
            }
        });
    } catch (const std::system_error& e) {
        return std::unexpected(std::string("failed to spawn thread: ") + e.what());
    }
    return {};
}

}  // namespace kestrom::desktop
