#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "records/settings_slot.hpp"

namespace kestrom::desktop {

class DesktopApp;

inline constexpr std::uint64_t RESCAN_PAUSE_WHEN_LOCK_FAILED = 900;

// The pause after a pass, in seconds: max(scanIntervalMinutes, 1) × 60, saturating; 900 when the
// settings lock is failed. Takes the lock only to copy the interval.
std::uint64_t rescan_pause_seconds(SettingsSlot& settings);

// Runs passes of run_scan from the calling thread (a plain thread, not one of the runtime's),
// dropping each result, and calls `pause` with the pause after each pass; returns when `pause`
// answers false. A pass that throws is reported as "[rescan] ..." and counts as done.
void rescan_loop(DesktopApp& app, const std::function<bool(std::uint64_t seconds)>& pause);

// Sleeps for the pause (in steps of at most a day, so any length is a valid wait) unless the
// application is being destroyed; false when it was. Touches nothing.
bool pause_unless_stopping(DesktopApp& app, std::uint64_t seconds);

// Starts the background rescan thread: rescan_loop with pause_unless_stopping, for the rest of
// the process. Fails with "failed to spawn thread: <cause>".
[[nodiscard]] std::expected<void, std::string> start_rescan_thread(DesktopApp& app);

}  // namespace kestrom::desktop
