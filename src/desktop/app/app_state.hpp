#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/poisonable_lock.hpp"
#include "desktop/app/fifo_lock.hpp"
#include "records/scan_report.hpp"
#include "records/settings_slot.hpp"

namespace kestrom::desktop {

// The desktop application's one shared state. Each member sits behind a lock of its own that
// stays failed once a holder fails while holding it; `scan_lock` is held for a whole desktop
// scan. Rules: an ordinary lock is held only to copy or replace its value, never two at once,
// never across a wait and never while calling into the Shell.
struct AppState {
    explicit AppState(AppSettings initial) : settings(std::move(initial)) {}

    SettingsSlot settings;                                   // the settings as last read or written
    PoisonableLock<std::optional<ScanReport>> last_report;   // stored by the scan routine only
    PoisonableLock<std::optional<std::string>> last_error;   // last failed blocking scan
    PoisonableLock<std::optional<std::string>> status_item;  // the tray menu's status entry id
    PoisonableLock<std::int64_t> last_alert_epoch;           // Unix seconds; 0 at start
    FifoLock scan_lock;
};

}  // namespace kestrom::desktop
