/*
 * Opens folders, web addresses and the trash by starting xdg-open detached, and asks the user for
 * a folder through a zenity dialog. For a path, explorer_target picks what to show: the path
 * itself when it is a directory, otherwise its parent as worked out by parent_text, so a file
 * opens its containing folder. Failures come back as error text in std::expected rather than as
 * exceptions.
 */
#include "desktop/desktop_helpers.hpp"

#include <sys/stat.h>

#include "agent_bridge/detached_process.hpp"
#include "github/probe_runner.hpp"

namespace kestrom::desktop {

namespace {

// The path without its last component, as text: "/a/b/" gives "/a", "/a" gives "/", "a" gives
// the empty text. nullopt for the empty path and for "/" (which has none).
std::optional<std::string> parent_text(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed.empty() || trimmed == "/") return std::nullopt;
    std::string::size_type slash = trimmed.rfind('/');
    // No slash means a bare name, whose parent is the current folder, given as the empty text.
    if (slash == std::string::npos) return std::string();
    std::string parent = trimmed.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    // Empty only when the last slash sat at index 0, as in "/a", whose parent is the root.
    if (parent.empty()) return std::string("/");
    return parent;
}

}  // namespace

std::optional<std::string> explorer_target(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    std::string target;
    // A directory opens as itself; anything else, or a path that stat cannot see, falls back to
    // its parent text.
    if (exists && S_ISDIR(info.st_mode)) {
        target = path;
    } else {
        std::optional<std::string> parent = parent_text(path);
        if (!parent) return std::nullopt;
        target = std::move(*parent);
        if (exists && target.empty()) target.push_back('.');  // a file in the current folder
    }
    // A leading '-' gets "./" in front so xdg-open does not read it as an option: "-x" becomes
    // "./-x".
    if (target.starts_with('-')) target.insert(0, "./");
    return target;
}

std::expected<void, std::string> open_in_explorer(const std::string& path) {
    std::optional<std::string> target = explorer_target(path);
    if (!target) return std::unexpected(std::string("Path not found on disk"));
    auto started = start_detached({"xdg-open", *target});
    if (!started) return std::unexpected("Failed to open file manager: " + started.error());
    return {};
}

std::expected<void, std::string> open_url(const std::string& url) {
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        return std::unexpected(std::string("Invalid URL"));
    auto started = start_detached({"xdg-open", url});
    if (!started) return std::unexpected("Failed to open browser: " + started.error());
    return {};
}

void open_recycle_bin() {
    (void)start_detached({"xdg-open", "trash:///"});
}

std::optional<std::string> pick_folder_dialog() {
    ProgramRun run = run_program_captured(
        {"zenity", "--file-selection", "--directory", "--title=Select workspace folder"});
    // Only a run that never started is refused here; any other end falls through to the output
    // check, where empty output also gives nullopt.
    if (run.end == ProgramRun::End::not_started) return std::nullopt;
    std::string folder = output_text(run.out);
    if (folder.empty()) return std::nullopt;
    return folder;
}

}  // namespace kestrom::desktop
