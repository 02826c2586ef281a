#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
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
// calling thread, also while it waits for the scan lock: for threads outside the runtime's
// workers (the background rescan), never the main thread. Reads and writes the settings and
// history files.
[[nodiscard]] std::expected<ScanReport, std::string> run_scan(DesktopApp& app);

// The end of a scan call: its result, or, when the routine threw, what it threw (`failure`; the
// result is then an error).
using ScanDone =
    std::function<void(std::expected<ScanReport, std::string> result, std::exception_ptr failure)>;

// run_scan for tasks on the runtime's workers: a call that has to wait for the scan lock queues
// its continuation and returns at once, leaving its worker free; when the lock passes to it, it
// goes on as a new task. The waiters go on one at a time, in the order in which they began to
// wait, exactly as run_scan's do (both kinds stand in one queue). `done` is called once with the
// result, after the scan lock has been released, on the thread that ran the routine (the caller's
// when the lock was free).
void run_scan_async(DesktopApp& app, ScanDone done);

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
