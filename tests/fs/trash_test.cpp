/*
 * Tests move_to_trash, checked against the trash-list and trash-restore programs run by
 * run_program inside a TrashHome: a trashed folder gets an info entry and comes back byte for
 * byte. The other cases fix how links, "." and ".." components, and folders on a separate system
 * mount are handled.
 */
#include "fs/trash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/cleanup_fixture.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::entry_exists;
using testing::read_file;
using testing::run_program;
using testing::TrashHome;

TEST(Trash, TrashedFolderIsListedByPeerAndRestoredByteForByte) {
    TrashHome h;
    // Passing the length keeps the leading zero byte, where a C string would end.
    const std::string binary("\x00\x01\xff\xfe payload \n\r", 14);
    h.write("proj/session/log.txt", "first line\nsecond line\n");
    h.write("proj/session/deep/blob.bin", binary);
    const fs::path item = h.path("proj/session");

    ASSERT_TRUE(move_to_trash(item.string()).has_value());
    EXPECT_FALSE(entry_exists(item));
    EXPECT_TRUE(fs::exists(h.data_dir() / "Trash/info/session.trashinfo"));

    const auto listed = run_program({"trash-list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The original path sits between a space and a newline in the listing.
    EXPECT_NE(listed.out.find(" " + item.string() + "\n"), std::string::npos) << listed.out;

    // Answers trash-restore's prompt with 0 to pick the first listed entry.
    const auto restored = run_program({"trash-restore", item.string()}, "0\n");
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(read_file(item / "log.txt"), "first line\nsecond line\n");
    EXPECT_EQ(read_file(item / "deep/blob.bin"), binary);
    EXPECT_FALSE(fs::exists(h.trash_files() / "session"));
}

TEST(Trash, SymlinkIsTrashedAsTheLinkWithOrWithoutTrailingSlash) {
    // The trailing slash must not make it trash the folder the link points to.
    for (const std::string suffix : {"", "/"}) {
        TrashHome h;
        h.write("target/keep.txt", "kept");
        fs::create_directory_symlink(h.path("target"), h.path("link"));

        ASSERT_TRUE(move_to_trash(h.path("link").string() + suffix).has_value()) << suffix;
        EXPECT_FALSE(entry_exists(h.path("link")));
        EXPECT_EQ(read_file(h.path("target/keep.txt")), "kept");
        EXPECT_TRUE(fs::is_symlink(h.trash_files() / "link")) << suffix;
    }
}

TEST(Trash, DotComponentsAreResolvedByTheKernelNotRewritten) {
    TrashHome h;
    h.write("real/inner/file.txt", "x");
    h.write("real/gone.txt", "g");
    h.write("other/gone.txt", "o");
    // "via" is a link to real/inner, so via/../gone.txt is real/gone.txt, not other/gone.txt.
    fs::create_directory_symlink(h.path("real/inner"), h.path("other/via"));

    // Success alone is not enough: the checks below show which gone.txt was taken.
    ASSERT_TRUE(move_to_trash(h.path("other/via/../gone.txt").string()).has_value());
    EXPECT_FALSE(entry_exists(h.path("real/gone.txt")));
    EXPECT_TRUE(entry_exists(h.path("other/gone.txt")));
}

TEST(Trash, RefusesAPathEndingInDotOrDotDot) {
    TrashHome h;
    h.write("a/b/file.txt", "x");
    // A trailing slash after ".." is refused the same way, and b's file survives.
    for (const std::string tail : {"/a/b/..", "/a/b/.", "/a/b/../"}) {
        const auto moved = move_to_trash(h.home().string() + tail);
        EXPECT_FALSE(moved.has_value()) << tail;
    }
    EXPECT_TRUE(fs::exists(h.path("a/b/file.txt")));
}

TEST(Trash, RefusalOfASystemMountIsAnErrorAndNothingIsDeleted) {
    TrashHome h;
    struct stat shm {
    }, home{};
    // Without /dev/shm on its own device there is no separate mount to refuse, so the test is
    // skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(h.home().c_str(), &home) != 0 ||
        shm.st_dev == home.st_dev)
        GTEST_SKIP() << "no separate /dev/shm";
    char tmpl[] = "/dev/shm/kestromtrashXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    std::ofstream(dir / "f") << "data";

    const auto moved = move_to_trash(dir.string());
    // Read before cleanup, which runs ahead of the assertions so a failure still removes the
    // folder and any .Trash-<uid> folder made there.
    const bool still_there = fs::exists(dir / "f");
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all("/dev/shm/.Trash-" + std::to_string(::getuid()), ec);
    ASSERT_FALSE(moved.has_value()) << "the trash accepted a system mount";
    EXPECT_FALSE(moved.error().empty());
    EXPECT_TRUE(still_there);
}

}  // namespace
}  // namespace kestrom
