#include "records/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "base/saturating.hpp"
#include "base/utf8.hpp"
#include "fs/atomic_file.hpp"
#include "fs/file_lock.hpp"
#include "records/autostart.hpp"
#include "records/json_forms.hpp"
#include "records/paths.hpp"

namespace kestrom {

namespace {

constexpr std::string_view SETTINGS_FIELDS[] = {
    "workspaceRoots",   "pinnedPaths",         "scanIntervalMinutes",  "staleHoursThreshold",
    "useRecycleBin",    "launchOnStartup",     "startMinimizedToTray", "githubIntegrationEnabled",
    "alertThresholdGb", "autoCleanSafeCaches", "autoCleanCacheDays",   "language",
    "totalSavedBytes",  "totalFreedDiskBytes", "totalTrashedBytes",    "legacyMigrated",
};

// Every load-change-save of the settings file in this process runs under this lock, so two
// updates of the totals never undo each other and a load never sees another thread's save
// half done.
std::mutex& settings_file_lock() {
    static std::mutex lock;
    return lock;
}

// The load-change-saves and the whole saves also hold an flock on this file beside the settings,
// so that cleanups in other processes (the command line, the MCP server) and the desktop's saves
// do not undo each other.
// Without a config folder to hold it, the update goes on under the process's lock alone (its
// save then fails too).
std::optional<FileLock> lock_settings_file_across_processes() {
    const std::string folder = app_config_dir();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto lock = FileLock::acquire(folder + "/settings.lock", true);
    if (!lock) return std::nullopt;
    return std::move(*lock);
}

nlohmann::ordered_json settings_tree(const AppSettings& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["workspaceRoots"] = json_strings(s.workspaceRoots);
    j["pinnedPaths"] = json_strings(s.pinnedPaths);
    j["scanIntervalMinutes"] = json_u64(s.scanIntervalMinutes);
    j["staleHoursThreshold"] = json_u64(s.staleHoursThreshold);
    j["useRecycleBin"] = s.useRecycleBin;
    j["launchOnStartup"] = s.launchOnStartup;
    j["startMinimizedToTray"] = s.startMinimizedToTray;
    j["githubIntegrationEnabled"] = s.githubIntegrationEnabled;
    j["alertThresholdGb"] = json_f64(s.alertThresholdGb);
    j["autoCleanSafeCaches"] = s.autoCleanSafeCaches;
    j["autoCleanCacheDays"] = json_u64(s.autoCleanCacheDays);
    j["language"] = s.language;
    j["totalSavedBytes"] = json_u64(s.totalSavedBytes);
    j["totalFreedDiskBytes"] = json_u64(s.totalFreedDiskBytes);
    j["totalTrashedBytes"] = json_u64(s.totalTrashedBytes);
    j["legacyMigrated"] = s.legacyMigrated;
    return j;
}

ReadResult<AppSettings> read_settings_node(const JsonNode& node) {
    auto fields = RecordFields::open(node, "AppSettings", SETTINGS_FIELDS, ArrayLength::at_most);
    if (!fields) return std::unexpected(fields.error());
    AppSettings s = default_app_settings();
    fields->defaulted(0, s.workspaceRoots, read_string_list);
    fields->defaulted(1, s.pinnedPaths, read_string_list);
    fields->defaulted(2, s.scanIntervalMinutes, read_u64);
    fields->defaulted(3, s.staleHoursThreshold, read_u64);
    fields->defaulted(4, s.useRecycleBin, read_bool);
    fields->defaulted(5, s.launchOnStartup, read_bool);
    fields->defaulted(6, s.startMinimizedToTray, read_bool);
    fields->defaulted(7, s.githubIntegrationEnabled, read_bool);
    fields->defaulted(8, s.alertThresholdGb, read_f64);
    fields->defaulted(9, s.autoCleanSafeCaches, read_bool);
    fields->defaulted(10, s.autoCleanCacheDays, read_u64);
    fields->defaulted(11, s.language, read_string);
    fields->defaulted(12, s.totalSavedBytes, read_u64);
    fields->defaulted(13, s.totalFreedDiskBytes, read_u64);
    fields->defaulted(14, s.totalTrashedBytes, read_u64);
    fields->defaulted(15, s.legacyMigrated, read_bool);
    if (fields->failed()) return std::unexpected(fields->error());
    return s;
}

// What reading the settings file gave: its bytes, or whether it exists at all.
struct FileRead {
    std::optional<std::string> content;
    bool exists = false;
    std::string error;  // why it could not be read, when it exists
};

FileRead read_whole_file(const std::string& path) {
    FileRead result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.exists =
            errno != ENOENT && errno != ENOTDIR;  // ENOTDIR: a folder on the way is a file
        result.error = std::strerror(errno);
        return result;
    }
    result.exists = true;
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = std::strerror(errno);
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    result.content = std::move(content);
    return result;
}

// A settings file that exists but cannot be read still holds the user's settings (their pinned
// paths among them): nothing replaces it until a read succeeds. Missing is fine.
std::expected<void, std::string> check_replaceable(const std::string& path) {
    FileRead file = read_whole_file(path);
    if (file.content || !file.exists) return {};
    return std::unexpected("the file cannot be read (" + file.error + ") and is left as it is");
}

std::expected<void, std::string> write_settings_file_unlocked(
    const std::string& path, const AppSettings& settings,
    const FsCalls& calls = system_fs_calls()) {
    auto replaceable = check_replaceable(path);
    if (!replaceable) return std::unexpected("Failed to save settings: " + replaceable.error());
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return std::unexpected("Failed to create config dir: " + ec.message());
    }
    auto written = write_file_atomic(path, app_settings_pretty(settings), calls);
    if (!written) return std::unexpected("Failed to save settings: " + written.error());
    return {};
}

