#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/scan_item.hpp"
#include "scanner/agent_scan_result.hpp"
#include "scanner/process_snapshot.hpp"

namespace kestrom {

// A folder of ~/.claude/projects that names a worktree session.
struct ClaudeProjectDir {
    std::filesystem::path path;
    std::string name;  // folder name as text
};

// An entry of ~/.claude/file-history, session-env or tasks.
struct ClaudeSessionEntry {
    std::filesystem::path path;
    std::string name;   // entry name as text
    std::string label;  // "File History Claude", ...
};

struct ClaudeProjectResult {
    std::optional<std::filesystem::path> repo;  // set when the repository folder exists
    ScanItem item;
};

// The path a project folder name stands for, read with "-" as separator and "--" as a
// separator before a dot component ("C--", "F--", "D--" names as drive paths). Pure.
std::string decode_claude_project_dir(std::string_view name);

// The project folder name Claude gives to a folder name or path: every character other than
// an ASCII letter or digit written as "-". Pure.
std::string encode_claude_path_text(std::string_view text);

// The existing folders (links followed) whose absolute path encodes to `encoded` (a text
// beginning with "-"), found by listing from "/" the entries whose encoded names match the
// next part of the text; sorted, and bounded in the number of listings. `complete` is false
// when the bound was reached or a folder on the way could not be listed: other folders may
// then match too. Reads the disk.
struct ClaudeDirMatches {
    std::vector<std::filesystem::path> dirs;
    bool complete = true;
};
ClaudeDirMatches resolve_claude_encoded_dirs(std::string_view encoded);

// One worktree session folder: always an item (active, orphaned or inactive). The worktree
// and its repository are looked up on disk, where the name is matched against existing folders
// before the plain decoding is trusted. Reads the disk (listings, a size walk); never writes.
ClaudeProjectResult scan_claude_project_dir(const ClaudeProjectDir& dir,
                                            const std::set<std::string>& liveCwds, int64_t now,
                                            double staleHours);

// One session-data entry; nothing when its size is 0. Reads the disk (a size walk).
std::optional<ScanItem> scan_claude_session_file(const ClaudeSessionEntry& entry,
                                                 const std::set<std::string>& liveSessions,
                                                 int64_t now, double staleHours);

// Everything the Claude scanner reports: sessions, worktree sessions, session data, and the
// cache targets of Claude Code and the desktop app. Never fails: unreadable folders and files
// count as absent. Reads the disk; never writes; starts no process.
AgentScanResult scan_claude(const std::filesystem::path& home,
                            const std::vector<std::filesystem::path>& configRoots,
                            const std::vector<std::filesystem::path>& logRoots, double staleHours,
                            const ProcessSnapshot& snapshot, int64_t now);

// scan_claude with the shared arguments of the agent phase.
AgentScanResult claude_scanner_task(const AgentScanInputs& inputs);

}  // namespace kestrom
