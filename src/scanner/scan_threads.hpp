#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kestrom {

// Runs every job on a thread of its own, all at the same time, waits for all of them and
// returns their results in job order. A job that throws, or a thread that cannot start
// (std::system_error), makes this throw the first such failure after every started thread has
// ended. Starts threads; touches nothing else.
template <class T>
std::vector<T> run_on_own_threads(const std::vector<std::function<T()>>& jobs) {
    const size_t n = jobs.size();
    std::vector<std::optional<T>> slots(n);
    std::vector<std::exception_ptr> failures(n);
    std::vector<std::thread> threads;
    threads.reserve(n);
    std::exception_ptr startFailure;
    try {
        for (size_t i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                try {
                    slots[i].emplace(jobs[i]());
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            });
        }
    } catch (...) {
        startFailure = std::current_exception();
    }
    for (auto& t : threads) t.join();
    if (startFailure) std::rethrow_exception(startFailure);
    for (auto& f : failures) {
        if (f) std::rethrow_exception(f);
    }
    std::vector<T> results;
    results.reserve(n);
    for (auto& slot : slots) results.push_back(std::move(*slot));
    return results;
}

// The same for jobs that hand their results back through what they capture.
inline void run_all_on_own_threads(const std::vector<std::function<void()>>& jobs) {
    std::vector<std::function<bool()>> wrapped;
    wrapped.reserve(jobs.size());
    for (const auto& job : jobs) {
        wrapped.emplace_back([&job] {
            job();
            return true;
        });
    }
    run_on_own_threads(wrapped);
}

}  // namespace kestrom
