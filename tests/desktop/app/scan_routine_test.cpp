/*
 * Exercises run_scan and the scan_now command against stub scans and stub removals supplied by
 * TestApp. A FifoLock serializes scans. Callers arriving during a scan are queued without holding
 * a pool worker, then take the stored report, scanning themselves when the running scan stored
 * none. After a scan the routine may auto-clean old safe caches, then rescan, record history,
 * update the settings totals and raise a size alert at most every six hours. Failed locks either
 * skip their step or become error answers.
 */
#include "desktop/app/scan_routine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "desktop/app/fifo_lock.hpp"
#include "desktop/desktop_fixture.hpp"
#include "records/auto_clean_history.hpp"
#include "records/settings.hpp"

namespace kestrom::desktop {
namespace {

using testing::Answers;
using testing::error_text;
using testing::Gate;
using testing::make_item;
using testing::old_cache;
using testing::TestApp;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Sets both the safe and the total reclaimable bytes, which is all the alert tests need.
ScanReport report_with_safe_bytes(std::uint64_t safe) {
    ScanReport report;
    report.safeReclaimableBytes = safe;
    report.totalReclaimableBytes = safe;
    return report;
}

// A stub scan that finds these items every time.
std::function<ScanReport(const AppSettings&)> scan_finding(std::vector<ScanItem> items) {
    // The items are copied into the closure, so every call returns the same list.
    return [items = std::move(items)](const AppSettings&) {
        ScanReport report;
        report.items = items;
        return report;
    };
}

// A stub scan that waits at the gate, then reports `safe` bytes.
std::function<ScanReport(const AppSettings&)> scan_held_at(Gate& gate, std::uint64_t safe) {
    // The gate is captured by reference and must outlive the returned function.
    return [&gate, safe](const AppSettings&) {
        gate.wait();
        return report_with_safe_bytes(safe);
    };
}

TEST(ScanRoutine, CallerArrivingDuringAScanWaitsAndTakesTheStoredReport) {
    TestApp t;
    Gate gate;
    t.scan = scan_held_at(gate, 42);
    DesktopApp& app = t.start();

    Answers answers;
    ASSERT_TRUE(invoke_handler(app, "scan_now", "{}", answers.responder()));
    gate.wait_for_arrivals(1);  // the first call holds the scan lock inside its scan
    ASSERT_TRUE(invoke_handler(app, "scan_now", "{}", answers.responder()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answers.count(), 0u);  // the second waits for the first
    gate.open();

    // Both answers carry the same JSON, produced by a single scan and a single scan-updated event.
    auto both = answers.wait_for(2);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(both[0].ok && both[1].ok);
    EXPECT_EQ(both[0].json, both[1].json);
    EXPECT_EQ(t.scans.load(), 1);
    EXPECT_EQ(t.shell.payloads("scan-updated").size(), 1u);
}

TEST(ScanRoutine, WaitersForTheScanLockHoldNoWorkerAndTakeTheStoredReport) {
    // More waiters than the pool has workers: while the scan holds the lock another command is
    // still answered, and when it ends every waiter answers without a second scan.
    TestApp t;
    Gate gate;
    t.scan = scan_held_at(gate, 42);
    DesktopApp& app = t.start();
    Answers scans;
    ASSERT_TRUE(invoke_handler(app, "scan_now", "{}", scans.responder()));
    gate.wait_for_arrivals(1);

    constexpr int WAITERS = 20;  // the pool has at most 16 workers
    Answers pins;
    for (int i = 0; i < WAITERS; ++i) {
        const std::string path = t.home.path("pin" + std::to_string(i)).string();
        // Odd indices toggle a pin and even ones scan, so half of the waiters change the settings
        // once the lock frees.
        ASSERT_TRUE(invoke_handler(app, i % 2 ? "toggle_pin_path" : "scan_now",
                                   R"({"path": ")" + path + R"("})", pins.responder()));
    }
    // Every waiter is queued before the scan ends (one that came later would scan again).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polling waiting() for up to 20 s makes sure all 20 callers are queued on the lock itself
    // before the scan is released.
    while (app.state.scan_lock.waiting() < WAITERS && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(app.state.scan_lock.waiting(), static_cast<std::size_t>(WAITERS));
    t.home.write("outside/big.bin", std::string(5000, 'x'));
    const auto asked = std::chrono::steady_clock::now();
    // A command that needs no scan lock must still be answered within 5 s while 20 callers wait,
    // which shows the waiters tie up no worker.
    CommandAnswer inspected = t.call("inspect_item_contents",
                                     R"({"path": ")" + t.home.path("outside").string() + R"("})");
    EXPECT_TRUE(inspected.ok) << inspected.json;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_EQ(pins.count(), 0u);  // the waiters still wait

    gate.open();
    scans.wait_for(1);
    auto all = pins.wait_for(WAITERS);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(WAITERS));
    for (const CommandAnswer& answer : all) EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(t.scans.load(), 1);
    EXPECT_EQ(t.shell.payloads("scan-updated").size(), 1u);
    // Ten pins are stored, one per odd index, and the lock is free once every caller has answered.
    EXPECT_EQ(load_settings().pinnedPaths.size(), static_cast<std::size_t>(WAITERS / 2));
    EXPECT_FALSE(app.state.scan_lock.busy());
}

TEST(FifoLock, ContinuationsAndBlockedThreadsGetTheLockInTheOrderTheyBeganToWait) {
    FifoLock lock;
    std::mutex mutex;
    std::vector<int> order;
    auto note = [&](int who) {
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back(who);
    };
    // The lock is free, so lock_or_queue returns the guard and does not call its continuation.
    std::optional<FifoLock::Guard> first = lock.lock_or_queue([](FifoLock::Guard) {});
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(lock.busy());

    // Queued continuations, each releasing at once, and one blocked thread among them.
    std::thread blocked;
    for (int i = 0; i < 6; ++i) {
        if (i == 3) {
            blocked = std::thread([&] {
                FifoLock::Guard held = lock.lock();
                note(3);
            });
            while (lock.waiting() < 4) std::this_thread::yield();
            continue;
        }
        EXPECT_FALSE(lock.lock_or_queue([&, i](FifoLock::Guard) { note(i); }).has_value());
    }
    // A continuation that keeps the guard holds the lock after it returns.
    std::optional<FifoLock::Guard> kept;
    EXPECT_FALSE(lock.lock_or_queue([&](FifoLock::Guard guard) {
                         note(6);
                         kept.emplace(std::move(guard));
                     })
                     .has_value());
    // Nothing runs while the first guard is held.
    EXPECT_TRUE(order.empty());

    // Releasing the first guard hands the lock on in queue order. The continuations after the
    // thread run when it drops its guard, so the order is complete once join returns.
    first.reset();
    blocked.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // Continuation 6 moved its guard out, so the lock stays busy until kept is reset.
    EXPECT_TRUE(lock.busy());
    kept.reset();
    EXPECT_FALSE(lock.busy());
    // With no holder and no queue, the guard comes back at once.
    EXPECT_TRUE(lock.lock_or_queue([](FifoLock::Guard) {}).has_value());
}

TEST(ScanRoutine, WaiterScansItselfWhenTheRunningScanStoredNothing) {
    TestApp t;
    Gate gate;
    std::atomic<int> calls{0};
    t.scan = [&](const AppSettings&) -> ScanReport {
        // Only the first call blocks at the gate and then throws; every later call reports 7 safe
        // bytes.
        if (calls++ == 0) {
            gate.wait();
            throw std::runtime_error("disk on fire");
        }
        return report_with_safe_bytes(7);
    };
    DesktopApp& app = t.start();

    Answers answers;
    ASSERT_TRUE(invoke_handler(app, "scan_now", "{}", answers.responder()));
    gate.wait_for_arrivals(1);
    ASSERT_TRUE(invoke_handler(app, "scan_now", "{}", answers.responder()));
    gate.open();
    auto both = answers.wait_for(2);
    ASSERT_EQ(both.size(), 2u);
    // The waiter's own scan can answer before the failed one's answer is sent: compare the
    // answers whatever their arrival order.
    if (both[0].ok) std::swap(both[0], both[1]);
    EXPECT_EQ(error_text(both[0]), "ERR_SCAN_FAILED");
    EXPECT_TRUE(both[1].ok);
    // Two scans ran because the waiter found no stored report and scanned itself. last_error keeps
    // the failure with the scan_join_error prefix.
    EXPECT_EQ(t.scans.load(), 2);
    EXPECT_EQ(**app.state.last_error.lock(), "scan_join_error: disk on fire");
}

TEST(ScanRoutine, FailedScanKeepsTheLastErrorAfterLaterSuccessAndLeavesTheTray) {
    TestApp t;
    int round = 0;
    t.scan = [&](const AppSettings&) -> ScanReport {
        ++round;
        if (round <= 2) throw std::runtime_error("failure " + std::to_string(round));
        return ScanReport{};
    };
    DesktopApp& app = t.start();

    ::testing::internal::CaptureStderr();
    // Each failure answers ERR_SCAN_FAILED and writes one task panicked line to stderr. It makes
    // no shell call and stores no report.
    EXPECT_EQ(run_scan(app).error(), "ERR_SCAN_FAILED");
    EXPECT_EQ(run_scan(app).error(), "ERR_SCAN_FAILED");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[scan] task panicked: failure 1\n[scan] task panicked: failure 2\n");
    EXPECT_TRUE(t.shell.calls().empty());
    EXPECT_FALSE(app.state.last_report.lock()->has_value());

    EXPECT_TRUE(run_scan(app).has_value());
    // A later success leaves last_error set to the most recent failure.
    EXPECT_EQ(**app.state.last_error.lock(), "scan_join_error: failure 2");
}

TEST(ScanRoutine, AutoCleanCandidatesFollowEveryTestAndTheAgeLimit) {
    // The limit is days times 24. A count of 0 gives 24, as if it were one day, and the largest
    // count is capped at U64_MAX as a double.
    EXPECT_EQ(auto_clean_age_limit_hours(0), 24.0);
    EXPECT_EQ(auto_clean_age_limit_hours(7), 168.0);
    EXPECT_EQ(auto_clean_age_limit_hours(U64_MAX), static_cast<double>(U64_MAX));

    ScanItem pinned = old_cache("pinned");
    pinned.isPinned = true;
    ScanItem not_auto = old_cache("not-auto");
    not_auto.safeToAutoSelect = false;
    ScanItem other_state = old_cache("review");
    other_state.sessionState = SessionState::needs_review;
    ScanItem worktree = old_cache("worktree");
    worktree.category = ItemCategory::worktree;
    const std::vector<ScanItem> items = {
        old_cache("young", 167.9),
        old_cache("at-limit", 168.0),
        pinned,
        not_auto,
        other_state,
        worktree,
        old_cache("nan", std::nan("")),
        old_cache("old", 1000.0),
    };
    std::vector<std::string> ids;
    // Only at-limit and old pass. The age must be at least the limit, so 167.9 fails and 168.0
    // passes. Pinned items, items not safe to auto-select, other session states, worktrees and a
    // NaN age are all left out.
    for (const ScanItem& item : select_auto_clean_candidates(items, 168.0)) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"at-limit", "old"}));
}

