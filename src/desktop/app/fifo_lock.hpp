#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrom::desktop {

// A lock handed to its waiters in the order in which they began to wait. A waiter is either a
// continuation, queued without holding any thread, or a thread blocked in lock(); both stand in
// one queue. It holds no value and cannot be poisoned: a guard unwound by an exception releases
// it as usual.
class FifoLock {
  public:
    // Holds the lock until destroyed; moving it hands the holding on.
    class Guard {
      public:
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_ != nullptr) owner_->pass_on();
        }

      private:
        friend class FifoLock;
        explicit Guard(FifoLock* owner) : owner_(owner) {}
        FifoLock* owner_;
    };
    using Waiter = std::function<void(Guard)>;

    FifoLock() = default;
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;

    // Takes the lock when nobody holds it, and returns its guard. Otherwise queues `then` behind
    // every earlier waiter and returns nullopt at once. The thread that releases the lock to the
    // waiter calls `then` with the guard, inside its release: `then` should hand its work on (to
    // a task, to a waiting thread) rather than run it there.
    [[nodiscard]] std::optional<Guard> lock_or_queue(Waiter then) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!held_) {
            held_ = true;
            return Guard(this);
        }
        waiters_.push_back(std::move(then));
        return std::nullopt;
    }

    // Blocks the calling thread until every earlier waiter has had and released the lock.
    [[nodiscard]] Guard lock() {
        struct Slot {
            std::mutex mutex;
            std::condition_variable passed;
            std::optional<Guard> guard;
        };
        auto slot = std::make_shared<Slot>();
        std::optional<Guard> now = lock_or_queue([slot](Guard guard) {
            {
                std::lock_guard<std::mutex> lock(slot->mutex);
                slot->guard.emplace(std::move(guard));
            }
            slot->passed.notify_all();
        });
        if (now) return std::move(*now);
        std::unique_lock<std::mutex> lock(slot->mutex);
        slot->passed.wait(lock, [&] { return slot->guard.has_value(); });
        return std::move(*slot->guard);
    }

    // Whether somebody holds the lock at this moment (and so whether anybody waits for it).
    bool busy() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }

    // How many wait for the lock at this moment.
    std::size_t waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiters_.size();
    }

  private:
    // The holder's release: the lock goes to the first waiter, or becomes free.
    void pass_on() noexcept {
        Waiter next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiters_.empty()) {
                held_ = false;
                return;
            }
            next = std::move(waiters_.front());
            waiters_.pop_front();
        }
        try {
            next(Guard(this));
        } catch (...) {
            // The guard was destroyed on the way out, which passed the lock on.
        }
    }

    std::mutex mutex_;
    bool held_ = false;
    std::deque<Waiter> waiters_;
};

}  // namespace kestrom::desktop
