/*
 * Resolves /proc/self/exe through realpath once, inside a function-local static, so every caller
 * gets the same stored path or error text.
 */
#include "process/program_path.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kestrom {

const std::expected<std::string, std::string>& running_program_path() {
    // The lambda runs only on the first call, and the language makes that initialization
    // thread-safe.
    static const std::expected<std::string, std::string> resolved =
        []() -> std::expected<std::string, std::string> {
        char path[PATH_MAX];
        if (::realpath("/proc/self/exe", path) == nullptr)
            return std::unexpected(std::string(std::strerror(errno)));
        return std::string(path);
    }();
    return resolved;
}

}  // namespace kestrom
