#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "records/scan_item.hpp"
#include "records/scan_report.hpp"
#include "records/settings.hpp"
#include "scanner/process_snapshot.hpp"
#include "scanner/worktree_items.hpp"

namespace kestrom {

struct FullScanResult {
    ScanReport report;
    ScanPerf perf;
};

// What a caller may fix in advance instead of letting the scan read it from the system.
struct ScanOverrides {
    std::optional<ProcessSnapshot> snapshot;  // used instead of capture_processes
    std::optional<int64_t> now;               // the scan time, Unix seconds
    std::optional<PrListers> prListers;       // used instead of the gh listings
};

// One complete scan from the settings to a report and its timings. Reads the agents' folders,
// the workspace roots and their repositories, starts git and gh processes and many threads;
// never writes and changes nothing in the settings. Resets the process-wide scan counters, so
// one scan runs at a time. Missing data never fails it; it throws only when a thread cannot
// start or a worker fails unexpectedly (no report then).
FullScanResult full_scan(const AppSettings& settings);
FullScanResult full_scan(const AppSettings& settings, const ScanOverrides& overrides);

// The items of one source, in item order. Pure.
std::vector<ScanItem> collect_items_of_app(const std::vector<ScanItem>& items, AppId app);

}  // namespace kestrom
