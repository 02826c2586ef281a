#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "records/scan_item.hpp"
#include "records/scan_report.hpp"

namespace kestrom::desktop {

class DesktopApp;

inline constexpr std::size_t AUTO_CLEAN_NAMES_KEPT = 8;
inline constexpr std::int64_t ALERT_SPACING_SECONDS = 21600;
inline constexpr const char* ALERT_TITLE = "Kestrom — Espaço Recuperável";

// The one routine every desktop scan goes through. One call at a time scans; a caller that finds
// a scan under way waits for it and answers a copy of the stored report (it scans itself only
// when none is stored). A scanning call re-reads the settings, scans on the blocking pool, cleans
// old safe caches when allowed, raises the reclaimable-space alert when due, stores the report,
// rewrites the tray texts and emits "scan-updated". Errors: "ERR_SETTINGS_LOCK",
// "ERR_SCAN_FAILED", "Falha na auto-limpeza: <cause>", "Erro de lock no relatório". Blocks the
// calling thread (never the main thread); reads and writes the settings and history files.
[[nodiscard]] std::expected<ScanReport, std::string> run_scan(DesktopApp& app);

// The age limit of the automatic clean: max(days, 1) × 24 hours, saturating. Pure.
double auto_clean_age_limit_hours(std::uint64_t days);

// Copies of the cache items in state "safe_cache" that may be selected automatically, are not
// pinned and are at least `limit_hours` old (a NaN age never qualifies), in item order. Pure.
std::vector<ScanItem> select_auto_clean_candidates(const std::vector<ScanItem>& items,
                                                   double limit_hours);

// The names of the first n items. Pure.
std::vector<std::string> collect_item_names(const std::vector<ScanItem>& items, std::size_t n);

// The alert threshold in bytes: gb × 2^30 cut toward zero, saturating at the largest 64-bit
// value; nullopt when gb is not greater than 0 (NaN included), which disables the alert. Pure.
std::optional<std::uint64_t> alert_threshold_bytes(double gb);

// now − last in seconds, saturating instead of overflowing; a clock set back gives a negative
// gap. Pure.
std::int64_t alert_gap_seconds(std::int64_t now, std::int64_t last);

// The alert body around the size text. Pure.
std::string format_alert_body(const std::string& size_text);

}  // namespace kestrom::desktop
