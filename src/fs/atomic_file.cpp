#include "fs/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace kestrom {

namespace {

std::string error_text(int error) {
    return std::strerror(error);
}

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that a write to `path` lands in: `path` itself, or, when it is a symbolic link, the
// end of its chain of links (which need not exist). Fails with ELOOP on a chain longer than the
// kernel would follow.
bool resolve_links(const std::string& path, std::string& target, int& error) {
    constexpr int MAX_LINKS = 40;
    target = path;
    for (int hop = 0; hop <= MAX_LINKS; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
            if (n < 0) {
                error = errno;
                return false;
            }
            if (static_cast<size_t>(n) < link.size()) {
                link.resize(static_cast<size_t>(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        // A relative link is read from the folder that holds it.
        target = link.starts_with('/') ? link : parent_of(target) + "/" + link;
    }
    error = ELOOP;
    return false;
}

// Opens a fresh temporary file next to the target. The name is made here rather than by
// mkstemp so that open() applies 0666 and the process's mask, as for any new file.
int open_temp_beside(const std::string& path, std::string& temp_path, const FsCalls& calls) {
    std::random_device entropy;
    std::string folder = parent_of(path);
    std::string stem = "." + base_of(path) + ".tmp";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix = std::to_string(::getpid()) + "." + std::to_string(entropy()) +
                             std::to_string(entropy());
        temp_path = folder + "/" + stem + suffix;
        int fd = calls.open_at(AT_FDCWD, temp_path.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool write_all(int fd, std::string_view content, const FsCalls& calls) {
    while (!content.empty()) {
        ssize_t n = calls.write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that stores nothing would repeat for ever.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::string& path,
                                                   std::string_view content, const FsCalls& calls) {
    return write_file_atomic_checked(path, content, nullptr, calls);
}

std::expected<void, std::string> write_file_atomic_checked(const std::string& link_path,
                                                           std::string_view content,
                                                           const BeforeReplace& before_replace,
                                                           const FsCalls& calls) {
    // Renaming over a link would replace the link itself; the file it names is replaced instead.
    std::string path;
    int link_error = 0;
    if (!resolve_links(link_path, path, link_error)) return std::unexpected(error_text(link_error));
    std::string temp_path;
    int fd = open_temp_beside(path, temp_path, calls);
    if (fd < 0) return std::unexpected(error_text(errno));

    auto fail = [&](int error) -> std::expected<void, std::string> {
        ::close(fd);
        (void)calls.unlink_at(AT_FDCWD, temp_path.c_str(), 0);
        return std::unexpected(error_text(error));
    };

    struct stat existing {};
    if (calls.stat_at(AT_FDCWD, path.c_str(), &existing, 0) == 0) {
        if (S_ISREG(existing.st_mode) && ::fchmod(fd, existing.st_mode & 07777) != 0)
            return fail(errno);
    } else if (errno != ENOENT) {
        // The old file's permission bits are unknown; the new one would not keep them.
        return fail(errno);
    }
    if (!write_all(fd, content, calls)) return fail(errno);
    if (calls.fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        (void)calls.unlink_at(AT_FDCWD, temp_path.c_str(), 0);
        return std::unexpected(error_text(error));
    }
    if (before_replace) {
        std::expected<void, std::string> allowed = before_replace(temp_path);
        if (!allowed) {
            (void)calls.unlink_at(AT_FDCWD, temp_path.c_str(), 0);
            return allowed;
        }
    }
    if (calls.rename_at(AT_FDCWD, temp_path.c_str(), AT_FDCWD, path.c_str()) != 0) {
        int error = errno;
        (void)calls.unlink_at(AT_FDCWD, temp_path.c_str(), 0);
        return std::unexpected(error_text(error));
    }
    // The rename lives in the folder; sync it too so the new name survives a crash.
    sync_parent_folder(path, calls);
    return {};
}

void sync_parent_folder(const std::string& path, const FsCalls& calls) {
    int dir_fd =
        calls.open_at(AT_FDCWD, parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir_fd >= 0) {
        (void)calls.fsync(dir_fd);
        ::close(dir_fd);
    }
}

}  // namespace kestrom
