/*
 * Exercises remove_tree on real directories in a temporary home. A tree must be deleted without
 * following symbolic links inside it, a missing target counts as done, and paths ending in '.' or
 * '..' or the root itself are refused. Deep nesting must also work under a low open-file limit.
 */
#include "agent_bridge/fd_remover.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>

#include "agent_bridge/cleanup_fixture.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::entry_exists;
using testing::read_file;
using testing::TempHome;

TEST(FdRemover, RemovesTreeButNeverFollowsALinkInsideIt) {
    TempHome h;
    h.write("outside/precious.txt", "keep");
    h.write("tree/a/b/file.txt", "x");
    fs::create_directory_symlink(h.path("outside"), h.path("tree/a/to_outside"));
    fs::create_symlink(h.path("outside/precious.txt"), h.path("tree/file_link"));

    // Both links, one to a folder and one to a file, point outside the tree. Removal must delete
    // the links and leave their targets intact.
    ASSERT_TRUE(remove_tree(h.path("tree").string()).has_value());
    EXPECT_FALSE(entry_exists(h.path("tree")));
    EXPECT_EQ(read_file(h.path("outside/precious.txt")), "keep");
}

TEST(FdRemover, AlreadyGoneIsSuccessAndDotTailsAreRefused) {
    TempHome h;
    EXPECT_TRUE(remove_tree(h.path("missing").string()).has_value());
    EXPECT_TRUE(remove_tree(h.path("missing_parent/child").string()).has_value());

    h.write("a/b/file.txt", "x");
    // Each dotted path names a directory that still holds a/b/file.txt, so the file surviving
    // confirms every refusal.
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

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // 64 descriptors for 201 nested levels means holding one open per level would exhaust the
    // limit.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto removed = remove_tree(h.path("deep").string());
    ::setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_FALSE(entry_exists(h.path("deep")));
}

}  // namespace
}  // namespace kestrom
