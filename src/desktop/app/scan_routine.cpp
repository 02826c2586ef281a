/*
 * Runs the desktop scan routine under AppState's scan_lock, one caller at a time in arrival order.
 * run_scan blocks its thread until it gets the lock. run_scan_async either runs at once or queues
 * a continuation that later resumes as a runtime task. A caller that found the lock busy takes the
 * report its predecessor stored, if there is one. Otherwise settings are reloaded, the scan runs
 * on the blocking pool, then come the optional auto-clean, the alert, storing the report, the tray
 * update and "scan-updated".
 */
#include "desktop/app/scan_routine.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "desktop/app/app_context.hpp"
#include "desktop/app/task_runtime.hpp"
#include "desktop/app/tray_texts.hpp"
#include "records/auto_clean_history.hpp"
#include "records/settings_slot.hpp"

namespace kestrom::desktop {

namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

void write_stderr_line(const std::string& line) {
    std::string text = line + "\n";
    std::fputs(text.c_str(), stderr);
}

// Step 4: the automatic clean. Replaces `report` by the one scanned after the removal. An error
// is the routine's answer.
std::expected<void, std::string> auto_clean(DesktopApp& app, const AppSettings& settings,
                                            ScanReport& report) {
    // Only cache items in the safe_cache state that are marked safe to auto-select, are not pinned
    // and are at least as old as the limit qualify.
    std::vector<ScanItem> candidates = select_auto_clean_candidates(
        report.items, auto_clean_age_limit_hours(settings.autoCleanCacheDays));
    if (candidates.empty()) return {};

    const DeleteMode mode =
        settings.useRecycleBin ? DeleteMode::recycle_bin : DeleteMode::permanent;
    // The names are taken before candidates is moved into the task.
    std::vector<std::string> names = collect_item_names(candidates, AUTO_CLEAN_NAMES_KEPT);

    // The task captures copies of both calls, the candidates and the settings, so nothing of app
    // is used while it runs. The removal and the rescan run back to back on the blocking pool.
    auto cleaned = app.runtime.run_blocking([remove = app.services.remove, scan = app.services.scan,
                                             candidates = std::move(candidates), settings, mode] {
        ExecutionResult result = remove(candidates, mode);
        ScanReport after = scan(settings);
        return std::make_pair(std::move(result), std::move(after));
    });
    if (!cleaned) return std::unexpected("Falha na auto-limpeza: " + cleaned.error());

    // The report scanned after the removal replaces the caller's, so the alert and the stored
    // report reflect the cleaned state.
    report = std::move(cleaned->second);
    const ExecutionResult& result = cleaned->first;
    add_saved_bytes(app.state.settings, result.totalFreedBytes, mode);

    AutoCleanEntry entry;
    entry.timestampEpoch = app.services.now();
    entry.succeeded = result.succeeded;
    entry.failed = result.failed;
    entry.totalFreedBytes = result.totalFreedBytes;
    entry.mode = mode;
    entry.itemNames = std::move(names);
    (void)append_auto_clean_history(entry);
    app.shell.emit("auto-clean-completed", auto_clean_entry_compact(entry));
    return {};
}

// Step 5: the reclaimable-space alert, at most once per spacing interval.
void raise_alert_when_due(DesktopApp& app, const AppSettings& settings, const ScanReport& report) {
    std::optional<std::uint64_t> threshold = alert_threshold_bytes(settings.alertThresholdGb);
    // Zero, negative or NaN gigabytes give no threshold and so no alert.
    if (!threshold || report.safeReclaimableBytes < *threshold) return;

    const std::int64_t now = app.services.now();
    bool due = false;
    {
        auto last = app.state.last_alert_epoch.lock();
        if (last.failed()) return;
        // The test and the new epoch are written under one lock. With the epoch still 0, the gap
        // equals now.
        due = alert_gap_seconds(now, *last) >= ALERT_SPACING_SECONDS;
        if (due) *last = now;
    }
    // The notification goes out after the epoch lock is released.
    if (due)
        app.services.notify(ALERT_TITLE,
                            format_alert_body(format_bytes(report.safeReclaimableBytes)));
}

// Steps 2 to 6, with the scan lock held by the caller.
std::expected<ScanReport, std::string> scan_with_lock_held(DesktopApp& app) {
    AppState& state = app.state;

    std::expected<AppSettings, std::string> reloaded = reload_settings(state.settings);
    if (!reloaded) return std::unexpected(reloaded.error());
    const AppSettings settings = std::move(*reloaded);

    auto scanned =
        app.runtime.run_blocking([scan = app.services.scan, settings] { return scan(settings); });
    if (!scanned) {
        // The task's failure is logged and kept in last_error; the caller gets only the generic
        // code.
        write_stderr_line("[scan] task panicked: " + scanned.error());
        {
            auto last_error = state.last_error.lock();
            if (!last_error.failed()) *last_error = "scan_join_error: " + scanned.error();
        }
        return std::unexpected(std::string("ERR_SCAN_FAILED"));
    }
    ScanReport report = std::move(*scanned);

    if (settings.autoCleanSafeCaches) {
        std::expected<void, std::string> cleaned = auto_clean(app, settings, report);
        // An auto-clean error ends the pass: no alert, no stored report, no tray update.
        if (!cleaned) return std::unexpected(cleaned.error());
    }

    raise_alert_when_due(app, settings, report);

    {
        auto stored = state.last_report.lock();
        // With the report lock failed, the tray update and the event are skipped as well.
        if (stored.failed()) return std::unexpected(std::string("Erro de lock no relatório"));
        *stored = report;
    }
    update_tray(app.shell, state.status_item, report, settings.language);
    app.shell.emit("scan-updated", to_compact_text(report));
    return report;
}

// Step 1's busy path, then steps 2 to 6, with the scan lock held by the caller. `scan_under_way`
// is the busy test made when the call began.
std::expected<ScanReport, std::string> run_with_lock_held(DesktopApp& app, bool scan_under_way) {
    if (scan_under_way) {
        std::optional<ScanReport> stored;
        {
            auto last = app.state.last_report.lock();
            if (!last.failed()) stored = *last;
        }
        // The stored report is copied under its lock and returned after the lock is released.
        if (stored) return std::move(*stored);
        // Nothing stored (or the report's lock failed): scan like a caller that found it free.
    }
    return scan_with_lock_held(app);
}

// Runs the routine under the guard, releases the lock, then answers.
void finish_scan(DesktopApp& app, bool scan_under_way, FifoLock::Guard guard,
                 const ScanDone& done) {
    // This stays the generic error when the routine throws; the exception then reaches done beside
    // it.
    std::expected<ScanReport, std::string> result = std::unexpected(std::string("ERR_SCAN_FAILED"));
    std::exception_ptr failure;
    try {
        result = run_with_lock_held(app, scan_under_way);
    } catch (...) {
        failure = std::current_exception();
    }
    { FifoLock::Guard released = std::move(guard); }
    // The guard was moved into the block above and destroyed there, so the next waiter has the
    // lock before done runs. That release may run the next waiter's continuation on this thread.
    done(std::move(result), failure);
}

}  // namespace

