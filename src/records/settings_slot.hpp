#pragma once

#include <expected>
#include <string>

#include "base/poisonable_lock.hpp"
#include "records/settings.hpp"

namespace kestrom {

// The desktop application's shared copy of the settings; once a holder fails while holding its
// lock, the slot stays failed.
using SettingsSlot = PoisonableLock<AppSettings>;

// load_settings, then the copy goes into the slot. Fails with "ERR_SETTINGS_LOCK" when the
// slot is failed (the copy stays as it was). Reads and may write the settings file.
[[nodiscard]] std::expected<AppSettings, std::string> reload_settings(SettingsSlot& slot);

// Adds freed bytes to the lifetime totals in the file (add_saved_bytes_to_file), then puts the
// new record into the slot unless the slot is failed. 0 bytes does nothing at all.
void add_saved_bytes(SettingsSlot& slot, uint64_t bytes, DeleteMode mode);

}  // namespace kestrom