TEST(ScanRoutine, AutoCleanRemovesCandidatesRescansRecordsAndAnnounces) {
    TestApp t;
    t.write_settings(
        R"({"autoCleanSafeCaches": true, "useRecycleBin": false, "legacyMigrated": true})");
    std::vector<ScanItem> first;
    for (int i = 0; i < 12; ++i) {
        ScanItem item = old_cache("c" + std::to_string(i));
        item.sizeBytes = 100;
        first.push_back(item);
    }
    // This orphaned session item is never a candidate, so only the 12 caches are removed.
    first.push_back(make_item("session", ItemCategory::session_data, SessionState::orphaned));
    std::atomic<int> round{0};
    t.scan = [&](const AppSettings&) {
        ScanReport report;
        if (round++ == 0) report.items = first;
        return report;
    };
    std::vector<ScanItem> removed;
    DeleteMode removed_mode = DeleteMode::recycle_bin;
    auto stub_remove = t.remove;
    // The wrapper records what was asked for, then hands the call to the fixture's stub removal.
    t.remove = [&](const std::vector<ScanItem>& items, DeleteMode mode) {
        removed = items;
        removed_mode = mode;
        return stub_remove(items, mode);
    };
    // The stub clock supplies the history entry's timestamp.
    t.clock = 1'800'000'000;
    DesktopApp& app = t.start();

    auto report = run_scan(app);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->items.empty());  // the report scanned after the clean
    EXPECT_EQ(removed.size(), 12u);
    EXPECT_EQ(removed_mode, DeleteMode::permanent);
    // Two scans run: the first finds the caches, and the second, after the clean, finds nothing
    // and is the report returned.
    EXPECT_EQ(t.scans.load(), 2);

    auto history = load_auto_clean_history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].timestampEpoch, 1'800'000'000);
    EXPECT_EQ(history[0].succeeded, 12u);
    // 12 items of 100 bytes give 1200 bytes freed, and permanent removal also counts them as freed
    // disk.
    EXPECT_EQ(history[0].totalFreedBytes, 1200u);
    EXPECT_EQ(history[0].mode, DeleteMode::permanent);
    // itemNames keeps only the first eight of the twelve names.
    EXPECT_EQ(history[0].itemNames,
              (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"}));
    EXPECT_EQ(load_settings().totalFreedDiskBytes, 1200u);
    // The in-memory settings are updated as well as the stored file.
    EXPECT_EQ(app.state.settings.lock()->totalSavedBytes, 1200u);

    // The clean is announced before the report.
    auto calls = t.shell.calls();
    auto clean = std::find(calls.begin(), calls.end(), "emit:auto-clean-completed");
    auto scan = std::find(calls.begin(), calls.end(), "emit:scan-updated");
    ASSERT_NE(clean, calls.end());
    EXPECT_LT(clean, scan);
    // The event payload equals the compact form of the recorded history entry.
    EXPECT_EQ(t.shell.payloads("auto-clean-completed")[0], auto_clean_entry_compact(history[0]));
}

TEST(ScanRoutine, AutoCleanWithoutCandidatesOrWithEveryRemovalFailing) {
    {
        TestApp t;
        t.write_settings(R"({"autoCleanSafeCaches": true, "legacyMigrated": true})");
        // A one-hour-old cache is no candidate, so there is no removal, no rescan, no history and
        // no event.
        t.scan = scan_finding({old_cache("young", 1.0)});
        DesktopApp& app = t.start();
        ASSERT_TRUE(run_scan(app));
        EXPECT_EQ(t.scans.load(), 1);
        EXPECT_TRUE(load_auto_clean_history().empty());
        EXPECT_TRUE(t.shell.payloads("auto-clean-completed").empty());
    }
    {
        TestApp t;
        t.write_settings(R"({"autoCleanSafeCaches": true, "legacyMigrated": true})");
        t.scan = scan_finding({old_cache("stuck")});
        // Every removal fails, yet the clean is still recorded and announced. The rescan finds the
        // item again, and nothing is counted as saved.
        t.remove = [](const std::vector<ScanItem>& items, DeleteMode) {
            ExecutionResult result;
            result.totalRequested = items.size();
            result.failed = items.size();
            return result;
        };
        DesktopApp& app = t.start();
        auto report = run_scan(app);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->items.size(), 1u);  // found again by the second scan
        auto history = load_auto_clean_history();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].succeeded, 0u);
        EXPECT_EQ(history[0].failed, 1u);
        EXPECT_EQ(t.shell.payloads("auto-clean-completed").size(), 1u);
        EXPECT_EQ(load_settings().totalSavedBytes, 0u);
    }
}

