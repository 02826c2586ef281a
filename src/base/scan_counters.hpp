#pragma once

#include <chrono>
#include <cstdint>

namespace kestrom {

// A reading of the six process-wide scan counters. Times are in nanoseconds.
struct ScanCounterValues {
    uint64_t dirSizeCalls = 0;
    uint64_t dirSizeNs = 0;
    uint64_t worktreeSizeCalls = 0;
    uint64_t worktreeSizeNs = 0;
    uint64_t pullRequestCalls = 0;
    uint64_t pullRequestNs = 0;
};

// Sets all six counters to 0. The full scan calls it at its start; one scan runs at a time.
void reset_scan_counters();

// The current values; each counter is read atomically on its own.
ScanCounterValues read_scan_counters();

// One dir_size call that took `ns` nanoseconds.
void add_dir_size_call(uint64_t ns);

// One worktree size walk that took `ns` nanoseconds.
void add_worktree_size_call(uint64_t ns);

// `worktrees` more worktrees handled by the pull-request phase, and time spent in it.
void add_pull_request_calls(uint64_t worktrees);
void add_pull_request_ns(uint64_t ns);

// Nanoseconds since `start` on the monotonic clock; 0 if the clock went backwards.
inline uint64_t elapsed_ns_since(std::chrono::steady_clock::time_point start) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    return ns <= 0 ? 0 : static_cast<uint64_t>(ns);
}

}  // namespace kestrom
