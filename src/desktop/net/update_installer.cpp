/*
 * Replaces the program file with a downloaded package and keeps the old file beside it so that it
 * can be put back. install_program_file checks the package's header and the target, then hands a
 * callback to write_file_atomic_checked. That callback runs the temporary file with "-V" through
 * check_new_program and then links or copies the old program aside through keep_previous.
 * restore_previous_program and discard_previous_program act later on the name that
 * previous_program_path derives.
 */
#include "desktop/net/update_installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "fs/atomic_file.hpp"
#include "process/probe_runner.hpp"

namespace kestrom::desktop {
namespace {

// Turns an errno value into the C library's message text.
std::string system_error(int error) {
    return std::strerror(error);
}

// The written package must be a release of the offered version that starts here: a signed
// build of another version (an older one above all) or a file this system cannot run is
// refused before it replaces anything.
std::expected<void, std::string> check_new_program(const std::string& temp_path,
                                                   std::string_view version,
                                                   std::chrono::milliseconds limit) {
    const ProgramRun run = run_program_captured({temp_path, "-V"}, std::nullopt, limit);
    if (run.end == ProgramRun::End::not_started) {
        // A start failure that carries no error number is reported with the text for ENOEXEC.
        return std::unexpected("the new program does not start: " +
                               system_error(run.startError != 0 ? run.startError : ENOEXEC));
    }
    if (run.timedOut)
        return std::unexpected(std::string("the new program did not answer -V in time"));
    if (run.end != ProgramRun::End::exited)
        return std::unexpected(
            std::string("the new program was ended by a signal when run with -V"));
    if (run.exitStatus != 0) {
        return std::unexpected("the new program exited with status " +
                               std::to_string(run.exitStatus) + " when run with -V");
    }
    // Byte-exact match: for version "0.2.9" the output must be "kestrom 0.2.9\n", so any extra
    // line or missing line feed refuses the package.
    const std::string expected = "kestrom " + std::string(version) + "\n";
    if (run.out != expected) {
        // Only the first 80 bytes of the output go into the message.
        std::string shown = output_text(run.out.substr(0, 80));
        return std::unexpected("the new program reports \"" + shown + "\", not version " +
                               std::string(version));
    }
    return {};
}

// Keeps the old program beside it under `previous`: a hard link costs nothing; where the file
// system refuses links, a copy with the same permission bits.
std::expected<void, std::string> keep_previous(const std::string& program,
                                               const std::string& previous) {
    // A stale name from an earlier install is removed first, because link fails when the target
    // name exists; ENOENT only means there was nothing to remove.
    if (::unlink(previous.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(previous + ": " + system_error(errno));
    // The link shares the old file's data, so after the temporary file is renamed over the
    // program, `previous` still holds the old contents.
    if (::link(program.c_str(), previous.c_str()) == 0) return {};
    std::error_code error;
    std::filesystem::copy_file(program, previous, error);
    if (error) {
        ::unlink(previous.c_str());
        return std::unexpected("cannot keep the old program as " + previous + ": " +
                               error.message());
    }
    return {};
}

}  // namespace

std::string previous_program_path(const std::string& program_path) {
    // For "/opt/k/kestrom" this gives "/opt/k/.kestrom.previous"; a path without a slash gives
    // ".kestrom.previous" in the current folder.
    const std::size_t slash = program_path.rfind('/');
    const std::string name =
        slash == std::string::npos ? program_path : program_path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : program_path.substr(0, slash + 1);
    return folder + "." + name + ".previous";
}

std::expected<InstalledUpdate, std::string> install_program_file(
    const std::string& program_path, std::string_view package, std::string_view version,
    std::chrono::milliseconds check_limit) {
    // The literal is split so that "\x7f" ends the hex escape; "\x7fELF" would read E and F as
    // more hex digits.
    if (!package.starts_with("\x7f"
                             "ELF"))
        return std::unexpected(std::string("the package is not a Linux executable"));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at program_path fails the regular-file test
    // instead of its target being replaced.
    if (::lstat(program_path.c_str(), &st) != 0)
        return std::unexpected(program_path + ": " + system_error(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(program_path + " is not a regular file");

    // Built before the write so that the callback can use previous_path.
    InstalledUpdate installed{program_path, previous_program_path(program_path)};
    std::optional<std::string> refused;
    bool kept = false;
    std::expected<void, std::string> written = write_file_atomic_checked(
        program_path, package,
        [&](const std::string& temp_path) -> std::expected<void, std::string> {
            std::expected<void, std::string> checked =
                check_new_program(temp_path, version, check_limit);
            // The old program is kept only after the new one has passed the check, and before the
            // callback returns.
            if (checked) checked = keep_previous(program_path, installed.previous_path);
            if (!checked) {
                // The callback's own reason is recorded so that the caller sees it without the
                // writer's path prefix.
                refused = checked.error();
                return checked;
            }
            // Records that a kept file exists, so that a later failure of the write can remove it.
            kept = true;
            return {};
        });
    if (!written) {
        // The old program is still at program_path, so the kept duplicate is removed.
        if (kept) ::unlink(installed.previous_path.c_str());
        return std::unexpected(refused ? *refused : program_path + ": " + written.error());
    }
    return installed;
}

std::expected<void, std::string> restore_previous_program(const InstalledUpdate& installed) {
    // On success the kept name no longer exists; on failure the installed program stays and
    // errno's text is returned.
    if (::rename(installed.previous_path.c_str(), installed.program_path.c_str()) != 0)
        return std::unexpected(installed.previous_path + ": " + system_error(errno));
    sync_parent_folder(installed.program_path);
    return {};
}

void discard_previous_program(const std::string& program_path) {
    if (program_path.empty()) return;
    const std::string previous = previous_program_path(program_path);
    struct stat st {};
    // Only a regular file is removed; a link or folder under that name is left, and unlink's
    // result is ignored.
    if (::lstat(previous.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(previous.c_str());
}

}  // namespace kestrom::desktop
