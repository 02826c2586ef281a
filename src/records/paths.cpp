/*
 * Works out the per-user folders from the environment, with the user database as a fallback.
 * home_dir takes HOME first and then the password entry of the current uid. xdg_dir accepts an XDG
 * variable only when it is an absolute path, and otherwise appends a relative path to home_dir.
 * app_config_dir tries the config folder, then the data folder, then a relative path.
 */
#include "records/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kestrom {

namespace {

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string join(const std::string& base, const std::string& name) {
    std::string joined = base;
    // A slash is added only when the base is non-empty and does not already end in one: "/home/a"
    // and ".config" give "/home/a/.config", "/home/a/" gets no second slash, and an empty base
    // yields just the name.
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

// An XDG variable counts only when it holds an absolute path; otherwise the folder falls back
// to its place in the home folder.
std::string xdg_dir(const char* variable, const char* home_relative) {
    std::string value = env_text(variable);
    if (!value.empty() && value.front() == '/') return value;
    std::string home = home_dir();
    if (home.empty()) return {};
    return join(home, home_relative);
}

}  // namespace

std::string home_dir() {
    std::string home = env_text("HOME");
    if (!home.empty()) return home;

    // sysconf returns -1 when the system sets no limit, so the buffer then starts at 16384 bytes.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // ERANGE means the buffer was too small, so each retry doubles it. Any other error, or a uid
    // with no entry, leaves found null and gives an empty result.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr) return {};
    return found->pw_dir;
}

std::string xdg_config_dir() {
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}
std::string xdg_data_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}
std::string xdg_cache_dir() {
    return xdg_dir("XDG_CACHE_HOME", ".cache");
}

std::string app_config_dir() {
    std::string base = xdg_config_dir();
    // Both folders come from home_dir, so this fallback can only change the result when home is
    // unknown and XDG_DATA_HOME holds an absolute path.
    if (base.empty()) base = xdg_data_dir();
    if (base.empty()) return "./Kestrom";
    return join(base, "Kestrom");
}

}  // namespace kestrom
