#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "records/scan_item.hpp"

namespace kestrom {

// One source in a report.
struct AppSummary {
    AppId app = AppId::claude;
    std::string label;
    std::vector<std::string> detectedPaths;
    bool processRunning = false;
    std::uint64_t activeSessionsCount = 0;
    std::uint64_t totalItems = 0;
    std::uint64_t reclaimableBytes = 0;
};

// One agent session found on disk.
struct ActiveSession {
    AppId app = AppId::claude;
    std::string appLabel;
    std::string sessionId;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> cwd;
    std::optional<std::string> name;
    std::string status;
    bool isRunning = false;
};

// The result of one full scan.
struct ScanReport {
    std::int64_t scannedAtEpoch = 0;
    std::uint64_t durationMs = 0;
    std::vector<AppSummary> apps;
    std::vector<ActiveSession> activeSessions;
    std::vector<ScanItem> items;
    std::uint64_t totalReclaimableBytes = 0;
    std::uint64_t safeReclaimableBytes = 0;
    std::uint64_t dietReclaimableBytes = 0;
    std::vector<std::string> workspaceRoots;
    bool ghAvailable = false;
    std::optional<std::string> ghUser;
};

// The timings and counters of one scan.
struct ScanPerf {
    std::uint64_t totalMs = 0;
    std::uint64_t processCaptureMs = 0;
    std::uint64_t ghDetectMs = 0;
    std::uint64_t claudeMs = 0;
    std::uint64_t antigravityMs = 0;
    std::uint64_t cursorMs = 0;
    std::uint64_t codexMs = 0;
    std::uint64_t hermesMs = 0;
    std::uint64_t workspaceDiscoveryMs = 0;
    std::uint64_t workspaceWorktreesMs = 0;
    std::uint64_t calcDirSizeMs = 0;
    std::uint64_t calcDirSizeCalls = 0;
    std::uint64_t calcWtSizeMs = 0;
    std::uint64_t calcWtSizeCalls = 0;
    std::uint64_t ghPrMs = 0;
    std::uint64_t ghPrCalls = 0;
    std::uint64_t totalItems = 0;
    std::uint64_t discoveredRepos = 0;
};

// One direct entry of an inspected folder.
struct InspectEntry {
    std::string name;
    std::string path;
    std::uint64_t sizeBytes = 0;
    bool isDir = false;
};

// The contents of one folder.
struct InspectResult {
    std::string path;
    std::uint64_t totalFiles = 0;
    std::uint64_t totalDirs = 0;
    std::vector<InspectEntry> topEntries;
};

// Declaration-order trees (the base of the compact and pretty texts). Pure.
nlohmann::ordered_json to_ordered_json(const AppSummary& summary);
nlohmann::ordered_json to_ordered_json(const ActiveSession& session);
nlohmann::ordered_json to_ordered_json(const ScanReport& report);
nlohmann::ordered_json to_ordered_json(const ScanPerf& perf);
nlohmann::ordered_json to_ordered_json(const InspectEntry& entry);
nlohmann::ordered_json to_ordered_json(const InspectResult& result);

// Value forms (keys in byte order).
nlohmann::json to_value(const AppSummary& summary);
nlohmann::json to_value(const ActiveSession& session);
nlohmann::json to_value(const InspectResult& result);

// Compact texts.
std::string to_compact_text(const ScanReport& report);
std::string to_compact_text(const InspectResult& result);

// Pretty texts.
std::string to_pretty_text(const ScanReport& report);
std::string to_pretty_text(const ScanPerf& perf);
std::string to_pretty_text(const InspectResult& result);

}  // namespace kestrom
