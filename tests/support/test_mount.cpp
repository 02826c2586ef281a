/*
 * Finds and undoes mounts below a folder by reading /proc/self/mountinfo, and provides scoped
 * objects for tests that mount. TestMount makes a bind or tmpfs mount, which needs root, and
 * undoes it in its destructor. OutsideFolder creates a known set of files in its own temp folder
 * and later checks they survived. Its destructor, like TempHome's, calls unmount_all_below before
 * any recursive removal, so a leftover mount keeps the tree instead of having its content deleted.
 */
#include "support/test_mount.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/temp_home.hpp"

namespace kestrom::testing {

namespace fs = std::filesystem;

namespace {

// mountinfo writes space, tab, newline and backslash as a backslash plus three octal digits:
// "/tmp/a\040b" decodes to "/tmp/a b". Any other backslash is copied unchanged.
std::string decode_octal(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            out.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// Requires a '/' right after root, so "/tmp/ab" is not counted as below "/tmp/a".
bool at_or_below(const std::string& point, const std::string& root) {
    return point == root || (point.size() > root.size() &&
                             point.compare(0, root.size(), root) == 0 && point[root.size()] == '/');
}

}  // namespace

std::vector<std::string> mount_points_below(const fs::path& root) {
    std::error_code ec;
    // Resolves symlinks, "." and ".." so the key matches the absolute paths the kernel lists; on
    // error root is used as given.
    const fs::path resolved = fs::weakly_canonical(root, ec);
    const std::string key = ec ? root.string() : resolved.string();
    std::ifstream table("/proc/self/mountinfo");
    std::vector<std::string> found;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field;
        // The fifth whitespace-separated field of a mountinfo line is the mount point; after the
        // loop, field holds it.
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        const std::string point = decode_octal(field);
        if (at_or_below(point, key)) found.push_back(point);
    }
    return found;
}

bool unmount_all_below(const fs::path& root) {
    // Several passes, because unmounting can uncover mounts stacked underneath. Sorting by length
    // unmounts "/r/a/b" (6 characters) before its parent "/r/a" (4). A busy mount falls back to a
    // lazy detach.
    for (int pass = 0; pass < 16; ++pass) {
        std::vector<std::string> points = mount_points_below(root);
        if (points.empty()) return true;
        std::sort(points.begin(), points.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        for (const std::string& point : points) {
            if (::umount2(point.c_str(), 0) != 0) (void)::umount2(point.c_str(), MNT_DETACH);
        }
    }
    return mount_points_below(root).empty();
}

TestMount::TestMount(Kind kind, const fs::path& source, const fs::path& target) : target_(target) {
    // Without root no mount is attempted and active_ stays false.
    if (::geteuid() != 0) {
        skip_reason_ = "mounting needs root; running as uid " + std::to_string(::geteuid());
        return;
    }
    std::error_code ec;
    fs::create_directories(target, ec);
    // For tmpfs the source is only a label in the mount table, and the size is capped at 4 MiB.
    const int rc = kind == Kind::bind
                       ? ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr)
                       : ::mount("kestromtest", target.c_str(), "tmpfs", 0, "size=4m");
    if (rc != 0) {
        skip_reason_ = std::string("mount failed (a container without CAP_SYS_ADMIN?): ") +
                       std::strerror(errno);
        return;
    }
    active_ = true;
}

TestMount::~TestMount() {
    // Only a mount this object made is undone.
    if (!active_) return;
    if (::umount2(target_.c_str(), 0) != 0) (void)::umount2(target_.c_str(), MNT_DETACH);
}

OutsideFolder::OutsideFolder() {
    char tmpl[] = "/tmp/kestromoutsideXXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    data_ = root_ / "data";
    // bytes() sums these: 13 + 4096 = 4109.
    files_ = {{"keep.txt", "outside data\n"}, {"sub/deep.bin", std::string(4096, 'o')}};
    for (const auto& [rel, content] : files_) {
        fs::create_directories((data_ / rel).parent_path());
        std::ofstream(data_ / rel, std::ios::binary) << content;
    }
}

OutsideFolder::~OutsideFolder() {
    // Same rule as TempHome: never remove a tree that still holds a mount.
    if (!unmount_all_below(root_)) {
        std::fprintf(stderr, "leaving %s in place: something is still mounted inside it\n",
                     root_.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::uint64_t OutsideFolder::bytes() const {
    std::uint64_t sum = 0;
    for (const auto& [rel, content] : files_) sum += content.size();
    return sum;
}

::testing::AssertionResult OutsideFolder::intact() const {
    // Checks only the files listed here; an extra file left in the folder is not detected.
    for (const auto& [rel, content] : files_) {
        if (!fs::is_regular_file(data_ / rel))
            return ::testing::AssertionFailure() << "outside file lost: " << (data_ / rel);
        if (read_file(data_ / rel) != content)
            return ::testing::AssertionFailure() << "outside file changed: " << (data_ / rel);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kestrom::testing
