/*
 * Finds the running program's path and replaces that file with an update package. It checks the
 * package's ELF signature and that the target is a regular file, and leaves the write itself to
 * the atomic file writer.
 */
#include "desktop/update_installer.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "records/atomic_file.hpp"

namespace kestrom::desktop {

std::expected<std::string, std::string> resolve_program_path() {
    char resolved[PATH_MAX];
    if (::realpath("/proc/self/exe", resolved) == nullptr)
        return std::unexpected(std::string(std::strerror(errno)));
    return std::string(resolved);
}

std::expected<void, std::string> install_program_file(const std::string& program_path,
                                                      std::string_view package) {
    if (!package.starts_with("\x7f"
                             "ELF"))
        return std::unexpected(std::string("the package is not a Linux executable"));
    struct stat st {};
    // lstat rather than stat, so a symbolic link at the path fails the regular-file test instead
    // of being followed.
    if (::lstat(program_path.c_str(), &st) != 0)
        return std::unexpected(program_path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(program_path + " is not a regular file");
    std::expected<void, std::string> written = write_file_atomic(program_path, package);
    if (!written) return std::unexpected(program_path + ": " + written.error());
    return {};
}

}  // namespace kestrom::desktop