TEST(ScanRoutine, FailedCleanJobAnswersItsCauseAndStoresNothing) {
    TestApp t;
    t.write_settings(R"({"autoCleanSafeCaches": true, "legacyMigrated": true})");
    t.scan = scan_finding({old_cache("c")});
    t.remove = [](const std::vector<ScanItem>&, DeleteMode) -> ExecutionResult {
        throw std::runtime_error("trash unreachable");
    };
    DesktopApp& app = t.start();
    // An exception from removal ends the whole routine with this message, before any report, shell
    // call or history entry is stored.
    EXPECT_EQ(run_scan(app).error(), "Falha na auto-limpeza: trash unreachable");
    EXPECT_FALSE(app.state.last_report.lock()->has_value());
    EXPECT_TRUE(t.shell.calls().empty());
    EXPECT_TRUE(load_auto_clean_history().empty());
    // The scan lock was given back.
    EXPECT_FALSE(app.state.scan_lock.busy());
}

TEST(ScanRoutine, AlertThresholdInBytesSaturatesAndDisablesAtZero) {
    // Gigabytes times 2^30, so 3 × 1073741824 = 3221225472. Any positive value enables the alert,
    // even one that comes out as 0 bytes. 2^34 GB is exactly 2^64 bytes and saturates, like larger
    // values and infinity. Zero, negatives and NaN disable it.
    EXPECT_EQ(alert_threshold_bytes(3.0), 3221225472u);
    EXPECT_EQ(alert_threshold_bytes(0.0000000001), 0u);
    EXPECT_EQ(alert_threshold_bytes(1e300), U64_MAX);
    EXPECT_EQ(alert_threshold_bytes(std::numeric_limits<double>::infinity()), U64_MAX);
    EXPECT_EQ(alert_threshold_bytes(17179869184.0), U64_MAX);  // exactly 2^64
    EXPECT_EQ(alert_threshold_bytes(0.0), std::nullopt);
    EXPECT_EQ(alert_threshold_bytes(-1.0), std::nullopt);
    EXPECT_EQ(alert_threshold_bytes(std::nan("")), std::nullopt);
}

