/*
 * Replaces a file's content by writing a hidden temporary file in the same folder and renaming it
 * over the target. open_temp_beside picks an unused name and opens it exclusively, and write_all
 * pushes the bytes through partial writes. write_file_atomic copies the old file's permission
 * bits, syncs the data, renames, and then syncs the folder. A failure before or during the rename
 * removes the temporary file and reports the strerror text.
 */
#include "records/atomic_file.hpp"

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

// Gives the folder part of a path: "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so
// the temporary file lands beside a relative target.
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

// Opens a fresh temporary file next to the target. The name is made here rather than by
// mkstemp so that open() applies 0666 and the process's mask, as for any new file.
int open_temp_beside(const std::string& path, std::string& temp_path) {
    std::random_device entropy;
    std::string folder = parent_of(path);
    std::string stem = "." + base_of(path) + ".tmp";
    // Up to 100 names are tried. Only EEXIST leads to another attempt; any other open error
    // returns -1 at once with errno kept.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For "data.json" in process 4021 this gives ".data.json.tmp4021." followed by two random
        // draws.
        std::string suffix = std::to_string(::getpid()) + "." + std::to_string(entropy()) +
                             std::to_string(entropy());
        temp_path = folder + "/" + stem + suffix;
        int fd =
            ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        // write may accept fewer bytes than asked, so the loop drops what was written and sends
        // the rest, retrying after EINTR.
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::string& path,
                                                   std::string_view content) {
    std::string temp_path;
    int fd = open_temp_beside(path, temp_path);
    if (fd < 0) return std::unexpected(error_text(errno));

    auto fail = [&](int error) -> std::expected<void, std::string> {
        ::close(fd);
        ::unlink(temp_path.c_str());
        return std::unexpected(error_text(error));
    };

    struct stat existing {};
    // Only an existing regular file passes its mode bits, setuid, setgid and sticky included, to
    // the temporary file; otherwise the open's 0666 minus the mask stands.
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if (::fchmod(fd, existing.st_mode & 07777) != 0) return fail(errno);
    }
    if (!write_all(fd, content)) return fail(errno);
    // The data is flushed before the rename, so the new name cannot point at content that a crash
    // left unwritten.
    if (::fsync(fd) != 0) return fail(errno);
    // The descriptor is gone after close even when it fails, so only the unlink runs here instead
    // of fail, which would close again.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp_path.c_str());
        return std::unexpected(error_text(error));
    }
    if (::rename(temp_path.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp_path.c_str());
        return std::unexpected(error_text(error));
    }
    // The rename lives in the folder; sync it too so the new name survives a crash.
    int dir_fd = ::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is not reported, since the rename has already happened.
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

}  // namespace kestrom
