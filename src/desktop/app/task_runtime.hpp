#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kestrom::desktop {

// The description of a failed job: the exception's text, or a fixed text for anything else.
std::string describe_exception(std::exception_ptr failure);

// Threads that run queued jobs. It starts `min_threads` at once and one more whenever a job
// finds no idle thread, up to `max_threads` (threads never retire). The destructor lets the
// queued jobs finish and joins every thread. Every job's escaping exception is caught and
// reported on standard error as "[<tag>] <description>".
class ThreadPool {
  public:
    ThreadPool(std::string tag, std::size_t min_threads, std::size_t max_threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues the job. False when no thread exists and none could be started (the job is dropped).
    [[nodiscard]] bool submit(std::function<void()> job);

  private:
    void run_thread() noexcept;

    std::string tag_;
    std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

struct RuntimeSize {
    std::size_t workers = 2;
    std::size_t blocking = 2;
    std::size_t max_workers = 16;
    std::size_t max_blocking = 16;
};

// The desktop application's tasks: command bodies and tray scans on the workers; scans,
// removals, inspections and the folder picker on the blocking pool, so a worker waiting for
// disk work never holds up another worker's queue for long.
class TaskRuntime {
  public:
    explicit TaskRuntime(RuntimeSize size = {});

    // Starts the task on a worker. An exception escaping it is reported as "[<tag>] ..." on
    // standard error. False when no thread could take it (it did not run).
    [[nodiscard]] bool spawn(const std::string& tag, std::function<void()> task);

    // Runs `job` on the blocking pool and blocks the caller until it has ended. The error is the
    // description of the job's failure: what it threw, or that no thread could run it.
    template <class F>
    auto run_blocking(F job) -> std::expected<std::invoke_result_t<F&>, std::string> {
        using T = std::invoke_result_t<F&>;
        struct Slot {
            std::mutex mutex;
            std::condition_variable done;
            std::optional<std::expected<T, std::string>> result;
        };
        auto slot = std::make_shared<Slot>();
        bool queued = blocking_.submit([slot, job = std::move(job)]() mutable {
            std::expected<T, std::string> result = std::unexpected(std::string());
            try {
                result = job();
            } catch (...) {
                result = std::unexpected(describe_exception(std::current_exception()));
            }
            {
                std::lock_guard<std::mutex> lock(slot->mutex);
                slot->result = std::move(result);
            }
            slot->done.notify_all();
        });
        if (!queued) return std::unexpected(std::string("no thread could run the blocking job"));
        std::unique_lock<std::mutex> lock(slot->mutex);
        slot->done.wait(lock, [&] { return slot->result.has_value(); });
        return std::move(*slot->result);
    }

  private:
    // Declared first so it is destroyed last: draining workers may still wait on blocking jobs.
    ThreadPool blocking_;
    ThreadPool workers_;
};

}  // namespace kestrom::desktop
