#include "process/probe_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/utf8.hpp"

extern char** environ;

namespace kestrom {

namespace {

// Variables that would point git at another repository, index or object store than the one
// named with -C, configuration handed down in the environment (it could hide new files from
// the dirty probe), plus the ones we set ourselves below.
constexpr std::string_view DROPPED_VARIABLES[] = {
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_INDEX_FILE",
    "GIT_OBJECT_DIRECTORY",
    "GIT_COMMON_DIR",
    "GIT_NAMESPACE",
    "GIT_OPTIONAL_LOCKS",
    "GIT_CONFIG_COUNT",
    "GIT_CONFIG_KEY_0",
    "GIT_CONFIG_VALUE_0",
    "GIT_TERMINAL_PROMPT",
    "GH_PROMPT_DISABLED",
    "GIT_CONFIG_PARAMETERS",
};

bool is_dropped(std::string_view entry, bool dropCeiling) {
    std::string_view name = entry.substr(0, entry.find('='));
    if (dropCeiling && name == "GIT_CEILING_DIRECTORIES") return true;
    for (std::string_view d : DROPPED_VARIABLES)
        if (name == d) return true;
    return false;
}

// The folder git may not climb to: the parent of the probed folder, resolved the way git
// resolves its own working folder, so a folder that is not a checkout never reports the
// repository around it.
std::string ceiling_for(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::path p;
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        p = real;
        std::free(real);
    } else {
        std::error_code ec;
        p = fs::absolute(folder, ec).lexically_normal();
    }
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    p = s;
    return p.has_parent_path() ? p.parent_path().string() : s;
}

std::vector<std::string> child_environment(const std::optional<std::string>& probedFolder) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (!is_dropped(*e, probedFolder.has_value())) env.emplace_back(*e);
    }
    if (probedFolder) env.push_back("GIT_CEILING_DIRECTORIES=" + ceiling_for(*probedFolder));
    env.emplace_back("GIT_OPTIONAL_LOCKS=0");
    env.emplace_back("GIT_CONFIG_COUNT=1");
    env.emplace_back("GIT_CONFIG_KEY_0=core.fsmonitor");
    env.emplace_back("GIT_CONFIG_VALUE_0=false");
    env.emplace_back("GIT_TERMINAL_PROMPT=0");
    env.emplace_back("GH_PROMPT_DISABLED=1");
    return env;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

ProgramRun run_program_captured(const std::vector<std::string>& argv,
                                const std::optional<std::string>& probedFolder,
                                std::optional<std::chrono::milliseconds> timeLimit) {
    ProgramRun run;
    if (argv.empty()) return run;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe goes to fd 1 before /dev/null is opened on 0 and 2, so even a pipe that landed on
    // fd 0 or 2 (our own standard streams closed) reaches the child's standard output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = child_environment(probedFolder);
    std::vector<char*> cargs = c_strings(args);
    std::vector<char*> cenv = c_strings(env);

    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, cargs[0], &actions, &attr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        run.startError = rc;
        return run;
    }

    const auto deadline =
        std::chrono::steady_clock::now() + timeLimit.value_or(std::chrono::milliseconds::zero());
    char buf[65536];
    for (;;) {
        if (timeLimit) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                run.timedOut = true;
                break;
            }
            pollfd ready{fds[0], POLLIN, 0};
            const int polled =
                ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
            if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
            if (polled < 0) break;
        }
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            run.out.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fds[0]);

    int status = 0;
    pid_t waited = 0;
    // A child may close its output and go on running: the limit bounds its end as well.
    while (timeLimit && !run.timedOut) {
        waited = ::waitpid(pid, &status, WNOHANG);
        if (waited != 0 && !(waited < 0 && errno == EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            run.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (waited == 0 || (waited < 0 && errno == EINTR)) {
        do {
            waited = ::waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
    }
    if (waited != pid) {
        // The child was reaped elsewhere; its end is unknown, so the run counts as failed.
        run.end = ProgramRun::End::signaled;
        return run;
    }
    if (WIFEXITED(status)) {
        run.end = ProgramRun::End::exited;
        run.exitStatus = WEXITSTATUS(status);
    } else {
        run.end = ProgramRun::End::signaled;
    }
    return run;
}

ProgramRun run_git(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"git", "-C", folder};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program_captured(argv, folder);
}

std::optional<std::string> probe_bytes(const std::vector<std::string>& argv,
                                       const std::optional<std::string>& probedFolder) {
    ProgramRun run = run_program_captured(argv, probedFolder);
    if (!run.succeeded()) return std::nullopt;
    return std::move(run.out);
}

std::string output_text(std::string_view bytes) {
    return std::string(trim_white_space(lossy_utf8(bytes)));
}

std::optional<std::string> git_probe_text(const std::string& folder,
                                          const std::vector<std::string>& args) {
    if (!path_exists(folder)) return std::nullopt;
    ProgramRun run = run_git(folder, args);
    if (!run.succeeded()) return std::nullopt;
    return output_text(run.out);
}

bool path_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace kestrom
