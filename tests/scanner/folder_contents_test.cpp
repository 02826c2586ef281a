/*
 * Tests for inspect_folder_contents, which takes a path and returns either an error string or a
 * result holding file and folder totals for the whole tree plus up to six direct entries ranked by
 * size. Each test builds a small tree under a TempHome, calls the function once and checks the
 * counts, the order and sizes of topEntries, and how links, unreadable folders and mount points
 * are treated. Tests that change permissions put them back after the call. One test runs the call
 * on its own thread after setfsuid, which changes file access for that thread only.
 */
#include "scanner/folder_contents.hpp"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>

#include "support/temp_home.hpp"
#include "support/test_mount.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::OutsideFolder;
using testing::TempHome;
using testing::TestMount;

// File contents of n 'x' characters, so a written file's size is exactly n bytes.
std::string bytes(size_t n) {
    return std::string(n, 'x');
}

TEST(FolderInspection, MissingPathAndDanglingLinkAreGone) {
    TempHome home;
    // The link points at a path that is never created, so both loop values name nothing on disk
    // and must give the same error.
    fs::create_symlink(home.path("nowhere"), home.path("dangling"));
    for (auto p : {home.path("absent"), home.path("dangling")}) {
        auto r = inspect_folder_contents(p.string());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "Path no longer exists on disk");
    }
}

TEST(FolderInspection, RegularFileIsOneEntry) {
    TempHome home;
    // A path to a plain file gives one entry whose path is the string passed in and whose size is
    // the file's length.
    auto p = home.write("notes.txt", bytes(120));
    auto r = inspect_folder_contents(p.string());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->totalFiles, 1u);
    EXPECT_EQ(r->totalDirs, 0u);
    ASSERT_EQ(r->topEntries.size(), 1u);
    EXPECT_EQ(r->topEntries[0].name, "notes.txt");
    EXPECT_EQ(r->topEntries[0].path, p.string());
    EXPECT_EQ(r->topEntries[0].sizeBytes, 120u);
    EXPECT_FALSE(r->topEntries[0].isDir);
}

// box/a holds 10+20+30 = 60 bytes and an empty folder; box also holds b.bin (500) and c.txt (5).
// Totals cover the whole tree: 5 files, 2 folders (a, a/empty). topEntries lists only box's direct
// entries, largest first: b.bin 500, a 60, c.txt 5.
TEST(FolderInspection, CountsWholeTreeAndRanksDirectEntries) {
    TempHome home;
    home.write("box/a/one", bytes(10));
    home.write("box/a/two", bytes(20));
    home.write("box/a/three", bytes(30));
    home.mkdir("box/a/empty");
    home.write("box/b.bin", bytes(500));
    home.write("box/c.txt", bytes(5));
    std::string given = home.path("box").string() + "/";
    auto r = inspect_folder_contents(given);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->path, given);  // returned exactly as given, trailing slash kept
    EXPECT_EQ(r->totalFiles, 5u);
    EXPECT_EQ(r->totalDirs, 2u);
    ASSERT_EQ(r->topEntries.size(), 3u);
    EXPECT_EQ(r->topEntries[0].name, "b.bin");
    EXPECT_EQ(r->topEntries[0].sizeBytes, 500u);
    EXPECT_EQ(r->topEntries[1].name, "a");
    EXPECT_EQ(r->topEntries[1].sizeBytes, 60u);
    EXPECT_TRUE(r->topEntries[1].isDir);
    // The entry path is the given string with the name appended, so the trailing slash yields
    // box/a with no doubled separator.
    EXPECT_EQ(r->topEntries[1].path, given + "a");
    EXPECT_EQ(r->topEntries[2].name, "c.txt");
}

// Eight files of 10 to 80 bytes: all eight are counted, but only the six largest survive, 80 first
// down to 30, dropping 10 and 20.
TEST(FolderInspection, KeepsSixLargest) {
    TempHome home;
    for (int i = 1; i <= 8; ++i)
        home.write("many/f" + std::to_string(i), bytes(static_cast<size_t>(i * 10)));
    auto r = inspect_folder_contents(home.path("many").string());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->totalFiles, 8u);
    ASSERT_EQ(r->topEntries.size(), 6u);
    EXPECT_EQ(r->topEntries.front().sizeBytes, 80u);
    EXPECT_EQ(r->topEntries.back().sizeBytes, 30u);
}

