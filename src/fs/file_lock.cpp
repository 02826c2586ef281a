/*
 * Holds an flock on an open descriptor. acquire opens the file and hands the descriptor to a
 * FileLock at once, so any later failure closes it, then blocks for the exclusive lock. still_at
 * lets a caller check afterwards that the path was not replaced meanwhile.
 */
#include "fs/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kestrom {

// The moved-from value gets -1, so its destructor closes nothing.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

bool FileLock::still_at(const std::string& path) const {
    struct stat held {
    }, named{};
    return ::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::expected<FileLock, std::string> FileLock::acquire(const std::string& path, bool create) {
    const int flags = O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    FileLock lock(fd);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
    return lock;
}

}  // namespace kestrom
