/*
 * Tests the mount helpers: parse_mount_points reads the fifth field of mount-table lines and
 * decodes its octal escapes, mount_points_at_or_inside filters by whole path components, and
 * mount_identity with same_mount tells mounts apart by device and mount id. The last test checks
 * these on a real bind mount.
 */
#include "fs/mounts.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "support/test_mount.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::OutsideFolder;
using testing::TempHome;
using testing::TestMount;

TEST(Mounts, ParsesTheMountPointFieldAndDecodesItsEscapes) {
    // \040, \011, \012 and \134 decode to space, tab, newline and backslash; \09 and \x are not
    // three-digit octal escapes and stay as written. The fourth field, such as /sub, is not the
    // one collected.
    const std::string table =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 27 0:38 / /home/u/my\\040cache rw shared:1 - tmpfs tmpfs rw\n"
        "41 27 0:39 / /tab\\011nl\\012back\\134slash rw - tmpfs tmpfs rw\n"
        "42 27 0:40 /sub /not\\09octal\\x rw - tmpfs tmpfs rw\n"
        "43 27 0:41\n"  // too short: skipped
        "\n"
        "44 27 0:42 / /last rw - tmpfs tmpfs rw";  // no final newline
    const std::vector<std::string> expected = {"/", "/home/u/my cache", "/tab\tnl\nback\\slash",
                                               "/not\\09octal\\x", "/last"};
    EXPECT_EQ(parse_mount_points(table), expected);
}

TEST(Mounts, MountPointsAtOrInsideComparePathComponents) {
    const std::vector<std::string> points = {
        "/", "/home", "/home/u/cache", "/home/u/cache/mnt", "/home/u/cachex", "/home/u/cache/a/b"};
    struct Case {
        const char* path;
        std::vector<std::string> found;
    };
    // cachex shares the text prefix of /home/u/cache but not its components, so it is left out; a
    // trailing slash changes nothing and "/" matches all.
    const Case cases[] = {
        {"/home/u/cache", {"/home/u/cache", "/home/u/cache/mnt", "/home/u/cache/a/b"}},
        {"/home/u/cache/", {"/home/u/cache", "/home/u/cache/mnt", "/home/u/cache/a/b"}},
        {"/home/u/cache/a", {"/home/u/cache/a/b"}},
        {"/home/u/cach", {}},
        {"/home/u", {"/home/u/cache", "/home/u/cache/mnt", "/home/u/cachex", "/home/u/cache/a/b"}},
        {"/", points},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mount_points_at_or_inside(points, c.path), c.found) << c.path;
}

// A bind mount of a folder of the same file system keeps the device number: only the mount
// id tells it apart, and the mount table lists it under its decoded name.
TEST(Mounts, BindMountOfTheSameFileSystemIsToldApartAndListed) {
    OutsideFolder outside;
    TempHome t;
    // The space and tab in the name only match the table if its escapes were decoded.
    const fs::path target = t.path("with space\tand tab");
    TestMount mount(TestMount::Kind::bind, outside.path(), target);
    if (!mount.active()) GTEST_SKIP() << mount.skip_reason();

    const int inner = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int outer = ::open(t.home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(inner, 0);
    ASSERT_GE(outer, 0);
    const auto a = mount_identity(inner);
    const auto b = mount_identity(outer);
    ::close(inner);
    ::close(outer);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->dev, b->dev);
    ASSERT_TRUE(a->mountId && b->mountId);
    // Only the mount id differs here, so same_mount must compare it, not just the device.
    EXPECT_NE(*a->mountId, *b->mountId);
    EXPECT_FALSE(same_mount(*a, *b));
    EXPECT_TRUE(same_mount(*a, *a));

    const auto points = read_mount_points();
    ASSERT_TRUE(points.has_value()) << points.error();
    // canonical gives the resolved path that the table lists.
    const std::string listed = fs::canonical(target).string();
    EXPECT_NE(std::find(points->begin(), points->end(), listed), points->end()) << listed;
}

}  // namespace
}  // namespace kestrom
