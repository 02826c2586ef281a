#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fs_calls.hpp"
#include "records/cleanup_records.hpp"
#include "records/json_reader.hpp"

namespace kestrom {

// One automatic clean of old caches by the desktop application.
struct AutoCleanEntry {
    int64_t timestampEpoch = 0;
    uint64_t succeeded = 0;
    uint64_t failed = 0;
    uint64_t totalFreedBytes = 0;
    DeleteMode mode = DeleteMode::recycle_bin;
    std::vector<std::string> itemNames;

    bool operator==(const AutoCleanEntry&) const = default;
};

inline constexpr size_t AUTO_CLEAN_HISTORY_LIMIT = 20;

// "auto_clean_history.json" in the configuration folder. Creates nothing.
std::string auto_clean_history_path();

// The stored history, newest first. Never fails: a missing, unreadable or unparsable file (one
// bad entry included) gives an empty list. Reads the disk.
std::vector<AutoCleanEntry> load_auto_clean_history();

// Puts the entry in front of the stored history, keeps the newest 20 and writes the file
// (replaced by a rename, never rewritten in place). Returns that list even when the write
// failed; folder and file problems are ignored.
std::vector<AutoCleanEntry> append_auto_clean_history(AutoCleanEntry entry,
                                                      const FsCalls& calls = system_fs_calls());

// The reader of one entry (object or array of the six fields), and of a whole history text.
ReadResult<AutoCleanEntry> read_auto_clean_entry(const JsonNode& node);
[[nodiscard]] std::expected<std::vector<AutoCleanEntry>, std::string> read_auto_clean_history(
    std::string_view text);

// The compact form of one entry, and the pretty form of a history (the file's content).
std::string auto_clean_entry_compact(const AutoCleanEntry& entry);
std::string auto_clean_history_pretty(const std::vector<AutoCleanEntry>& entries);

}  // namespace kestrom
