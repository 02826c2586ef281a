#pragma once

#include <optional>
#include <string>

namespace kestrom {

// Why `path` must not be removed or trashed because of what is mounted: a mount point that is
// `path` itself or lies inside it, judged by this process's mount table against the resolved
// path (a symbolic link as the last component is judged as the link, not its target). The text
// names the first such mount point. Absent when no mount is in the way. When the mount table
// cannot be read or the path cannot be resolved, the refusal gives that cause, since nothing
// can then vouch for the tree. Reads the file system and /proc only.
std::optional<std::string> mount_refusal(const std::string& path);

}  // namespace kestrom
