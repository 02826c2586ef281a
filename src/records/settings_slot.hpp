#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>

#include "records/settings.hpp"

namespace kestrom {

// The desktop application's shared copy of the settings behind a lock that remembers when a
// holder failed while holding it: a guard unwound by an exception marks the slot failed for
// good. Taking the lock still succeeds afterwards; the caller looks at failed() and decides.
class SettingsSlot {
  public:
    class Guard {
      public:
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        AppSettings& operator*() { return slot_.value_; }
        AppSettings* operator->() { return &slot_.value_; }
        // Whether an earlier holder failed while holding the lock.
        bool failed() const { return slot_.failed_.load(); }

      private:
        friend class SettingsSlot;
        explicit Guard(SettingsSlot& slot);

        SettingsSlot& slot_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    SettingsSlot() = default;
    explicit SettingsSlot(AppSettings initial) : value_(std::move(initial)) {}
    SettingsSlot(const SettingsSlot&) = delete;
    SettingsSlot& operator=(const SettingsSlot&) = delete;

    // Blocks until the lock is free.
    Guard lock() { return Guard(*this); }
    bool failed() const { return failed_.load(); }
    // Marks the slot as if a holder had failed; for tests of the callers' failure paths.
    void mark_failed() { failed_.store(true); }

  private:
    std::mutex mutex_;
    AppSettings value_;
    std::atomic<bool> failed_{false};
};

// load_settings, then the copy goes into the slot. Fails with "ERR_SETTINGS_LOCK" when the
// slot is failed (the copy stays as it was). Reads and may write the settings file.
[[nodiscard]] std::expected<AppSettings, std::string> reload_settings(SettingsSlot& slot);

// Adds freed bytes to the lifetime totals in the file (add_saved_bytes_to_file), then puts the
// new record into the slot unless the slot is failed. 0 bytes does nothing at all.
void add_saved_bytes(SettingsSlot& slot, uint64_t bytes, DeleteMode mode);

}  // namespace kestrom
