#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom {

// Where a folder's content comes from: its file system's device and, where the kernel tells
// it, the id of the mount it was reached through. A bind mount of a folder of the same file
// system keeps the device, so only the mount id tells it apart.
struct MountIdentity {
    dev_t dev = 0;
    std::optional<uint64_t> mountId;
};

// The identity of the file or folder open on `fd`: one statx call on the descriptor itself.
// Absent when the call fails. Reads metadata only.
std::optional<MountIdentity> mount_identity(int fd);

// True when `a` and `b` lie on the same mount: same device and, when both carry one, the same
// mount id. Pure.
bool same_mount(const MountIdentity& a, const MountIdentity& b);

// Whether the file or folder open on `fd` lies on the mount `start`: always true without a
// `start`, false when its own identity cannot be read. One statx call on the descriptor.
bool on_mount(int fd, const std::optional<MountIdentity>& start);

// A mount point field of the mount table with its octal escapes ("\040" for a space, "\011",
// "\012", "\134" for a backslash) decoded; other bytes are kept as they are. Pure.
std::string decode_mount_field(std::string_view field);

// The mount points listed in a text in the form of /proc/<pid>/mountinfo (the fifth field of
// each line), decoded, in the table's order. Lines too short to hold one are skipped. Pure.
std::vector<std::string> parse_mount_points(std::string_view mountinfo);

// The mount points of this process's mount table (/proc/self/mountinfo), as parse_mount_points
// gives them. Fails with the cause when the table cannot be read. Reads /proc only.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> read_mount_points();

// The mount points that are `path` itself or lie below it, in the order given. `path` must be
// absolute and resolved (no links, "." or ".." components); trailing "/" are ignored. Pure.
std::vector<std::string> mount_points_at_or_inside(const std::vector<std::string>& points,
                                                   std::string_view path);

}  // namespace kestrom
