/*
 * Runs queued jobs on thread pools that grow on demand, and reports whatever a job throws instead
 * of letting it end a thread. ThreadPool guards one queue with one mutex: submit pushes and may
 * start a thread, while each thread loops in run_thread until the pool stops and the queue is
 * empty. TaskRuntime owns the "blocking" and "task" pools.
 */
#include "desktop/app/task_runtime.hpp"

#include <cstdio>
#include <system_error>

namespace kestrom::desktop {
namespace {

// Runs the job; an escaping exception becomes the line "[<tag>] <description>" on standard error.
void run_reporting(const std::string& tag, const std::function<void()>& job) {
    try {
        job();
    } catch (...) {
        std::string line = "[" + tag + "] " + describe_exception(std::current_exception()) + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace

// A null pointer skips the rethrow and, like a thrown object not derived from std::exception,
// yields "unknown failure".
std::string describe_exception(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown failure";
}

ThreadPool::ThreadPool(std::string tag, std::size_t min_threads, std::size_t max_threads)
    : tag_(std::move(tag)), max_threads_(max_threads < 1 ? 1 : max_threads) {
    // Each thread started here blocks on this lock until the constructor returns, so none counts
    // itself idle while threads are still being added.
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < min_threads && i < max_threads_; ++i) {
        try {
            threads_.emplace_back([this] { run_thread(); });
        } catch (const std::system_error&) {
            break;  // submit() tries again when work arrives
        }
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool ThreadPool::submit(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
    // Example: with 1 idle thread and an empty queue, the push makes the size 1, not above 1, so
    // no thread starts; with 0 idle, one starts if fewer than max_threads_ exist.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
        try {
            threads_.emplace_back([this] { run_thread(); });
        } catch (const std::system_error&) {
            // When some thread already exists, a failed start keeps the job queued for it to take
            // later.
            if (threads_.empty()) {
                queue_.pop_back();
                return false;
            }
        }
    }
    wake_.notify_one();
    return true;
}

void ThreadPool::run_thread() noexcept {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_;
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            // After stopping_ is set, threads keep taking jobs until the queue is empty, so the
            // destructor's joins wait for every queued job.
            if (queue_.empty()) return;  // stopping, and nothing left to do
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        run_reporting(tag_, job);
    }
}

TaskRuntime::TaskRuntime(RuntimeSize size)
    : blocking_("blocking", size.blocking, size.max_blocking),
      workers_("task", size.workers, size.max_workers) {}

bool TaskRuntime::spawn(const std::string& tag, std::function<void()> task) {
    // The inner run_reporting catches the task's exceptions under the caller's tag, so the pool's
    // own "task" report never sees them.
    return workers_.submit([tag, task = std::move(task)] { run_reporting(tag, task); });
}

}  // namespace kestrom::desktop
