#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace kestrom::desktop {

// An update renamed over the program, with the old program still kept beside it until the
// restart has happened.
struct InstalledUpdate {
    std::string program_path;
    std::string previous_path;
};

// Where an install keeps the old program: ".<name>.previous" in the program's folder. Pure.
std::string previous_program_path(const std::string& program_path);

// Replaces the program at `program_path` (an existing regular file, not a link) with
// `package`: a temporary file in the same folder is written with the old file's mode and
// fsynced; it must then run with "-V" within `check_limit` (no shell, standard input on
// /dev/null), exit 0 and print exactly "kestrom <version>\n", as a release of that version does.
// Only then is the old program kept at previous_program_path (a hard link, or a copy where
// linking fails) and the temporary file renamed over the program. On failure the temporary
// file is gone, the program is byte-identical and the cause is returned. Starts a process.
[[nodiscard]] std::expected<InstalledUpdate, std::string> install_program_file(
    const std::string& program_path, std::string_view package, std::string_view version,
    std::chrono::milliseconds check_limit);

// Puts the kept old program back over the installed one (a rename), for a restart that did not
// happen. Fails with the system's error text; the installed program then stays.
[[nodiscard]] std::expected<void, std::string> restore_previous_program(
    const InstalledUpdate& installed);

// Removes the old program that an install kept beside `program_path`, once the restarted
// program runs. Removes only a regular file; every failure is ignored.
void discard_previous_program(const std::string& program_path);

}  // namespace kestrom::desktop
