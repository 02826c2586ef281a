#pragma once

#include <sys/types.h>

#include <expected>
#include <string>

namespace kestrom {

// An exclusive advisory lock (flock) on a file, which other processes taking it respect too;
// released when the value goes out of scope. Each value holds its own open file, so two values
// in one process exclude each other as well.
class FileLock {
  public:
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Whether the path still names the file that was locked (it may have been removed or
    // replaced while this waited for the lock). Reads metadata only.
    bool still_at(const std::string& path) const;

    // Waits for the lock on the file at `path`; with `create`, the file is made (mode 0666
    // before the umask) when missing. Fails with the platform's cause. Touches the disk.
    [[nodiscard]] static std::expected<FileLock, std::string> acquire(const std::string& path,
                                                                      bool create);

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace kestrom
