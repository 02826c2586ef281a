#include "fs/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/scan_counters.hpp"
#include "support/temp_home.hpp"
#include "support/test_mount.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::OutsideFolder;
using testing::TempHome;
using testing::TestMount;

void write_bytes(TempHome& t, const std::string& rel, size_t n) {
    t.write(rel, std::string(n, 'x'));
}

// A worktree-like tree whose total and heavy shares are known:
// total = 10 + 7 + 3 + 100 + 20 + 50 + 5 + 1 = 196, heavy = 7 + 100 + 5 + 1 = 113.
fs::path build_fixture(TempHome& t) {
    write_bytes(t, "w/a.txt", 10);
    write_bytes(t, "w/dist", 7);      // a file bearing a heavy name
    write_bytes(t, "w/dist.txt", 3);  // not a heavy name
    write_bytes(t, "w/packages/web/node_modules/x/index.js", 100);
    write_bytes(t, "w/Node_Modules/y.js", 20);     // names are case-sensitive
    write_bytes(t, "w/.git/objects/o", 50);        // nothing is excluded
    write_bytes(t, "w/a/b/c/d/e/target/f", 5);     // any depth counts
    write_bytes(t, "w/node_modules/.cache/z", 1);  // counted once, not twice
    write_bytes(t, "big/blob", 1'000'000);
    fs::create_directory_symlink(t.path("big"), t.path("w/packages/node_modules"));
    fs::create_symlink(t.path("big/blob"), t.path("w/blob-link"));
    ::mkfifo(t.path("w/pipe").c_str(), 0600);
    return t.path("w");
}

TEST(TreeWalk, CountsRegularFilesAndHeavyShareWithoutFollowingLinks) {
    TempHome t;
    const fs::path w = build_fixture(t);
    TreeSizes sizes = walk_tree(w);
    EXPECT_EQ(sizes.totalBytes, 196u);
    EXPECT_EQ(sizes.heavyBytes, 113u);

    // A link given as the start is followed.
    fs::create_directory_symlink(w, t.path("w-link"));
    sizes = walk_tree(t.path("w-link"));
    EXPECT_EQ(sizes.totalBytes, 196u);
    EXPECT_EQ(sizes.heavyBytes, 113u);
}

// Like `du -x`: a bind mount of the same file system (same device, another mount id) or
// another file system mounted below the start adds nothing; a start that is itself a mount
// point counts what it holds.
TEST(TreeWalk, StaysOnTheMountOfItsStart) {
    for (const TestMount::Kind kind : {TestMount::Kind::bind, TestMount::Kind::tmpfs}) {
        OutsideFolder outside;
        TempHome t;
        write_bytes(t, "w/a.txt", 10);
        write_bytes(t, "w/node_modules/x.js", 5);
        TestMount mount(kind, outside.path(), t.path("w/node_modules/mnt"));
        if (!mount.active()) GTEST_SKIP() << mount.skip_reason();
        if (kind == TestMount::Kind::tmpfs) write_bytes(t, "w/node_modules/mnt/in_tmpfs", 3000);

        const TreeSizes sizes = walk_tree(t.path("w"));
        EXPECT_EQ(sizes.totalBytes, 15u);
        EXPECT_EQ(sizes.heavyBytes, 5u);
        const uint64_t mounted = kind == TestMount::Kind::bind ? outside.bytes() : 3000;
        EXPECT_EQ(walk_tree(t.path("w/node_modules/mnt")).totalBytes, mounted);
        EXPECT_TRUE(outside.intact());
    }
}

TEST(TreeWalk, StartThatIsNoFolderGivesZeros) {
    TempHome t;
    write_bytes(t, "file", 10);
    for (const fs::path& p : {t.path("file"), t.path("missing"), fs::path()}) {
        TreeSizes sizes = walk_tree(p);
        EXPECT_EQ(sizes.totalBytes, 0u) << p;
        EXPECT_EQ(sizes.heavyBytes, 0u) << p;
    }
}

TEST(TreeWalk, HeavyNameOfTheStartItselfDoesNotCount) {
    TempHome t;
    write_bytes(t, "node_modules/a", 4);
    TreeSizes sizes = walk_tree(t.path("node_modules"));
    EXPECT_EQ(sizes.totalBytes, 4u);
    EXPECT_EQ(sizes.heavyBytes, 0u);
}

TEST(TreeWalk, HeavyNamesAreExactlyTheTwentyThree) {
    for (std::string_view name : HEAVY_ARTIFACT_NAMES) EXPECT_TRUE(is_heavy_artifact_name(name));
    for (std::string_view name :
         {"build", "Node_Modules", "dist.txt", "node_modules ", "", "vendor"})
        EXPECT_FALSE(is_heavy_artifact_name(name)) << name;
}

