#include "agent_bridge/cleanup/mount_guard.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fs/mounts.hpp"

namespace kestrom {

namespace {

constexpr const char* NOTHING_TOUCHED = "; nothing of it was touched";

std::optional<std::string> real_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// The path with every link resolved, except a link as its last component, which is kept: the
// removal takes the link itself, never what it points to. Absent (errno set) when it fails.
std::optional<std::string> resolve_keeping_last_link(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) return std::nullopt;
    if (!S_ISLNK(own.st_mode)) return real_path(path);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    auto resolved_parent = real_path(parent);
    if (!resolved_parent) return std::nullopt;
    return *resolved_parent == "/" ? "/" + name : *resolved_parent + "/" + name;
}

}  // namespace

std::optional<std::string> mount_refusal(const std::string& path) {
    const auto resolved = resolve_keeping_last_link(path);
    if (!resolved)
        return "Cannot resolve '" + path + "' to check for file systems mounted inside it (" +
               std::strerror(errno) + ")" + NOTHING_TOUCHED;
    const auto table = read_mount_points();
    if (!table)
        return "Cannot tell whether a file system is mounted inside '" + path + "' (" +
               table.error() + ")" + NOTHING_TOUCHED;
    const std::vector<std::string> found = mount_points_at_or_inside(*table, *resolved);
    if (found.empty()) return std::nullopt;

    // The item itself first: that is the mount the user has to undo before anything else.
    std::string first = found.front();
    for (const std::string& point : found)
        if (point == *resolved) first = point;
    std::string text =
        first == *resolved
            ? "A file system is mounted on '" + path + "' itself (mount point '" + first + "')"
            : "A file system is mounted at '" + first + "' inside '" + path + "'";
    if (found.size() > 1)
        text += " (and " + std::to_string(found.size() - 1) + " more mount points inside it)";
    return text + ": unmount it first" + NOTHING_TOUCHED;
}

}  // namespace kestrom
