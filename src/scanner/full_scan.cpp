/*
 * Runs one whole scan and folds its parts into a ScanReport with timings. full_scan first runs
 * three probes on their own threads (gh detection, the process snapshot, repository discovery),
 * then the five agent scanners on their own threads, and merges their cache targets, repositories,
 * live working folders, sessions and detected folders. Items are then taken with one finding per
 * path key: scanner items, cache items, worktree metadata items, then worktree candidates, the
 * first finding of a folder winning. The items are sorted, summarized per source and totalled, and
 * timings are read back by scanner position.
 */
#include "scanner/full_scan.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "base/scan_counters.hpp"
#include "fs/tree_walk.hpp"
#include "git/pr_lookup.hpp"
#include "git/worktree_probe.hpp"
#include "records/paths.hpp"
#include "scanner/agent_scan_result.hpp"
#include "scanner/antigravity_scanner.hpp"
#include "scanner/cache_target.hpp"
#include "scanner/claude_scanner.hpp"
#include "scanner/codex_scanner.hpp"
#include "scanner/cursor_scanner.hpp"
#include "scanner/hermes_scanner.hpp"
#include "scanner/item_order.hpp"
#include "scanner/repo_discovery.hpp"
#include "scanner/repo_set.hpp"
#include "scanner/repo_worktrees.hpp"
#include "scanner/scan_primitives.hpp"
#include "scanner/scan_threads.hpp"
#include "scanner/work_pool.hpp"