std::expected<void, std::string> save_settings_unlocked(const AppSettings& settings) {
    auto written = write_settings_file_unlocked(settings_file_path(), settings);
    if (!written) return written;
    return set_autostart(settings.launchOnStartup);
}

// The settings file's content was read and is invalid; it is about to be replaced by the
// defaults. Keep it beside as "settings.json.invalid" so the totals and paths in it can still be
// recovered by hand, and say so once on standard error. False when it could not be kept: it must
// then not be written over.
bool keep_invalid_file(const std::string& path, const std::string& reason) {
    std::string kept = path + ".invalid";
    std::string line = "[settings] " + lossy_utf8(path) + " is invalid (" + reason + "); ";
    bool moved = ::rename(path.c_str(), kept.c_str()) == 0;
    if (moved)
        line += "kept it as " + lossy_utf8(kept) + " and wrote the defaults\n";
    else
        line += "could not keep it (" + std::string(std::strerror(errno)) +
                "); using the defaults without writing them\n";
    std::fputs(line.c_str(), stderr);
    return moved;
}

AppSettings load_settings_unlocked() {
    std::string path = settings_file_path();
    FileRead file = read_whole_file(path);
    auto defaults = [] {
        AppSettings settings = default_app_settings();
        settings.legacyMigrated = true;
        return settings;
    };

    if (file.exists && !file.content) {
        // Unreadable is not invalid: the file stays where it is, untouched.
        std::string line = "[settings] " + lossy_utf8(path) + " cannot be read (" + file.error +
                           "); using the defaults and leaving the file as it is\n";
        std::fputs(line.c_str(), stderr);
        return defaults();
    }

    std::expected<AppSettings, std::string> parsed = std::unexpected(file.error);
    if (file.content) {
        if (is_valid_utf8(*file.content))
            parsed = read_app_settings(*file.content);
        else
            parsed = std::unexpected(std::string("not valid UTF-8"));
    }

    if (!parsed) {
        // The file we write here is a new one, with the mode the file-creation mask gives.
        AppSettings settings = defaults();
        if (!file.exists || keep_invalid_file(path, parsed.error()))
            (void)write_settings_file_unlocked(path, settings);
        return settings;
    }

    AppSettings settings = std::move(*parsed);
    if (!settings.legacyMigrated) {
        bool all_zero = settings.totalSavedBytes == 0 && settings.totalFreedDiskBytes == 0 &&
                        settings.totalTrashedBytes == 0;
        if (!all_zero) {
            // Old files kept one total only; everything removed back then went to the trash.
            if (settings.totalFreedDiskBytes == 0 && settings.totalTrashedBytes == 0)
                settings.totalTrashedBytes = settings.totalSavedBytes;
            settings.legacyMigrated = true;
            (void)write_settings_file_unlocked(path, settings);
        }
    }
    settings.launchOnStartup = autostart_enabled();
    return settings;
}

}  // namespace

