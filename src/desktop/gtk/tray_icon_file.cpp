/*
 * Writes the tray image into a fresh private folder and removes both again. write_tray_icon_file
 * tries base_folders in order with mkdtemp and stops at the first that succeeds. It then writes
 * the file, and on any later failure it undoes what it made through remove_tray_icon_file.
 */
#include "desktop/gtk/tray_icon_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestrom::desktop::gtk {

namespace {

// Where the private folder may go, in order: XDG_RUNTIME_DIR, TMPDIR, then /tmp. A runtime
// folder that is missing or not writable is passed over rather than stopping the program.
std::vector<std::string> base_folders() {
    std::vector<std::string> folders;
    // An empty variable is skipped like an unset one; the order here is the order in which the
    // folders are tried.
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') folders.emplace_back(value);
    }
    folders.emplace_back("/tmp");
    return folders;
}

std::string reason(const std::string& step, int error) {
    return step + ": " + std::strerror(error);
}

}  // namespace

std::expected<TrayIconFile, std::string> write_tray_icon_file(std::span<const unsigned char> png) {
    std::string made;
    std::string tried;
    int folder_error = 0;
    for (const std::string& base : base_folders()) {
        // mkdtemp rewrites the six X characters in place, so the pattern is copied into a
        // writable, NUL-terminated buffer.
        std::string pattern = base + "/kestrom-tray-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr) {
            made = name.data();
            break;
        }
        // Only the last failure's errno is reported, together with the list of every base that was
        // tried.
        folder_error = errno;
        tried += (tried.empty() ? "" : ", ") + base;
    }
    if (made.empty())
        return std::unexpected(reason("cannot create a private folder in " + tried, folder_error));
    TrayIconFile file{made, made + "/tray-icon.png"};
    // With O_EXCL and O_NOFOLLOW, open fails rather than reusing or following anything already at
    // this name.
    int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        int error = errno;
        ::rmdir(file.folder.c_str());
        return std::unexpected(reason("cannot create " + file.path, error));
    }
    std::size_t written = 0;
    while (written < png.size()) {
        ssize_t n = ::write(fd, png.data() + written, png.size() - written);
        // A write interrupted by a signal is retried. A zero-byte write counts as EIO, so the loop
        // cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            ::close(fd);
            remove_tray_icon_file(file);
            return std::unexpected(reason("cannot write " + file.path, error));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        int error = errno;
        remove_tray_icon_file(file);
        return std::unexpected(reason("cannot write " + file.path, error));
    }
    return file;
}

void remove_tray_icon_file(const TrayIconFile& file) {
    if (!file.path.empty()) ::unlink(file.path.c_str());
    if (!file.folder.empty()) ::rmdir(file.folder.c_str());
}

}  // namespace kestrom::desktop::gtk
