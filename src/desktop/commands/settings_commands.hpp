#pragma once

#include <string>
#include <vector>

#include "desktop/commands/command_args.hpp"

namespace kestrom::desktop {

class DesktopApp;

// save_app_settings {settings}: writes the settings as received (and the autostart entry), puts
// them into the shared copy, rewrites the tray from the stored report in the new language and
// answers the settings (the dispatcher delivers a success after the rescan). Errors: the argument
// rejection; save_settings' text (nothing else changes); "ERR_SETTINGS_LOCK" when the shared copy's
// lock failed (the file is written; no tray update, no rescan). Blocks; writes files.
CommandResult save_app_settings_command(DesktopApp& app, const CommandArgs& args);

// The pinned list after toggling `path`: the first entry with the same path_key is removed, or,
// when none has it, the path is appended exactly as given. Pure.
std::vector<std::string> toggle_pinned(std::vector<std::string> pinned, const std::string& path);

// toggle_pin_path {path}: toggles the path in the settings file's pinned list (read afresh),
// saves, updates the shared copy unless its lock failed and answers the settings as saved (the
// dispatcher delivers a success after the rescan). Errors: the argument rejection; save_settings'
// text (no rescan). Blocks; writes files.
CommandResult toggle_pin_path_command(DesktopApp& app, const CommandArgs& args);

}  // namespace kestrom::desktop