std::vector<std::string> default_workspace_roots() {
    static constexpr std::string_view NAMES[] = {
        "Projects", "projects", "Developer", "Code", "workspace", "workspaces", "dev", "Documents"};
    std::string home = home_dir();
    if (home.empty()) return {};
    if (home.back() != '/') home += '/';

    std::vector<std::string> roots;
    for (std::string_view name : NAMES) {
        std::string path = home + std::string(name);
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            roots.push_back(lossy_utf8(path));
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

AppSettings default_app_settings() {
    AppSettings settings;
    settings.workspaceRoots = default_workspace_roots();
    settings.launchOnStartup = autostart_enabled();
    return settings;
}

std::string settings_file_path() {
    return app_config_dir() + "/settings.json";
}

AppSettings load_settings() {
    std::lock_guard guard(settings_file_lock());
    return load_settings_unlocked();
}

std::expected<void, std::string> write_settings_file(const std::string& path,
                                                     const AppSettings& settings,
                                                     const FsCalls& calls) {
    std::lock_guard guard(settings_file_lock());
    return write_settings_file_unlocked(path, settings, calls);
}

std::expected<void, std::string> save_settings(const AppSettings& settings) {
    std::lock_guard guard(settings_file_lock());
    // Another process's load-change-save would otherwise write its older copy over this one.
    const auto across_processes = lock_settings_file_across_processes();
    return save_settings_unlocked(settings);
}

std::expected<AppSettings, std::string> update_settings_file(
    const std::function<void(AppSettings&)>& change) {
    std::lock_guard guard(settings_file_lock());
    const auto across_processes = lock_settings_file_across_processes();
    AppSettings settings = load_settings_unlocked();
    change(settings);
    auto saved = save_settings_unlocked(settings);
    if (!saved) return std::unexpected(saved.error());
    return settings;
}

AppSettings add_saved_bytes_to_file(uint64_t bytes, DeleteMode mode) {
    std::lock_guard guard(settings_file_lock());
    if (bytes == 0) return load_settings_unlocked();
    const auto across_processes = lock_settings_file_across_processes();
    AppSettings settings = load_settings_unlocked();
    settings.totalSavedBytes = saturating_add(settings.totalSavedBytes, bytes);
    if (mode == DeleteMode::recycle_bin)
        settings.totalTrashedBytes = saturating_add(settings.totalTrashedBytes, bytes);
    else
        settings.totalFreedDiskBytes = saturating_add(settings.totalFreedDiskBytes, bytes);
    (void)save_settings_unlocked(settings);
    return settings;
}

std::expected<AppSettings, std::string> read_app_settings(std::string_view text) {
    return read_json_text<AppSettings>(text, read_settings_node);
}

ReadResult<AppSettings> read_app_settings_node(const JsonNode& node) {
    return read_settings_node(node);
}

std::expected<AppSettings, std::string> read_app_settings_value(const nlohmann::json& value) {
    auto settings = read_settings_node(json_node_from_value(value));
    if (!settings) return std::unexpected(settings.error().text());
    return std::move(*settings);
}

std::string app_settings_compact(const AppSettings& settings) {
    return write_json_compact(settings_tree(settings));
}

std::string app_settings_pretty(const AppSettings& settings) {
    return write_json_pretty(settings_tree(settings));
}

}  // namespace kestrom