TEST(FolderInspection, LinksAtTopAreFollowedLinksBelowAreNot) {
    TempHome home;
    home.write("target/big", bytes(1000));
    home.write("outside/huge", bytes(5000));
    home.mkdir("box/inner");
    home.write("box/inner/small", bytes(7));
    fs::create_symlink(home.path("target"), home.path("box/linked"));         // walked as a folder
    // A link below the top level is neither followed nor counted, so the 5000 bytes in outside
    // never appear in any total.
    fs::create_symlink(home.path("outside"), home.path("box/inner/escape"));  // ignored
    fs::create_symlink(home.path("gone"), home.path("box/dangling"));         // a file of size 0
    auto r = inspect_folder_contents(home.path("box").string());
    ASSERT_TRUE(r.has_value());
    // files: big, small, dangling; dirs: linked, inner
    EXPECT_EQ(r->totalFiles, 3u);
    EXPECT_EQ(r->totalDirs, 2u);
    ASSERT_EQ(r->topEntries.size(), 3u);
    // Order is by size: linked 1000 through its target, inner 7, the dangling link last at 0.
    EXPECT_EQ(r->topEntries[0].name, "linked");
    EXPECT_EQ(r->topEntries[0].sizeBytes, 1000u);
    EXPECT_TRUE(r->topEntries[0].isDir);
    EXPECT_EQ(r->topEntries[1].name, "inner");
    EXPECT_EQ(r->topEntries[1].sizeBytes, 7u);
    EXPECT_EQ(r->topEntries[2].name, "dangling");
    EXPECT_EQ(r->topEntries[2].sizeBytes, 0u);
    EXPECT_FALSE(r->topEntries[2].isDir);
}

TEST(FolderInspection, FileWhoseMetadataCannotBeReadStillCounts) {
    TempHome home;
    home.write("box/sub/one", bytes(10));
    home.write("box/sub/two", bytes(20));
    home.write("box/top", bytes(5));
    // A folder that can be listed but not searched: its files' metadata cannot be read.
    ::chmod(home.path("box/sub").c_str(), 0444);
    ::chmod(home.root().c_str(), 0755);
    // Declared outside the thread so the lambda can assign it by reference; join returns before
    // any check reads it.
    std::expected<InspectResult, std::string> r;
    std::thread([&] {
        // Root reads every folder; as nobody (for this thread's file access only) it cannot.
        if (::geteuid() == 0) ::setfsuid(65534);
        r = inspect_folder_contents(home.path("box").string());
    }).join();
    ::chmod(home.path("box/sub").c_str(), 0755);
    ASSERT_TRUE(r.has_value());
    // The unreadable files still count: one, two and top make 3. They add no bytes, so sub (0)
    // ranks below top (5).
    EXPECT_EQ(r->totalFiles, 3u);
    EXPECT_EQ(r->totalDirs, 1u);
    ASSERT_EQ(r->topEntries.size(), 2u);
    EXPECT_EQ(r->topEntries[0].name, "top");
    EXPECT_EQ(r->topEntries[1].name, "sub");
    EXPECT_EQ(r->topEntries[1].sizeBytes, 0u);
}

// A mount point inside counts as a folder; nothing mounted on it counts, whether it is a
// direct entry or lies deeper. A link at the top is still followed to its target.
TEST(FolderInspection, StaysOnTheFoldersMount) {
    OutsideFolder outside;
    TempHome home;
    home.write("box/own.txt", bytes(3));
    home.write("box/sub/x", bytes(2));
    // Bind mounts need privileges; when the first cannot be made, the test is skipped, and after
    // that the second must succeed.
    TestMount deep(TestMount::Kind::bind, outside.path(), home.path("box/sub/mnt"));
    if (!deep.active()) GTEST_SKIP() << deep.skip_reason();
    TestMount top(TestMount::Kind::bind, outside.path(), home.path("box/top"));
    ASSERT_TRUE(top.active()) << top.skip_reason();
    fs::create_symlink(outside.path(), home.path("box/linked"));

    auto r = inspect_folder_contents(home.path("box").string());
    ASSERT_TRUE(r.has_value());
    // files: own.txt, sub/x, and through the link keep.txt, sub/deep.bin;
    // dirs: sub, sub/mnt, top, linked, linked/sub
    EXPECT_EQ(r->totalFiles, 4u);
    EXPECT_EQ(r->totalDirs, 5u);
    std::map<std::string, uint64_t> sizes;
    for (const auto& e : r->topEntries) sizes[e.name] = e.sizeBytes;
    const std::map<std::string, uint64_t> expected = {
        {"own.txt", 3}, {"sub", 2}, {"top", 0}, {"linked", outside.bytes()}};
    EXPECT_EQ(sizes, expected);
    // The inspection must leave the mounted folder's contents unchanged.
    EXPECT_TRUE(outside.intact());
}

TEST(FolderInspection, UnreadableFolderIsEmptyNotAnError) {
    // Root ignores permission bits, so mode 0 would not block it.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempHome home;
    home.write("locked/secret", bytes(10));
    ::chmod(home.path("locked").c_str(), 0);
    auto r = inspect_folder_contents(home.path("locked").string());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->totalFiles, 0u);
    EXPECT_TRUE(r->topEntries.empty());
}

}  // namespace
}  // namespace kestrom
