#pragma once

#include <expected>
#include <optional>
#include <string>

namespace kestrom::desktop {

// The folder that open_in_explorer hands to the file manager, always an existing folder given
// by an absolute path: the path itself when it is a folder (links followed), else the nearest
// ancestor, taken as text, that is one (an existing file gives its containing folder, "<file>/x"
// and a deleted path a folder above). nullopt for a path that is not absolute (a URL, a relative
// or an empty path). Reads metadata only.
std::optional<std::string> explorer_target(const std::string& path);

// Starts `xdg-open <target>` and does not wait. Fails with "Path not found on disk" (nothing
// started) or "Failed to open file manager: <cause>". Starts a process.
[[nodiscard]] std::expected<void, std::string> open_in_explorer(const std::string& path);

// Starts `xdg-open <url>` for an address that begins with "https://" or "http://" (lower case,
// nothing trimmed) and does not wait. Fails with "Invalid URL" (nothing started) or
// "Failed to open browser: <cause>". Starts a process.
[[nodiscard]] std::expected<void, std::string> open_url(const std::string& url);

// Starts `xdg-open trash:///`; a failure to start is dropped. Starts a process.
void open_recycle_bin();

// Runs the zenity folder chooser and waits until it is closed. The chosen folder with Unicode
// white space trimmed at both ends; nullopt when zenity is missing, fails, is cancelled or
// prints nothing. Blocks; starts a process.
std::optional<std::string> pick_folder_dialog();

}  // namespace kestrom::desktop
