#pragma once

#include <expected>
#include <string>

namespace kestrom {

// Moves `path` into the desktop trash (the home trash, or the trash folder of the path's own
// volume) with its restore information, through GIO. The last component is moved as it is: a
// symbolic link goes to the trash as the link. Nothing is ever copied across file systems or
// deleted: when the trash refuses the path (no usable trash on its volume, a system mount),
// that refusal is the error, worded by GIO. Touches the disk.
[[nodiscard]] std::expected<void, std::string> move_to_trash(const std::string& path);

}  // namespace kestrom
