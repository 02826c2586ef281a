#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kestrom::desktop {

// The running program's resolved path. Take it at start-up: once an update has been renamed
// over the program, /proc/self/exe names the old, deleted file. Reads /proc; fails with the
// system's error text.
[[nodiscard]] std::expected<std::string, std::string> resolve_program_path();

// Replaces the program at `program_path` (an existing regular file, not a link) with
// `package`: a temporary file in the same folder, written, given the old file's mode, fsynced
// and renamed over it, so the old file is never written in place. Refuses a package that is
// not an ELF executable. On failure the old file is byte-identical and the cause is returned.
[[nodiscard]] std::expected<void, std::string> install_program_file(const std::string& program_path,
                                                                    std::string_view package);

}  // namespace kestrom::desktop
