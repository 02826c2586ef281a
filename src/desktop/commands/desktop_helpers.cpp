#include "desktop/commands/desktop_helpers.hpp"

#include <sys/stat.h>

#include "process/detached_process.hpp"
#include "process/probe_runner.hpp"

namespace kestrom::desktop {

namespace {

// The path without its last component, as text: "/a/b/" gives "/a", "/a" gives "/". nullopt
// for "/" (which has none). Only called on absolute paths.
std::optional<std::string> parent_text(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed.empty() || trimmed == "/") return std::nullopt;
    std::string::size_type slash = trimmed.rfind('/');
    if (slash == std::string::npos) return std::string();
    std::string parent = trimmed.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (parent.empty()) return std::string("/");
    return parent;
}

}  // namespace

std::optional<std::string> explorer_target(const std::string& path) {
    // Only an absolute path is a place on disk; anything else (a URL, a relative path) is not
    // handed on, whatever xdg-open would make of it.
    if (!path.starts_with('/') || path.find('\0') != std::string::npos) return std::nullopt;
    std::string target = path;
    for (;;) {
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return target;
        std::optional<std::string> parent = parent_text(target);
        if (!parent) return target;  // "/" that is not a folder cannot happen; hand it on
        target = std::move(*parent);
    }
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
    if (run.end == ProgramRun::End::not_started) return std::nullopt;
    std::string folder = output_text(run.out);
    if (folder.empty()) return std::nullopt;
    return folder;
}

}  // namespace kestrom::desktop
