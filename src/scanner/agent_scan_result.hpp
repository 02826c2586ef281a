#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "git/worktree_probe.hpp"
#include "records/scan_item.hpp"
#include "records/scan_report.hpp"
#include "scanner/cache_target.hpp"
#include "scanner/process_snapshot.hpp"
#include "scanner/repo_set.hpp"

namespace kestrom {

// What one agent scanner hands back to the full scan.
struct AgentScanResult {
    std::vector<ScanItem> items;                               // finished items, scanner order
    std::vector<CacheTarget> cacheTargets;                     // still to be measured
    std::vector<WorktreeCandidate> worktreeCandidates;         // still to be inspected
    std::vector<ActiveSession> activeSessions;                 // running or not
    std::vector<std::pair<AppId, std::string>> detectedPaths;  // agent folders that exist
    RepoSet repos;                                             // repositories found on the way
    std::set<std::string> liveCwds;                            // path keys of live sessions
    uint64_t elapsedMs = 0;                                    // the scanner's own run time
};

// The empty result every scanner starts from. Pure.
AgentScanResult new_agent_scan_result();

// The desktop-app folders handed to every agent scanner; built without existence tests
// and without removing duplicates.
struct AgentRoots {
    std::vector<std::filesystem::path> claudeDesktopDirs;
    std::vector<std::filesystem::path> claudeDesktopLogDirs;
    std::vector<std::filesystem::path> antigravityAppDirs;
    std::vector<std::filesystem::path> cursorAppDirs;
    std::vector<std::filesystem::path> cursorAgentStoreDirs;
    std::vector<std::filesystem::path> chatGptAppDirs;
    std::vector<std::filesystem::path> hermesHomeDirs;
};

// Builds the seven lists from the base folders HOME, CONFIG, DATA and CACHE. Pure: touches
// neither the disk nor the environment.
AgentRoots build_agent_roots(const std::filesystem::path& home, const std::filesystem::path& config,
                             const std::filesystem::path& data, const std::filesystem::path& cache);

// The shared arguments of the five scanner tasks of one full scan. The referenced values
// outlive the agent phase and are only read while it runs.
struct AgentScanInputs {
    const std::filesystem::path& home;
    const std::filesystem::path& data;
    const AgentRoots& roots;
    const ProcessSnapshot& snapshot;
    double staleHours;  // staleHoursThreshold as hours
    int64_t now;        // scan time, Unix seconds
};

// Whole milliseconds since `start` on the monotonic clock, rounded down.
inline uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    return ns <= 0 ? 0 : static_cast<uint64_t>(ns) / 1'000'000u;
}

}  // namespace kestrom
