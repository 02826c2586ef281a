#pragma once

#include <expected>
#include <string>

#include "records/scan_report.hpp"

namespace kestrom {

inline constexpr const char* PATH_NO_LONGER_EXISTS = "Path no longer exists on disk";

// What a folder holds: file and folder counts of the whole tree and its six largest direct
// entries. The counts stay on the folder's mount: a mount point inside counts as one folder
// and nothing mounted on it counts. Reads the file system only. Fails only with "Path no longer
// exists on disk" when the path (links followed) cannot be read; every later problem reads as
// missing data.
[[nodiscard]] std::expected<InspectResult, std::string> inspect_folder_contents(
    const std::string& path);

}  // namespace kestrom
