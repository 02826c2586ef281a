#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace kestrom {

// How many threads this process may run at once (its CPU affinity mask); empty when the
// system cannot tell. Makes one system call.
std::optional<unsigned> affinity_processor_count();

// Workers for `inputs` jobs: 0 for none, 1 (the calling thread) for one, else
// min(inputs, max(processors, 2), 8) with 4 processors assumed when unknown. Pure.
size_t pool_worker_count(size_t inputs, std::optional<unsigned> processors);

// Runs `op` once on every input and returns the results in input order. One input runs on the
// calling thread; more run on pool_worker_count workers that take the next input as they get
// free. `op` must be safe to call from several threads at once (read-only shared context).
// Throws, after every worker has ended, the first exception an operation threw (the other
// workers finish the remaining inputs first); std::system_error when a thread cannot start.
template <class In, class Op>
auto parallel_map(const std::vector<In>& inputs, Op&& op)
    -> std::vector<std::invoke_result_t<Op&, const In&>> {
    using Result = std::invoke_result_t<Op&, const In&>;
    const size_t n = inputs.size();
    std::vector<Result> results;
    if (n == 0) return results;
    if (n == 1) {
        results.push_back(op(inputs[0]));
        return results;
    }

    std::vector<std::optional<Result>> slots(n);
    std::atomic<size_t> next{0};
    std::mutex failure_lock;
    std::exception_ptr failure;

    auto worker = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            try {
                // Each slot is written by exactly one worker; the join publishes it.
                slots[i].emplace(op(inputs[i]));
            } catch (...) {
                std::lock_guard<std::mutex> hold(failure_lock);
                if (!failure) failure = std::current_exception();
                return;
            }
        }
    };

    const size_t workers = pool_worker_count(n, affinity_processor_count());
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
        for (size_t w = 0; w < workers; ++w) threads.emplace_back(worker);
    } catch (...) {
        // Let the started workers drain the inputs before failing.
        for (auto& t : threads) t.join();
        throw;
    }
    for (auto& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);

    results.reserve(n);
    for (auto& slot : slots) {
        if (slot) results.push_back(std::move(*slot));
    }
    return results;
}

}  // namespace kestrom
