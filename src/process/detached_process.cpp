#include "process/detached_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace kestrom {

namespace {

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::expected<void, std::string> start_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected(std::system_category().message(EINVAL));
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int error = ::posix_spawn_file_actions_init(&actions); error != 0)
        return std::unexpected(std::system_category().message(error));
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = -1;
    int started = ::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return std::unexpected(std::system_category().message(started));

    // Wait for this one child only, so no other part of the process loses a child's status.
    try {
        std::thread(reap, pid).detach();
    } catch (const std::system_error&) {
        reap(pid);  // no thread to spare: wait here rather than leave a zombie
    }
    return {};
}

}  // namespace kestrom
