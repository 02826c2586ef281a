#pragma once

#include <expected>
#include <string>
#include <vector>

#include "records/scan_item.hpp"
#include "records/scan_report.hpp"

namespace kestrom {

inline constexpr const char* INSPECT_ACCESS_DENIED =
    "Access denied: inspection is restricted to detected Kestrom items and AI agent directories";

// The canonical paths (every link resolved) of the items, in item order; items whose path
// cannot be made canonical are left out. Reads the file system only.
std::vector<std::string> canonical_item_paths(const std::vector<ScanItem>& items);

// Inspects a path from outside only when it exists and, once canonical, lies inside a scanned
// item or one of the agents' folders in the home folder. Fails with "Path no longer exists on
// disk" or the access-denied message. Reads the file system only.
[[nodiscard]] std::expected<InspectResult, std::string> inspect_path_checked(
    const std::string& requested, const std::vector<ScanItem>& items);

}  // namespace kestrom
