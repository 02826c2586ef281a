#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace kestrom {

// A value behind a lock that remembers when a holder failed while holding it: a guard unwound
// by an exception marks the lock failed ("poisoned") for the rest of the process. Taking the
// lock still succeeds afterwards; the caller looks at failed() and decides what to do.
template <class T>
class PoisonableLock {
  public:
    class Guard {
      public:
        ~Guard() {
            // Destroyed while an exception that began after we took the lock is unwinding: the
            // holder failed and the value may be half-changed.
            if (std::uncaught_exceptions() > exceptions_at_entry_) owner_.failed_.store(true);
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        T& operator*() { return owner_.value_; }
        T* operator->() { return &owner_.value_; }
        // Whether an earlier holder failed while holding the lock.
        bool failed() const { return owner_.failed_.load(); }

      private:
        friend class PoisonableLock;
        explicit Guard(PoisonableLock& owner)
            : owner_(owner),
              lock_(owner.mutex_),
              exceptions_at_entry_(std::uncaught_exceptions()) {}

        PoisonableLock& owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    PoisonableLock() = default;
    explicit PoisonableLock(T initial) : value_(std::move(initial)) {}
    PoisonableLock(const PoisonableLock&) = delete;
    PoisonableLock& operator=(const PoisonableLock&) = delete;

    // Blocks until the lock is free.
    Guard lock() { return Guard(*this); }
    bool failed() const { return failed_.load(); }
    // Marks the lock as if a holder had failed; for tests of the callers' failure paths.
    void mark_failed() { failed_.store(true); }

  private:
    std::mutex mutex_;
    T value_{};
    std::atomic<bool> failed_{false};
};

}  // namespace kestrom
