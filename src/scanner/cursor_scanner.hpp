#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/scan_item.hpp"
#include "scanner/agent_scan_result.hpp"
#include "scanner/process_snapshot.hpp"

namespace kestrom {

// One folder of a Cursor agent store root, with its name as text.
struct CursorAgentStore {
    std::filesystem::path path;
    std::string name;
};

// Reads ~/.cursor (cleanup remnants, worktree checkouts), the agent store roots and the
// desktop configuration roots; never writes. Unreadable folders count as absent.
AgentScanResult scan_cursor(const std::filesystem::path& home,
                            const std::vector<std::filesystem::path>& configRoots,
                            const std::vector<std::filesystem::path>& storeRoots,
                            const ProcessSnapshot& snapshot, double staleHours, int64_t now);

// The item of one agent store; nothing when it holds less than 4096 bytes. Walks the store
// for its size; never writes.
std::optional<ScanItem> scan_cursor_agent_store(const CursorAgentStore& store, int64_t now,
                                                const ProcessSnapshot& snapshot, double staleHours);

// The agent-phase thread body: scan_cursor on the full scan's shared arguments.
AgentScanResult cursor_scanner_task(const AgentScanInputs& inputs);

}  // namespace kestrom
