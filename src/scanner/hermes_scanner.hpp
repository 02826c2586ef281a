#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scanner/agent_scan_result.hpp"
#include "scanner/cache_target.hpp"
#include "scanner/process_snapshot.hpp"

namespace kestrom {

// Reads the Hermes home (the first of `hermesRoots` that is a folder) and its session map;
// ~/.hermes only marks Hermes as present and is never read. Never writes; unreadable folders
// and files count as absent. Produces cache targets, at most one session and detected paths.
AgentScanResult scan_hermes(const std::filesystem::path& home, const std::filesystem::path& data,
                            const std::vector<std::filesystem::path>& hermesRoots,
                            const ProcessSnapshot& snapshot);

// Appends one cache target per sub-folder of `folder` (links followed), classified by its
// name; nothing when the folder cannot be listed. Reads one listing.
void classify_hermes_cache_dir(const std::filesystem::path& folder, const std::string& label,
                               bool hermesRunning, std::vector<CacheTarget>& targets);

// The agent-phase thread body: scan_hermes on the full scan's shared arguments.
AgentScanResult hermes_scanner_task(const AgentScanInputs& inputs);

}  // namespace kestrom
