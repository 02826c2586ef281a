#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kestrom::desktop {

// A lock handed to its waiters in the order in which they began to wait (a ticket lock). It
// holds no value and cannot be poisoned: a guard unwound by an exception releases it as usual.
class FifoLock {
  public:
    class Guard {
      public:
        ~Guard() { owner_.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        friend class FifoLock;
        explicit Guard(FifoLock& owner) : owner_(owner) {}
        FifoLock& owner_;
    };

    FifoLock() = default;
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;

    // Blocks the calling thread until every earlier waiter has had and released the lock.
    [[nodiscard]] Guard lock() {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        turn_.wait(lock, [&] { return serving_ == ticket; });
        return Guard(*this);
    }

    // Whether somebody holds the lock or waits for it at this moment.
    bool busy() {
        std::lock_guard<std::mutex> lock(mutex_);
        return next_ticket_ != serving_;
    }

  private:
    void unlock() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace kestrom::desktop