namespace kestrom {
namespace {

// The summaries come in this order, whatever order the sources were scanned in.
constexpr AppId SUMMARY_ORDER[] = {AppId::claude,         AppId::antigravity, AppId::cursor,
                                   AppId::codex_chat_gpt, AppId::hermes,      AppId::git_workspace};

// std::call_once raises the limit once per process even when several scans start together.
void raise_open_file_limit_once() {
    static std::once_flag once;
    std::call_once(once, [] { raise_open_file_limit(); });
}

// An empty folder text takes the fallback, so an unset location never becomes an empty path.
std::filesystem::path folder_or(const std::string& folder, const std::filesystem::path& fallback) {
    return folder.empty() ? fallback : std::filesystem::path{folder};
}

int64_t unix_seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Truncates: 1,999,999 ns gives 1 ms.
uint64_t ns_to_ms(uint64_t ns) {
    return ns / 1'000'000u;
}

// Adds the candidate unless its folder was already found; the first finding wins.
void take_candidate(std::set<std::string>& seen, std::vector<WorktreeCandidate>& candidates,
                    const WorktreeCandidate& candidate) {
    if (seen.insert(path_key(candidate.path)).second) candidates.push_back(candidate);
}

// Same rule as take_candidate: a later item for an already seen folder is dropped before it
// reaches push_item_with_pin.
void take_item(std::set<std::string>& seen, std::vector<ScanItem>& items,
               const std::set<std::string>& pinned, ScanItem item) {
    if (seen.insert(path_key(item.path)).second) push_item_with_pin(items, pinned, std::move(item));
}

// The summary of one source.
AppSummary summarize_app(AppId app, const std::vector<ScanItem>& items,
                         const std::vector<ActiveSession>& sessions,
                         const std::map<AppId, std::vector<std::string>>& detected,
                         size_t repoCount, const ProcessSnapshot& snapshot) {
    AppSummary s;
    s.app = app;
    s.label = std::string(app_label(app));
    // A source with no detected folders keeps an empty list.
    if (const auto it = detected.find(app); it != detected.end()) s.detectedPaths = it->second;
    // The repository line goes only to the git_workspace summary, after its detected folders; zero
    // repositories adds no line.
    if (app == AppId::git_workspace && repoCount > 0)
        s.detectedPaths.push_back(std::to_string(repoCount) + " Git repositories scanned");
    s.processRunning = process_running(snapshot, app);
    for (const auto& session : sessions) {
        // Only running sessions of this source count.
        if (session.app == app && session.isRunning) ++s.activeSessionsCount;
    }
    const auto own = collect_items_of_app(items, app);
    s.totalItems = own.size();
    for (const auto& item : own) {
        // totalItems counts every item of the source, but only reclaimable items add to
        // reclaimableBytes.
        if (is_reclaimable(item.sessionState)) s.reclaimableBytes += item.sizeBytes;
    }
    return s;
}

}  // namespace

std::vector<ScanItem> collect_items_of_app(const std::vector<ScanItem>& items, AppId app) {
    std::vector<ScanItem> out;
    for (const auto& item : items) {
        if (item.app == app) out.push_back(item);
    }
    return out;
}

std::vector<AppSummary> build_app_summaries(
    const std::vector<ScanItem>& items, const std::vector<ActiveSession>& sessions,
    const std::map<AppId, std::vector<std::string>>& detected, size_t repoCount,
    const ProcessSnapshot& snapshot) {
    std::vector<AppSummary> out;
    // Six summaries every time, one per source, even for a source that found nothing.
    for (AppId app : SUMMARY_ORDER) {
        out.push_back(summarize_app(app, items, sessions, detected, repoCount, snapshot));
    }
    return out;
}

void fill_report_totals(ScanReport& report) {
    // Reset first so filling one report twice does not double its totals.
    report.totalReclaimableBytes = 0;
    report.safeReclaimableBytes = 0;
    report.dietReclaimableBytes = 0;
    for (const auto& item : report.items) {
        if (!is_reclaimable(item.sessionState)) continue;
        report.totalReclaimableBytes += item.sizeBytes;
        // The safe total needs safe_zero_loss risk, auto-selection and no pin; the diet total
        // takes heavyArtifactsBytes rather than sizeBytes from any unpinned reclaimable item,
        // whatever its risk.
        if (item.riskLevel == RiskLevel::safe_zero_loss && item.safeToAutoSelect && !item.isPinned)
            report.safeReclaimableBytes += item.sizeBytes;
        if (!item.isPinned) report.dietReclaimableBytes += item.heavyArtifactsBytes;
    }
}

void take_first_items(std::vector<AgentScanResult>& results, std::vector<ScanItem> cacheItems,
                      std::set<std::string>& seen, const std::set<std::string>& pinned,
                      std::vector<ScanItem>& items) {
    // Scanner items come before cache items, so a folder found by both keeps the scanner's item.
    for (auto& r : results) {
        for (auto& item : r.items) take_item(seen, items, pinned, std::move(item));
    }
    for (auto& item : cacheItems) take_item(seen, items, pinned, std::move(item));
}

std::vector<WorktreeCandidate> take_first_candidates(const std::vector<AgentScanResult>& results,
                                                     std::vector<RepoWorktrees>& repoWorktrees,
                                                     std::set<std::string>& seen,
                                                     const std::set<std::string>& pinned,
                                                     std::vector<ScanItem>& items) {
    std::vector<WorktreeCandidate> candidates;
    for (const auto& r : results) {
        for (const auto& c : r.worktreeCandidates) take_candidate(seen, candidates, c);
    }
    // Per repository, metadata items go straight into items and claudeCandidates into the
    // candidates, all before the loop below takes any gitCandidates.
    for (auto& rw : repoWorktrees) {
        for (auto& item : rw.metadataItems) take_item(seen, items, pinned, std::move(item));
        for (const auto& c : rw.claudeCandidates) take_candidate(seen, candidates, c);
    }
    for (const auto& rw : repoWorktrees) {
        for (const auto& c : rw.gitCandidates) take_candidate(seen, candidates, c);
    }
    return candidates;
}

FullScanResult full_scan(const AppSettings& settings) {
    return full_scan(settings, ScanOverrides{});
}

FullScanResult full_scan(const AppSettings& settings, const ScanOverrides& overrides) {
    // Raised before any thread starts opening folders.
    raise_open_file_limit_once();

    // Start.
    reset_scan_counters();
    const auto start = std::chrono::steady_clock::now();
    // A fixed now from the overrides makes age and staleness results repeatable.
    const int64_t now = overrides.now ? *overrides.now : unix_seconds_now();
    const double staleHours = static_cast<double>(settings.staleHoursThreshold);
    std::set<std::string> pinned;
    // Pins are compared by path_key, the same key that keeps one finding per folder.
    for (const auto& p : settings.pinnedPaths) pinned.insert(path_key(p));

    // Base folders.
    const std::filesystem::path home = folder_or(home_dir(), ".");
    const auto data = folder_or(xdg_data_dir(), home / ".local" / "share");
    const auto config = folder_or(xdg_config_dir(), home / ".config");
    const auto cache = folder_or(xdg_cache_dir(), home / ".cache");
    const AgentRoots roots = build_agent_roots(home, config, data, cache);

    // Probes.
    GhStatus gh;
    ProcessSnapshot snapshot;
    RepoDiscovery discovery;
    uint64_t ghDetectMs = 0;
    uint64_t processCaptureMs = 0;
    // Each lambda writes only its own captured variables, which the lines below read.
    run_all_on_own_threads({
        [&] {
            const auto t = std::chrono::steady_clock::now();
            gh = detect_gh(settings.githubIntegrationEnabled);
            ghDetectMs = elapsed_ms_since(t);
        },
        [&] {
            const auto t = std::chrono::steady_clock::now();
            snapshot = overrides.snapshot ? *overrides.snapshot : capture_processes();
            processCaptureMs = elapsed_ms_since(t);
        },
        [&] { discovery = discover_repos(settings.workspaceRoots); },
    });
    // Discovered repositories seed the set; repositories reported by the scanners are added below.
    RepoSet repoSet = std::move(discovery.repos);

    // Agent scanners, taken in this order whatever order they finish in.
    const AgentScanInputs inputs{home, data, roots, snapshot, staleHours, now};
    // results keeps this list order, and perf below reads results[0] to results[4] as claude,
    // antigravity, cursor, codex and hermes.
    auto results = run_on_own_threads<AgentScanResult>({
        [&] { return claude_scanner_task(inputs); },
        [&] { return antigravity_scanner_task(inputs); },
        [&] { return cursor_scanner_task(inputs); },
        [&] { return codex_scanner_task(inputs); },
        [&] { return hermes_scanner_task(inputs); },
    });
    std::vector<CacheTarget> cacheTargets;
    std::set<std::string> liveCwds;
    std::vector<ActiveSession> sessions;
    std::map<AppId, std::vector<std::string>> detected;
    // Merges in result order; detected folders are grouped by source, and the liveCwds set drops
    // repeats.
    for (auto& r : results) {
        cacheTargets.insert(cacheTargets.end(), r.cacheTargets.begin(), r.cacheTargets.end());
        repoSet.insert(r.repos.begin(), r.repos.end());
        liveCwds.insert(r.liveCwds.begin(), r.liveCwds.end());
        sessions.insert(sessions.end(), r.activeSessions.begin(), r.activeSessions.end());
        for (const auto& [app, folder] : r.detectedPaths) detected[app].push_back(folder);
    }

    // Cache items, then every item with one finding per folder.
    auto cacheResults = cache_items(cacheTargets, snapshot, now);
    std::set<std::string> seen;
    std::vector<ScanItem> items;
    take_first_items(results, std::move(cacheResults), seen, pinned, items);

    // Worktrees: agents' candidates beat a repository's Claude worktrees, which beat plain
    // linked Git worktrees.
    const auto worktreeStart = std::chrono::steady_clock::now();
    // seen is shared with the item take above, so a folder already taken as an item is never taken
    // again as a worktree candidate.
    const std::vector<std::filesystem::path> repos(repoSet.begin(), repoSet.end());
    auto repoWorktrees = scan_repos_worktrees(repos, liveCwds, now);
    const auto candidates = take_first_candidates(results, repoWorktrees, seen, pinned, items);
    const auto infos = parallel_map(candidates, inspect_worktree);
    push_worktree_items(infos, gh, now, staleHours, items, pinned,
                        overrides.prListers ? *overrides.prListers : gh_pr_listers());
    const uint64_t workspaceWorktreesMs = elapsed_ms_since(worktreeStart);

    // Summaries are built after sorting, so each summary sees its items in report order.
    sort_report_order(items);

    ScanReport report;
    // repoSet.size() covers repositories from discovery and from the scanners alike.
    report.apps = build_app_summaries(items, sessions, detected, repoSet.size(), snapshot);
    report.items = std::move(items);
    fill_report_totals(report);

    // Read after all sizing and pull-request lookups, so the counters cover the whole scan.
    const ScanCounterValues counters = read_scan_counters();
    report.scannedAtEpoch = now;
    // durationMs runs from just after the counter reset to here, probes and threads included.
    report.durationMs = elapsed_ms_since(start);
    report.activeSessions = std::move(sessions);
    report.workspaceRoots = settings.workspaceRoots;
    report.ghAvailable = gh.available;
    report.ghUser = gh.login;

    ScanPerf perf;
    perf.totalMs = report.durationMs;
    perf.processCaptureMs = processCaptureMs;
    perf.ghDetectMs = ghDetectMs;
    perf.claudeMs = results[0].elapsedMs;
    perf.antigravityMs = results[1].elapsedMs;
    perf.cursorMs = results[2].elapsedMs;
    perf.codexMs = results[3].elapsedMs;
    perf.hermesMs = results[4].elapsedMs;
    perf.workspaceDiscoveryMs = discovery.elapsedMs;
    perf.workspaceWorktreesMs = workspaceWorktreesMs;
    // Counter nanoseconds become milliseconds by truncation.
    perf.calcDirSizeMs = ns_to_ms(counters.dirSizeNs);
    perf.calcDirSizeCalls = counters.dirSizeCalls;
    perf.calcWtSizeMs = ns_to_ms(counters.worktreeSizeNs);
    perf.calcWtSizeCalls = counters.worktreeSizeCalls;
    perf.ghPrMs = ns_to_ms(counters.pullRequestNs);
    perf.ghPrCalls = counters.pullRequestCalls;
    perf.totalItems = report.items.size();
    perf.discoveredRepos = repoSet.size();

    return FullScanResult{std::move(report), std::move(perf)};
}

}  // namespace kestrom
