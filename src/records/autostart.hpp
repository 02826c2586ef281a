#pragma once

#include <expected>
#include <string>

namespace kestrom {

// The login autostart entry: "autostart/kestrom.desktop" in the per-user configuration folder.
// Empty when no configuration folder can be determined. Creates nothing.
std::string autostart_entry_path();

// The value of the entry's Exec key: the program path in double quotes followed by
// " --minimized", escaped as desktop entries require, so any path reads back as itself; a path
// holding '%' is started through env ("env \"<path>\" --minimized"). Pure.
std::string autostart_exec_value(const std::string& program);

// The whole entry naming `program` (invalid UTF-8 replaced by U+FFFD). Pure.
std::string autostart_entry_text(const std::string& program);

// Whether something exists at the entry path (a link counts when its target exists). Never
// fails: every problem reads as false. Reads the disk.
bool autostart_enabled();

// Writes the entry naming the running executable, as resolved at start-up
// (running_program_path), or removes it (disable). Fails with
// "No config directory" when there is no entry path, or, when enabling, with the system's error
// text for an unknown executable path or an unwritable file. Disabling ignores every failure.
[[nodiscard]] std::expected<void, std::string> set_autostart(bool enable);

}  // namespace kestrom
