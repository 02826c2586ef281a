#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/scan_item.hpp"
#include "records/scan_report.hpp"
#include "records/settings.hpp"
#include "scanner/agent_scan_result.hpp"
#include "scanner/process_snapshot.hpp"
#include "scanner/repo_worktrees.hpp"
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

// The scanners' items in result order, then the cache items, each appended through
// push_item_with_pin only when the path key of its folder is new to `seen`. Pure.
void take_first_items(std::vector<AgentScanResult>& results, std::vector<ScanItem> cacheItems,
                      std::set<std::string>& seen, const std::set<std::string>& pinned,
                      std::vector<ScanItem>& items);

// The worktree candidates whose folders are new to `seen`: the scanners' candidates in result
// order, then per repository its orphaned-metadata items (appended to `items` the same way as
// above) and its Claude worktrees, then every repository's linked Git worktrees. Pure.
std::vector<WorktreeCandidate> take_first_candidates(const std::vector<AgentScanResult>& results,
                                                     std::vector<RepoWorktrees>& repoWorktrees,
                                                     std::set<std::string>& seen,
                                                     const std::set<std::string>& pinned,
                                                     std::vector<ScanItem>& items);

// One summary per source, Claude, Antigravity, Cursor, Codex / ChatGPT, Hermes, Git /
// Workspace, from the sorted items, the sessions, the detected folders and the number of
// repositories scanned. Pure.
std::vector<AppSummary> build_app_summaries(
    const std::vector<ScanItem>& items, const std::vector<ActiveSession>& sessions,
    const std::map<AppId, std::vector<std::string>>& detected, size_t repoCount,
    const ProcessSnapshot& snapshot);

// Sets the report's three reclaimable totals from its items. Pure.
void fill_report_totals(ScanReport& report);

}  // namespace kestrom
