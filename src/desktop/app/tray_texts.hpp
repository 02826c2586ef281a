#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/poisonable_lock.hpp"
#include "desktop/app/shell.hpp"
#include "records/scan_report.hpp"

namespace kestrom::desktop {

inline constexpr std::string_view STATUS_ENTRY_ID = "status";

// A byte count as the tray and the alert show it (1 KB = 1024 bytes): "n B", "n KB" with no
// decimal, "n.n MB", "n.nn GB", rounded to nearest with ties to even. Independent of the
// process locale. Pure.
std::string format_bytes(std::uint64_t bytes);

struct TrayTexts {
    std::string tooltip;
    std::string status;
};

// The tooltip and status entry texts for a report: English for exactly "en", Spanish for exactly
// "es", Brazilian Portuguese for every other language. Pure.
TrayTexts tray_texts(const ScanReport& report, std::string_view language);

// Sets the tray tooltip and, when a status entry id is stored and its lock is not failed, the
// status entry's text. The id is copied out and its lock released before the shell is called,
// so this never waits for the main thread while holding a lock. Safe on any thread.
void update_tray(Shell& shell, PoisonableLock<std::optional<std::string>>& status_item,
                 const ScanReport& report, std::string_view language);

}  // namespace kestrom::desktop
