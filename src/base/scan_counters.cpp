/*
 * Keeps six process-wide atomic counters, holding call counts and elapsed nanoseconds for
 * directory sizing, worktree sizing and pull-request lookups. Workers add to them,
 * reset_scan_counters zeroes them, and read_scan_counters copies them into a ScanCounterValues.
 */
#include "base/scan_counters.hpp"

#include <atomic>

namespace kestrom {

namespace {

// The scan counters are the program's only process-wide mutable state. Additions need no
// ordering: a scan reads them after joining every thread that adds to them.
std::atomic<uint64_t> dir_size_calls{0};
std::atomic<uint64_t> dir_size_ns{0};
std::atomic<uint64_t> worktree_size_calls{0};
std::atomic<uint64_t> worktree_size_ns{0};
std::atomic<uint64_t> pull_request_calls{0};
std::atomic<uint64_t> pull_request_ns{0};

}  // namespace

void reset_scan_counters() {
    // Loops over pointers, since atomics cannot be copied into the list.
    for (auto* counter : {&dir_size_calls, &dir_size_ns, &worktree_size_calls, &worktree_size_ns,
                          &pull_request_calls, &pull_request_ns}) {
        counter->store(0, std::memory_order_relaxed);
    }
}

// These are six separate loads, not one snapshot; the values agree with each other only once every
// adder has finished.
ScanCounterValues read_scan_counters() {
    ScanCounterValues v;
    v.dirSizeCalls = dir_size_calls.load(std::memory_order_relaxed);
    v.dirSizeNs = dir_size_ns.load(std::memory_order_relaxed);
    v.worktreeSizeCalls = worktree_size_calls.load(std::memory_order_relaxed);
    v.worktreeSizeNs = worktree_size_ns.load(std::memory_order_relaxed);
    v.pullRequestCalls = pull_request_calls.load(std::memory_order_relaxed);
    v.pullRequestNs = pull_request_ns.load(std::memory_order_relaxed);
    return v;
}

// The count and the time are two separate additions, so a concurrent reader may see one without
// the other.
void add_dir_size_call(uint64_t ns) {
    dir_size_calls.fetch_add(1, std::memory_order_relaxed);
    dir_size_ns.fetch_add(ns, std::memory_order_relaxed);
}

void add_worktree_size_call(uint64_t ns) {
    worktree_size_calls.fetch_add(1, std::memory_order_relaxed);
    worktree_size_ns.fetch_add(ns, std::memory_order_relaxed);
}

// Adds a number of worktrees rather than one call; pull-request time is added separately through
// add_pull_request_ns.
void add_pull_request_calls(uint64_t worktrees) {
    pull_request_calls.fetch_add(worktrees, std::memory_order_relaxed);
}

void add_pull_request_ns(uint64_t ns) {
    pull_request_ns.fetch_add(ns, std::memory_order_relaxed);
}

}  // namespace kestrom
