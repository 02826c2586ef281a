/*
 * Measures a path: a regular file gives one entry, and a folder gives file and folder counts over
 * its whole tree plus its six largest direct entries. inspect_folder_contents lists the direct
 * entries. For each folder entry it passes an open descriptor to walk_below, which recurses
 * through openat and fdopendir, adds into one WalkSums and never crosses onto another mount. Byte
 * sums stop at the uint64_t maximum instead of wrapping. After the first stat, any failure leaves
 * counts or sizes short instead of failing the call.
 */
#include "scanner/folder_contents.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/utf8.hpp"
#include "fs/mounts.hpp"

namespace kestrom {

namespace {

// Clamps instead of wrapping: with a at the maximum minus 5 and b at 10, b exceeds the 5 of
// headroom, so the result is the maximum.
uint64_t add_saturating(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

// Running totals for one recursive walk; every nested walk_below call adds into the same object.
struct WalkSums {
    uint64_t files = 0;
    uint64_t dirs = 0;
    uint64_t bytes = 0;
};

// Walks the folder open on `fd` (which it closes), following no symbolic link below it and
// staying on the mount `start`: a mount point below counts as a folder, nothing inside it.
void walk_below(int fd, WalkSums& sums, const std::optional<MountIdentity>& start) {
    // Checked before listing, so a folder on another mount adds nothing beyond the one folder its
    // parent already counted.
    if (!on_mount(fd, start)) {
        ::close(fd);
        return;
    }
    DIR* dir = ::fdopendir(fd);
    // A failed fdopendir leaves the descriptor open, so it is closed here; on success closedir
    // closes it.
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        unsigned char type = e->d_type;
        struct stat st {};
        bool have_stat = false;
        // Only unknown or regular types are stat'ed: DT_UNKNOWN needs the mode and DT_REG needs
        // the length. With AT_SYMLINK_NOFOLLOW a link is classed by itself, never by its target.
        if (type == DT_UNKNOWN || type == DT_REG) {
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // The listing already tells a regular file: it counts, its length adds nothing.
                if (type == DT_REG) sums.files += 1;
                continue;
            }
            have_stat = true;
            if (S_ISREG(st.st_mode))
                type = DT_REG;
            else if (S_ISDIR(st.st_mode))
                type = DT_DIR;
            else
                type = DT_LNK;  // anything else adds nothing
        }
        if (type == DT_REG) {
            sums.files += 1;
            if (have_stat)
                sums.bytes = add_saturating(sums.bytes, static_cast<uint64_t>(st.st_size));
        } else if (type == DT_DIR) {
            sums.dirs += 1;
            // O_NOFOLLOW makes the open fail if the name is now a link, so the walk never leaves
            // through one; a failed open still leaves the folder counted.
            int child =
                ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) walk_below(child, sums, start);
        }
    }
    ::closedir(dir);
}

// Joins without doubling a slash: "a/" and "b" give "a/b", and an empty folder gives the name
// alone.
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The final name with trailing slashes ignored: "/x/y//" gives "y", while "/", "." and ".." give
// an empty name.
std::string last_component(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return "";
    size_t start = path.rfind('/', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string name = path.substr(start, end - start);
    if (name == "." || name == "..") return "";
    return name;
}

}  // namespace

std::expected<InspectResult, std::string> inspect_folder_contents(const std::string& path) {
    struct stat st {};
    // stat follows links, so a dangling link fails here with the only error this call returns.
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(std::string(PATH_NO_LONGER_EXISTS));

    InspectResult result;
    result.path = path;
    result.totalFiles = 0;
    result.totalDirs = 0;
    // A regular file is its own single entry with no walk; totalDirs stays 0.
    if (S_ISREG(st.st_mode)) {
        struct stat again {};
        InspectEntry entry;
        entry.name = lossy_utf8(last_component(path));
        entry.path = path;
        entry.sizeBytes =
            ::stat(path.c_str(), &again) == 0 ? static_cast<uint64_t>(again.st_size) : 0;
        entry.isDir = false;
        result.totalFiles = 1;
        result.topEntries.push_back(std::move(entry));
        return result;
    }

    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened returns zero counts and no entries rather than an error.
    if (fd < 0) return result;
    // The folder's own mount bounds the walk of every direct folder entry, except one reached
    // through a link.
    const std::optional<MountIdentity> folder_mount = mount_identity(fd);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return result;
    }
    std::vector<InspectEntry> entries;
    while (dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        std::string raw_name(name);
        InspectEntry entry;
        entry.name = lossy_utf8(raw_name);
        entry.path = lossy_utf8(join(path, raw_name));
        struct stat followed {};
        // Flags 0 follow links, so a link to a folder is listed and walked as a folder; a failed
        // stat counts the entry as a file.
        bool is_dir = ::fstatat(::dirfd(dir), name, &followed, 0) == 0 && S_ISDIR(followed.st_mode);
        if (is_dir) {
            result.totalDirs += 1;
            WalkSums sums;
            // The entry itself is followed when it is a link; nothing below it is.
            int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // A followed link starts a walk on its target's mount; a mount point entry adds
            // nothing from the mounted file system.
            struct stat own {};
            const bool is_link = ::fstatat(::dirfd(dir), name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISLNK(own.st_mode);
            const std::optional<MountIdentity> start =
                is_link && child >= 0 ? mount_identity(child) : folder_mount;
            if (child >= 0) walk_below(child, sums, start);
            result.totalFiles += sums.files;
            result.totalDirs += sums.dirs;
            // The entry's size is the sum of regular file lengths below it, not the disk space
            // they take.
            entry.sizeBytes = sums.bytes;
            entry.isDir = true;
        } else {
            result.totalFiles += 1;
            struct stat len {};
            // Follows links, so a link to a file reports its target's length; an unreadable entry
            // reads as 0 bytes.
            entry.sizeBytes = ::fstatat(::dirfd(dir), name, &len, 0) == 0
                                  ? static_cast<uint64_t>(len.st_size)
                                  : 0;
            entry.isDir = false;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // stable_sort keeps listing order among equal sizes, and only the six largest are kept; the
    // totals above already include every entry.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const InspectEntry& a, const InspectEntry& b) { return a.sizeBytes > b.sizeBytes; });
    if (entries.size() > 6) entries.resize(6);
    result.topEntries = std::move(entries);
    return result;
}

}  // namespace kestrom
