#pragma once

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace kestrom::testing {

// True once this process has no child left to reap. WNOWAIT leaves any exited child in place,
// so the check itself never reaps one.
inline bool no_children_within(std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace kestrom::testing
