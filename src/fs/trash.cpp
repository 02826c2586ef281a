#include "fs/trash.hpp"

#include <gio/gio.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kestrom {

namespace {

bool has_dot_component(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

// GIO rewrites a path's text before acting on it ("a/b/../c" becomes "a/c", trailing "/" go).
// The kernel would resolve ".." after following a linked "b", so a path with such components
// gets its folder resolved by the kernel first; the last component is never resolved.
std::expected<std::string, std::string> trash_target(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::unexpected("refusing to move '" + path +
                               "' to the trash: " + std::strerror(EINVAL));
    if (slash == std::string::npos) return trimmed;
    std::string parent = slash == 0 ? "/" : trimmed.substr(0, slash);
    if (has_dot_component(parent)) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(parent.c_str(), nullptr),
                                                             &std::free);
        if (!resolved)
            return std::unexpected("cannot resolve '" + parent + "': " + std::strerror(errno));
        parent = resolved.get();
    }
    return parent == "/" ? "/" + name : parent + "/" + name;
}

}  // namespace

std::expected<void, std::string> move_to_trash(const std::string& path) {
    auto target = trash_target(path);
    if (!target) return std::unexpected(target.error());

    // A local file is trashed by renaming the entry itself (lstat, rename), so a link goes
    // as the link and a folder on a volume without a usable trash is refused, not copied.
    GFile* file = g_file_new_for_path(target->c_str());
    GError* error = nullptr;
    const gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return {};
    std::string cause =
        error != nullptr && error->message != nullptr ? error->message : "the trash refused it";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(cause);
}

}  // namespace kestrom
