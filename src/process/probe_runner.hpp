#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom {

// How one run of an external program ended.
struct ProgramRun {
    enum class End { not_started, exited, signaled };
    End end = End::not_started;
    int exitStatus = -1;    // the exit status when `end` is exited, else -1
    std::string out;        // standard output, raw bytes, read to its end
    int startError = 0;     // the system's error number when `end` is not_started and it is known
    bool timedOut = false;  // killed at the time limit (`end` is signaled unless it had exited)

    bool succeeded() const { return end == End::exited && exitStatus == 0; }
};

// Starts argv[0] by name from the search path with the other elements as its arguments (no
// shell), standard input and standard error on /dev/null, standard output captured, and waits
// for it. With a time limit, a child still running (or still holding its output open) when the
// limit passes is killed with SIGKILL and reaped. The child gets our environment made safe for git:
// the variables that redirect git to another repository or hand it configuration are removed,
// optional locks and fsmonitor are off, prompts are disabled, and when `probedFolder` is given git
// may not look for a repository above it. Starts a process; never throws. `not_started` when it
// cannot.
ProgramRun run_program_captured(const std::vector<std::string>& argv,
                                const std::optional<std::string>& probedFolder = std::nullopt,
                                std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);

// `git -C folder args...` through run_program_captured, with `folder` as the probed folder.
// Does not check that the folder exists; the probes below do.
ProgramRun run_git(const std::string& folder, const std::vector<std::string>& args);

// The output of a successful probe (exit status 0) as raw bytes; empty when the program could
// not start, exited with another status or was ended by a signal. Starts a process.
std::optional<std::string> probe_bytes(
    const std::vector<std::string>& argv,
    const std::optional<std::string>& probedFolder = std::nullopt);

// Standard output as text: invalid UTF-8 replaced by U+FFFD, Unicode white space trimmed at
// both ends. Pure.
std::string output_text(std::string_view bytes);

// A git probe on a folder: runs `git -C folder args...` only when the folder exists (following
// links) and answers its output text on success; empty otherwise. Starts a process.
std::optional<std::string> git_probe_text(const std::string& folder,
                                          const std::vector<std::string>& args);

// True when the path's metadata can be read following symbolic links (a dangling link does not
// exist). Reads the disk.
bool path_exists(const std::string& path);

}  // namespace kestrom
