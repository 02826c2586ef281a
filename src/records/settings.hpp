#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fs_calls.hpp"
#include "records/cleanup_records.hpp"
#include "records/json_reader.hpp"

namespace kestrom {

// The user's preferences and the lifetime totals of reclaimed space, stored as
// "settings.json" in the configuration folder. Field order is the key order of every form.
struct AppSettings {
    std::vector<std::string> workspaceRoots;
    std::vector<std::string> pinnedPaths;
    uint64_t scanIntervalMinutes = 15;
    uint64_t staleHoursThreshold = 24;
    bool useRecycleBin = true;
    bool launchOnStartup = false;
    bool startMinimizedToTray = false;
    bool githubIntegrationEnabled = true;
    double alertThresholdGb = 3.0;
    bool autoCleanSafeCaches = false;
    uint64_t autoCleanCacheDays = 7;
    std::string language = "auto";
    uint64_t totalSavedBytes = 0;
    uint64_t totalFreedDiskBytes = 0;
    uint64_t totalTrashedBytes = 0;
    bool legacyMigrated = false;

    bool operator==(const AppSettings&) const = default;
};

// The existing folders among ~/Projects, ~/projects, ~/Developer, ~/Code, ~/workspace,
// ~/workspaces, ~/dev and ~/Documents, sorted by bytes, without duplicates. Empty without a
// home folder. Reads the disk (stat only).
std::vector<std::string> default_workspace_roots();

// The defaults; the workspace roots and launchOnStartup are looked up afresh on each call.
AppSettings default_app_settings();

// "settings.json" in the configuration folder. Creates nothing.
std::string settings_file_path();

// Reads the settings file; never fails. A missing or invalid file is replaced by the defaults
// (an invalid one is first kept as "settings.json.invalid"); a file that exists but cannot be
// read is left as it is and the defaults are used in memory only (said once on standard error).
// A pending migration of the lifetime totals is written back. launchOnStartup always reports
// the autostart entry.
AppSettings load_settings();

// Writes the record in the pretty form to `path`, creating its folders. Fails with
// "Failed to create config dir: ...", "Failed to serialize settings: ..." or
// "Failed to save settings: ...". The file is replaced by a rename, never rewritten in place;
// a file that exists but cannot be read is never replaced ("Failed to save settings: the file
// cannot be read (<cause>) and is left as it is").
[[nodiscard]] std::expected<void, std::string> write_settings_file(
    const std::string& path, const AppSettings& settings, const FsCalls& calls = system_fs_calls());

// Writes the settings file, then writes or removes the autostart entry to match
// launchOnStartup, under the same locks as add_saved_bytes_to_file, so that an update of the
// totals in another process never writes its older copy over this one. Fails with
// write_settings_file's error (the entry is then untouched) or with set_autostart's.
[[nodiscard]] std::expected<void, std::string> save_settings(const AppSettings& settings);

// Loads the settings (as load_settings does), applies `change` and saves them (save_settings),
// under the same locks as add_saved_bytes_to_file, so neither undoes the other.
// Returns the record as saved, or save_settings' error.
[[nodiscard]] std::expected<AppSettings, std::string> update_settings_file(
    const std::function<void(AppSettings&)>& change);

// Adds freed bytes to the lifetime totals in the settings file (totalSavedBytes, and
// totalTrashedBytes or totalFreedDiskBytes by mode, all saturating) and saves; the save's
// error is dropped. Returns the record as saved. Load, change and save run under one
// process-wide lock and an flock on "settings.lock" in the config folder (made when missing),
// so concurrent updates in any number of processes never undo each other. 0 bytes writes
// nothing.
AppSettings add_saved_bytes_to_file(uint64_t bytes, DeleteMode mode);

// The settings reader, on JSON text or on an already parsed value: an object (missing keys
// take the defaults) or an array of up to 16 fields by position. All or nothing; fails with
// the reader's message.
[[nodiscard]] std::expected<AppSettings, std::string> read_app_settings(std::string_view text);
[[nodiscard]] std::expected<AppSettings, std::string> read_app_settings_value(
    const nlohmann::json& value);
// The same on a node of a parsed document; the error keeps the node's position.
ReadResult<AppSettings> read_app_settings_node(const JsonNode& node);

// The compact form (no blanks) and the pretty form (the file's content), keys in field order.
std::string app_settings_compact(const AppSettings& settings);
std::string app_settings_pretty(const AppSettings& settings);

}  // namespace kestrom
