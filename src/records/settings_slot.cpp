/*
 * Refreshes the shared settings copy from the file; each function finishes its file work before
 * taking the slot's lock, so disk access never happens while the lock is held.
 */
#include "records/settings_slot.hpp"

namespace kestrom {

std::expected<AppSettings, std::string> reload_settings(SettingsSlot& slot) {
    AppSettings settings = load_settings();
    auto guard = slot.lock();
    if (guard.failed()) return std::unexpected(std::string("ERR_SETTINGS_LOCK"));
    *guard = settings;
    return settings;
}

void add_saved_bytes(SettingsSlot& slot, uint64_t bytes, DeleteMode mode) {
    if (bytes == 0) return;
    AppSettings settings = add_saved_bytes_to_file(bytes, mode);
    auto guard = slot.lock();
    if (guard.failed()) return;
    *guard = std::move(settings);
}

}  // namespace kestrom