// Seam calls that refuse folders named "locked" and files named "gone", like EACCES/ENOENT
// from the system, which a test running as root could not otherwise see.
int refusing_open(int dirfd, const char* name, int flags) {
    if (std::strcmp(name, "locked") == 0) {
        errno = EACCES;
        return -1;
    }
    return ::openat(dirfd, name, flags);
}

int refusing_stat(int dirfd, const char* name, struct stat* st, int flags) {
    if (std::strcmp(name, "gone") == 0) {
        errno = ENOENT;
        return -1;
    }
    return ::fstatat(dirfd, name, st, flags);
}

TEST(TreeWalk, UnreadableFolderAndVanishedFileAreSkipped) {
    TempHome t;
    write_bytes(t, "w/keep", 3);
    write_bytes(t, "w/gone", 40);
    write_bytes(t, "w/locked/inside", 500);
    write_bytes(t, "w/sub/locked/deeper", 600);
    write_bytes(t, "w/sub/after", 7);
    TreeSizes sizes = walk_tree(t.path("w"), WalkSyscalls{refusing_open, refusing_stat});
    EXPECT_EQ(sizes.totalBytes, 10u);
}

int plain_open(int dirfd, const char* name, int flags) {
    return ::openat(dirfd, name, flags);
}

int huge_stat(int dirfd, const char* name, struct stat* st, int flags) {
    int rc = ::fstatat(dirfd, name, st, flags);
    if (rc == 0 && S_ISREG(st->st_mode)) st->st_size = INT64_MAX;
    return rc;
}

TEST(TreeWalk, SumsSaturateInsteadOfWrapping) {
    TempHome t;
    for (const char* rel : {"w/a", "w/dist/b", "w/dist/c", "w/venv/d"}) write_bytes(t, rel, 1);
    TreeSizes sizes = walk_tree(t.path("w"), WalkSyscalls{plain_open, huge_stat});
    EXPECT_EQ(sizes.totalBytes, UINT64_MAX);
    EXPECT_EQ(sizes.heavyBytes, UINT64_MAX);
}

// Builds a chain of `depth` folders "d" below `dir` by descriptor. Each level holds a 1-byte
// file; every 100th also holds a side folder "e" with a 1000-byte file, which forces the walk
// back into a folder whose descriptor it gave up.
void build_chain(int dir, int depth) {
    int fd = ::dup(dir);
    for (int level = 0; level < depth; ++level) {
        int f = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(f, 0);
        ASSERT_EQ(::write(f, "x", 1), 1);
        ::close(f);
        if (level % 100 == 0) {
            ASSERT_EQ(::mkdirat(fd, "e", 0700), 0);
            int e = ::openat(fd, "e", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int g = ::openat(e, "g", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_EQ(::ftruncate(g, 1000), 0);
            ::close(g);
            ::close(e);
        }
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        ::close(fd);
        fd = next;
    }
    ::close(fd);
}

// Removes everything below `dir` by descriptor; std::filesystem cannot name such deep paths.
void remove_below(int dir) {
    int fd = ::dup(dir);
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) return;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (::unlinkat(dir, e->d_name, 0) == 0) continue;
        int sub = ::openat(dir, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            remove_below(sub);
            ::close(sub);
        }
        ::unlinkat(dir, e->d_name, AT_REMOVEDIR);
    }
    ::closedir(d);
}

TEST(TreeWalk, DeepTreeIsWalkedWholeWithFewDescriptors) {
    TempHome t;
    const fs::path root = t.mkdir("deep");
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    constexpr int DEPTH = 2100;  // its path is longer than PATH_MAX
    build_chain(dir, DEPTH);

    // Far fewer descriptors than levels: a walk holding one per level would under-count.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    TreeSizes sizes = walk_tree(root);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(sizes.totalBytes, uint64_t{DEPTH} + 21u * 1000u);
    remove_below(dir);
    ::close(dir);
}

TEST(TreeWalk, WorktreeMeasureCountsEveryCallEvenOnAFile) {
    TempHome t;
    write_bytes(t, "file", 10);
    write_bytes(t, "w/dist/x", 6);
    reset_scan_counters();
    TreeSizes file = measure_worktree(t.path("file"));
    TreeSizes folder = measure_worktree(t.path("w"));
    EXPECT_EQ(file.totalBytes, 0u);
    EXPECT_EQ(folder.totalBytes, 6u);
    EXPECT_EQ(folder.heavyBytes, 6u);
    ScanCounterValues counters = read_scan_counters();
    EXPECT_EQ(counters.worktreeSizeCalls, 2u);
    EXPECT_EQ(counters.dirSizeCalls, 0u);
    reset_scan_counters();
    EXPECT_EQ(read_scan_counters().worktreeSizeCalls, 0u);
}

}  // namespace
}  // namespace kestrom