std::expected<ScanReport, std::string> run_scan(DesktopApp& app) {
    // The busy test is made once: a caller that found the lock free runs a scan of its own even
    // when it then has to wait for somebody who came in between.
    const bool scan_under_way = app.state.scan_lock.busy();
    FifoLock::Guard scan_guard = app.state.scan_lock.lock();
    return run_with_lock_held(app, scan_under_way);
}

void run_scan_async(DesktopApp& app, ScanDone done) {
    const bool scan_under_way = app.state.scan_lock.busy();
    std::optional<FifoLock::Guard> now =
        app.state.scan_lock.lock_or_queue([&app, scan_under_way, done](FifoLock::Guard guard) {
            // Called by the releasing thread: the waiter goes on as a task of its own.
            auto held = std::make_shared<std::optional<FifoLock::Guard>>(std::move(guard));
            // std::function needs a copyable callable, so the move-only guard travels in a
            // shared_ptr that the task empties when it runs.
            bool started = app.runtime.spawn("scan", [&app, scan_under_way, done, held] {
                finish_scan(app, scan_under_way, std::move(**held), done);
            });
            if (!started) {
                // Dropping the guard passes the lock on before the failure is reported, so later
                // waiters still get their turn.
                held->reset();
                write_stderr_line("[scan] no thread to go on with a waiting scan");
                done(std::unexpected(std::string("ERR_SCAN_FAILED")), nullptr);
            }
        });
    // When the lock was free, the whole routine runs on the calling thread.
    if (now) finish_scan(app, scan_under_way, std::move(*now), done);
}

std::int64_t alert_gap_seconds(std::int64_t now, std::int64_t last) {
    std::int64_t gap = 0;
    // A difference that does not fit in int64 saturates toward its sign: now = -10 with last =
    // INT64_MAX gives INT64_MIN rather than a wrapped positive gap.
    if (__builtin_sub_overflow(now, last, &gap))
        return now < last ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max();
    return gap;
}

double auto_clean_age_limit_hours(std::uint64_t days) {
    const std::uint64_t whole_days = days < 1 ? 1 : days;
    // 0 days is raised to 1 (24 hours) and 7 days gives 168. The product saturates before it is
    // converted to double.
    const std::uint64_t hours = whole_days > U64_MAX / 24 ? U64_MAX : whole_days * 24;
    return static_cast<double>(hours);
}

std::vector<ScanItem> select_auto_clean_candidates(const std::vector<ScanItem>& items,
                                                   double limit_hours) {
    std::vector<ScanItem> candidates;
    for (const ScanItem& item : items) {
        if (item.category == ItemCategory::cache && item.sessionState == SessionState::safe_cache &&
            item.safeToAutoSelect && !item.isPinned && item.ageHours >= limit_hours)
            candidates.push_back(item);
    }
    return candidates;
}

std::vector<std::string> collect_item_names(const std::vector<ScanItem>& items, std::size_t n) {
    std::vector<std::string> names;
    // The first n names in item order, or fewer when items is shorter.
    for (std::size_t i = 0; i < items.size() && i < n; ++i) names.push_back(items[i].name);
    return names;
}

std::optional<std::uint64_t> alert_threshold_bytes(double gb) {
    if (!(gb > 0.0)) return std::nullopt;
    // The negated test above also rejects NaN. Here 1.5 gives 1610612736 bytes, and the cast drops
    // any fraction.
    const double bytes = gb * 1073741824.0;
    // 2^64 is the first value that does not fit; infinity lands here as well.
    if (!(bytes < 18446744073709551616.0)) return U64_MAX;
    return static_cast<std::uint64_t>(bytes);
}

std::string format_alert_body(const std::string& size_text) {
    return size_text + " em órfãos e caches seguros prontos para limpar.";
}

}  // namespace kestrom::desktop