TEST(ScanRoutine, AlertIsRaisedAtTheThresholdAtMostOnceInSixHours) {
    TestApp t;
    t.write_settings(R"({"alertThresholdGb": 3.0, "language": "en", "legacyMigrated": true})");
    std::atomic<std::uint64_t> safe{3221225472};
    // The stub reads safe on every scan, so each step sets the bytes the next scan reports.
    t.scan = [&](const AppSettings&) { return report_with_safe_bytes(safe.load()); };
    const std::int64_t start = 1'700'000'000;
    t.clock = start;
    DesktopApp& app = t.start();

    struct Step {
        std::int64_t at;  // seconds after start
        std::uint64_t safe;
        std::size_t alerts_after;
    };
    const Step steps[] = {
        {0, 3221225472, 1},        // equal counts alert; the first alert of a process is at once
        {21599, 3221225472, 1},    // too soon
        {21600, 3221225471, 1},    // one byte short
        {21600, 3221225472, 2},    // six hours after the first
        {-100000, 3221225472, 2},  // the clock set back
    };
    // Each step sets the stub clock, then scans. An alert needs safe bytes at or above the
    // threshold and at least 21600 s (six hours) since the last alert, so a clock set back never
    // alerts.
    for (const Step& step : steps) {
        t.clock = start + step.at;
        safe = step.safe;
        ASSERT_TRUE(run_scan(app));
        EXPECT_EQ(t.notification_count(), step.alerts_after) << step.at;
    }
    // The last alert time is the second alert's; the step with the clock set back did not replace
    // it.
    EXPECT_EQ(*app.state.last_alert_epoch.lock(), start + 21600);
    std::lock_guard<std::mutex> lock(t.notes_mutex);
    // The title and the body, with the amount in GB to two decimals, are checked exactly.
    EXPECT_EQ(t.notifications[0].first, "Kestrom — Espaço Recuperável");
    EXPECT_EQ(t.notifications[0].second, "3.00 GB em órfãos e caches seguros prontos para limpar.");
}

