/*
 * Identifies the mount a descriptor lies on and reads the kernel's mount table. mount_identity and
 * same_mount compare the device plus, when the kernel reports it, the mount id; on_mount applies
 * them against a starting identity. read_mount_points loads /proc/self/mountinfo in full,
 * parse_mount_points takes the fifth field of each line, and decode_mount_field undoes its octal
 * escapes. mount_points_at_or_inside keeps the points at or below a path.
 */
#include "fs/mounts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrom {

namespace {

constexpr const char* MOUNT_TABLE = "/proc/self/mountinfo";

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

}  // namespace

std::optional<MountIdentity> mount_identity(int fd) {
    struct statx stx {};
    // An empty path with AT_EMPTY_PATH makes statx describe fd itself.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &stx) != 0)
        return std::nullopt;
    MountIdentity identity;
    identity.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    // Kernels before 5.8 leave the mount id out of the mask; the device is all there is then.
    if ((stx.stx_mask & STATX_MNT_ID) != 0) identity.mountId = stx.stx_mnt_id;
    return identity;
}

bool same_mount(const MountIdentity& a, const MountIdentity& b) {
    if (a.dev != b.dev) return false;
    // A missing id on either side cannot tell two mounts of one device apart, so the devices alone
    // decide.
    return !a.mountId || !b.mountId || *a.mountId == *b.mountId;
}

bool on_mount(int fd, const std::optional<MountIdentity>& start) {
    if (!start) return true;
    const auto identity = mount_identity(fd);
    return identity && same_mount(*identity, *start);
}

std::string decode_mount_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits is an escape; for example "\040" gives
        // 4×8 = 32, a space. A lone or short backslash is copied as is.
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) &&
            is_octal(field[i + 2]) && is_octal(field[i + 3])) {
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 511; values above 255 do not fit a byte and stay as text.
            if (value <= 0xFF) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string> parse_mount_points(std::string_view mountinfo) {
    std::vector<std::string> points;
    size_t line_start = 0;
    while (line_start < mountinfo.size()) {
        size_t line_end = mountinfo.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = mountinfo.size();
        const std::string_view line = mountinfo.substr(line_start, line_end - line_start);
        line_start = line_end + 1;

        // Fields: mount id, parent id, major:minor, root, mount point, ... The kernel escapes
        // blanks inside a field, so a single space always separates two fields.
        size_t at = 0;
        std::string_view field;
        bool found = true;
        for (int index = 0; index < 5; ++index) {
            // A line with fewer than five fields runs past its end here and is skipped.
            if (at > line.size()) {
                found = false;
                break;
            }
            size_t end = line.find(' ', at);
            if (end == std::string_view::npos) end = line.size();
            field = line.substr(at, end - at);
            at = end + 1;
        }
        if (found && !field.empty()) points.push_back(decode_mount_field(field));
    }
    return points;
}

std::expected<std::vector<std::string>, std::string> read_mount_points() {
    const int fd = ::open(MOUNT_TABLE, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(std::string("cannot open ") + MOUNT_TABLE + ": " +
                               std::strerror(errno));
    std::string text;
    char buffer[16384];
    for (;;) {
        // Reads until read returns 0, retrying on EINTR, since the table's length is not known
        // beforehand.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(std::string("cannot read ") + MOUNT_TABLE + ": " +
                                   std::strerror(err));
        }
        break;
    }
    ::close(fd);
    return parse_mount_points(text);
}

std::vector<std::string> mount_points_at_or_inside(const std::vector<std::string>& points,
                                                   std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::vector<std::string> found;
    for (const std::string& point : points) {
        const std::string_view p = point;
        // A point matches when it equals the path or extends it at a "/" boundary. For "/mnt/a",
        // "/mnt/a/b" matches but "/mnt/ab" does not, and the root "/" matches every absolute
        // point.
        const bool inside = p == path || (p.size() > path.size() && p.starts_with(path) &&
                                          (path.back() == '/' || p[path.size()] == '/'));
        if (inside) found.push_back(point);
    }
    return found;
}

}  // namespace kestrom
