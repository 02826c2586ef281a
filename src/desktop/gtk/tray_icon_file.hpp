#pragma once

#include <expected>
#include <span>
#include <string>

namespace kestrom::desktop::gtk {

// The tray indicator loads its image from a file. It lives in a private folder made with
// mkdtemp (mode 0700) under XDG_RUNTIME_DIR, or, when that is unset, missing or not writable,
// under TMPDIR and then /tmp, so no other user can plant or swap it.
struct TrayIconFile {
    std::string folder;
    std::string path;
};

// Writes `png` as "<folder>/tray-icon.png", created exclusively with mode 0600 and never
// through a link. Fails with the step and the system's reason (only when no base folder takes
// the private folder); leaves nothing behind then.
[[nodiscard]] std::expected<TrayIconFile, std::string> write_tray_icon_file(
    std::span<const unsigned char> png);

// Removes the file and its folder; failures are ignored.
void remove_tray_icon_file(const TrayIconFile& file);

}  // namespace kestrom::desktop::gtk
