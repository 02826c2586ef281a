#pragma once

#include <expected>
#include <string>

namespace kestrom {

// The running program's path as the system reports it (/proc/self/exe, links resolved), read
// on the first call and kept for the life of the process: once the file is replaced while the
// program runs (an update, a package upgrade), a fresh read names the old, deleted file. The
// first call belongs at start-up. Fails with the system's error text.
[[nodiscard]] const std::expected<std::string, std::string>& running_program_path();

}  // namespace kestrom