TEST(ScanRoutine, FailedLocksSkipTheirStepOrAnswerTheirError) {
    {
        TestApp t;
        DesktopApp& app = t.start();
        // A failed settings lock answers ERR_SETTINGS_LOCK before any scan runs.
        app.state.settings.mark_failed();
        EXPECT_EQ(run_scan(app).error(), "ERR_SETTINGS_LOCK");
        EXPECT_EQ(t.scans.load(), 0);
    }
    {
        TestApp t;
        t.write_settings(R"({"alertThresholdGb": 0.5, "legacyMigrated": true})");
        t.scan = [](const AppSettings&) { return report_with_safe_bytes(U64_MAX); };
        DesktopApp& app = t.start();
        // With the alert lock failed, the alert step is skipped even though U64_MAX safe bytes
        // exceed the 0.5 GB threshold. The scan still succeeds.
        app.state.last_alert_epoch.mark_failed();
        EXPECT_TRUE(run_scan(app));
        EXPECT_EQ(t.notification_count(), 0u);
    }
    {
        TestApp t;
        DesktopApp& app = t.start();
        // A holder that fails while holding the report's lock poisons it for good.
        try {
            auto guard = app.state.last_report.lock();
            throw std::runtime_error("holder failed");
        } catch (const std::runtime_error&) {
        }
        // Each run still scans, then fails on the poisoned report lock. So two runs mean two
        // scans, no shell call and this error each time.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(run_scan(app).error(), "Erro de lock no relatório");
        EXPECT_EQ(t.scans.load(), 2);
        EXPECT_TRUE(t.shell.calls().empty());
    }
}

}  // namespace
}  // namespace kestrom::desktop
