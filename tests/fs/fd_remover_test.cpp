/*
 * Tests remove_tree, which deletes a folder tree and returns an error text when it refuses or
 * fails. The cases fix its rules: links inside the tree are removed as links, never followed; it
 * never crosses into another mount; a missing path counts as done; paths ending in "." or ".." and
 * the root are refused; and a deep tree is removed under a small descriptor limit.
 */
#include "fs/fd_remover.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>

#include "support/cleanup_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/test_mount.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::entry_exists;
using testing::OutsideFolder;
using testing::read_file;
using testing::TempHome;
using testing::TestMount;

TEST(FdRemover, RemovesTreeButNeverFollowsALinkInsideIt) {
    TempHome h;
    h.write("outside/precious.txt", "keep");
    h.write("tree/a/b/file.txt", "x");
    // Both links point outside the tree; only the links may go, so precious.txt must still read
    // "keep".
    fs::create_directory_symlink(h.path("outside"), h.path("tree/a/to_outside"));
    fs::create_symlink(h.path("outside/precious.txt"), h.path("tree/file_link"));

    ASSERT_TRUE(remove_tree(h.path("tree").string()).has_value());
    EXPECT_FALSE(entry_exists(h.path("tree")));
    EXPECT_EQ(read_file(h.path("outside/precious.txt")), "keep");
}

// The remover's own guard, for whatever reaches it without the mount table check: it never
// enters a folder on another mount, whether the device differs (tmpfs) or only the mount id
// (a bind mount of the same file system), nor removes a path that is itself a mount point.
TEST(FdRemover, NeverCrossesIntoAnotherMount) {
    struct Case {
        const char* label;
        TestMount::Kind kind;
        const char* mount_at;  // below the home; the tree is "tree"
    };
    const Case cases[] = {
        {"bind mount inside", TestMount::Kind::bind, "tree/a/mnt"},
        {"tmpfs inside", TestMount::Kind::tmpfs, "tree/a/mnt"},
        {"tree is a mount point", TestMount::Kind::bind, "tree"},
    };
    for (const Case& c : cases) {
        OutsideFolder outside;
        TempHome h;
        h.write("tree/a/file.txt", "x");
        TestMount mount(c.kind, outside.path(), h.path(c.mount_at));
        // Mounting needs privileges the runner may lack; without them the test is skipped, not
        // failed.
        if (!mount.active()) GTEST_SKIP() << mount.skip_reason();
        // Written after mounting so the file lives on the tmpfs; the refused removal must leave it
        // in place.
        if (c.kind == TestMount::Kind::tmpfs) h.write("tree/a/mnt/in_tmpfs", "mounted");

        const auto removed = remove_tree(h.path("tree").string());
        ASSERT_FALSE(removed.has_value()) << c.label;
        const std::string named =
            "refusing to cross into another mount at '" + h.path(c.mount_at).string() + "'";
        EXPECT_NE(removed.error().find(named), std::string::npos)
            << c.label << ": " << removed.error();
        EXPECT_TRUE(outside.intact()) << c.label;
        if (c.kind == TestMount::Kind::tmpfs) {
            EXPECT_EQ(read_file(h.path("tree/a/mnt/in_tmpfs")), "mounted") << c.label;
        }
    }
}

TEST(FdRemover, AlreadyGoneIsSuccessAndDotTailsAreRefused) {
    TempHome h;
    EXPECT_TRUE(remove_tree(h.path("missing").string()).has_value());
    EXPECT_TRUE(remove_tree(h.path("missing_parent/child").string()).has_value());

    h.write("a/b/file.txt", "x");
    // "/a/b/.." would resolve to "a", the parent of "b"; none of these may be removed, so the file
    // below stays.
    for (const std::string tail : {"/a/b/..", "/a/b/.", "/a/b/./", "/"}) {
        EXPECT_FALSE(remove_tree(tail == "/" ? "/" : h.home().string() + tail).has_value()) << tail;
    }
    EXPECT_TRUE(fs::exists(h.path("a/b/file.txt")));
}

TEST(FdRemover, DeepTreeIsRemovedWithFewDescriptors) {
    TempHome h;
    fs::path deep = h.path("deep");
    for (int i = 0; i < 200; ++i) deep /= "d";
    fs::create_directories(deep);
    std::ofstream(deep / "leaf.txt") << "leaf";
    std::ofstream(h.path("deep/d/side.txt")) << "side";

    // 64 descriptors is far below the 200 levels, so a remover holding one per level would fail;
    // the limit is restored before any assertion can end the test.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto removed = remove_tree(h.path("deep").string());
    ::setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_FALSE(entry_exists(h.path("deep")));
}

}  // namespace
}  // namespace kestrom
