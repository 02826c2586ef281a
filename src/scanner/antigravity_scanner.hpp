#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/scan_item.hpp"
#include "records/scan_report.hpp"
#include "scanner/agent_scan_result.hpp"
#include "scanner/process_snapshot.hpp"

namespace kestrom {

// One folder of ".gemini/antigravity/brain", with its name (the conversation id) as text.
struct AntigravityBrain {
    std::filesystem::path path;
    std::string name;
};

// What one brain folder yields: a session only while its conversation is recent, an item
// only when it is recent or stale and holds more than 10240 bytes.
struct AntigravityBrainResult {
    std::optional<ActiveSession> session;
    std::optional<ScanItem> item;
};

// Reads ~/.gemini/antigravity (worktrees, brains) and the desktop roots; never writes.
// Unreadable folders and files count as absent.
AgentScanResult scan_antigravity(const std::filesystem::path& home,
                                 const std::vector<std::filesystem::path>& desktopRoots,
                                 const ProcessSnapshot& snapshot, double staleHours, int64_t now);

// conversations/<id>.db when something exists there, else <id>.pb, else nothing. Two
// metadata lookups.
std::optional<std::filesystem::path> find_conversation_file(
    const std::filesystem::path& conversations, const std::string& id);

// The latest modification time (Unix seconds) of the folder, the conversation file, its
// ".db-wal"/".db-shm" side files and the folder's transcripts. Reads metadata only.
int64_t conversation_last_activity(const std::filesystem::path& conversations,
                                   const std::string& id,
                                   const std::optional<std::filesystem::path>& conversationFile,
                                   const std::filesystem::path& folder);

// Classifies one brain folder. Reads metadata, walks the folder for its size and reads its
// plan files for a title; never writes.
AntigravityBrainResult scan_antigravity_brain_dir(const AntigravityBrain& brain,
                                                  const std::filesystem::path& conversations,
                                                  const ProcessSnapshot& snapshot,
                                                  double staleHours, int64_t now);

// The display title of a brain folder, from its first usable plan heading, else its first
// plain entry name, else its id. Reads up to three files and one listing.
std::string describe_brain(const std::filesystem::path& brain, const std::string& id,
                           bool conversationExists);

// The agent-phase thread body: scan_antigravity on the full scan's shared arguments.
AgentScanResult antigravity_scanner_task(const AgentScanInputs& inputs);

}  // namespace kestrom
