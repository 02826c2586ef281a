#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "scanner/agent_scan_result.hpp"
#include "scanner/process_snapshot.hpp"

namespace kestrom {

// Reads ~/.codex (worktree checkouts two levels below "worktrees", cache folders, archived
// sessions) and the ChatGPT desktop roots; never writes. Unreadable folders count as absent.
AgentScanResult scan_codex(const std::filesystem::path& home,
                           const std::vector<std::filesystem::path>& chatGptRoots,
                           const ProcessSnapshot& snapshot, int64_t now);

// The agent-phase thread body: scan_codex on the full scan's shared arguments.
AgentScanResult codex_scanner_task(const AgentScanInputs& inputs);

}  // namespace kestrom
