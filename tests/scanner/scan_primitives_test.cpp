/*
 * Tests small helpers the scanner shares. path_key turns a path into a comparison key, and
 * is_protected_root guards system roots and agent folders found from HOME. dir_size totals bytes
 * and feeds the global scan counters, and modified_secs reads a file's modification time in whole
 * seconds. HomeOverride sets HOME for the protected-root cases, and the counters are reset before
 * the size cases so the call count starts at zero.
 */
#include "scanner/scan_primitives.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/scan_counters.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

TEST(PathKey, DropsTrailingSlashesAndReplacesInvalidBytesOnly) {
    struct Case {
        std::string path, key;
    };
    // Only trailing slashes are dropped. A lone "/" stays, but two or more slashes alone become an
    // empty key. An invalid byte becomes the three-byte UTF-8 form of U+FFFD.
    const Case cases[] = {
        {"/", "/"},
        {"/home/u/", "/home/u"},
        {"/a/b//", "/a/b"},
        {"//", ""},
        {"///", ""},
        {"", ""},
        {"a//b/", "a//b"},                   // inner separators stay
        {"/A/./../b", "/A/./../b"},          // no other normalisation
        {"/x/\xFF/y", "/x/\xEF\xBF\xBD/y"},  // U+FFFD in place of the invalid byte
    };
    for (const Case& c : cases) EXPECT_EQ(path_key(c.path), c.key) << c.path;
}

// Sets HOME for one test and puts the old value back.
class HomeOverride {
  public:
    // Remembers whether HOME was set at all, so the destructor can unset it instead of restoring
    // an empty value.
    explicit HomeOverride(const char* home) {
        if (const char* old = std::getenv("HOME")) saved_ = old;
        ::setenv("HOME", home, 1);
    }
    // Puts HOME back to its earlier value, or removes it if there was none.
    ~HomeOverride() {
        if (saved_)
            ::setenv("HOME", saved_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

  private:
    // Empty when HOME was unset before the override.
    std::optional<std::string> saved_;
};

TEST(ProtectedRoot, GuardsOnlyTheExactRootAndAgentHomeKeys) {
    struct Case {
        const char* home;
        const char* path;
        bool protectedRoot;
    };
    // Only exact keys are guarded: "/", "/home", "/root", "/users", the home folder itself and the
    // listed agent folders directly inside it. Anything deeper, differently cased, or with a
    // doubled inner slash (path_key keeps those) is not guarded. A HOME with a trailing slash
    // still keys its agent folders.
    const Case cases[] = {
        {"/home/u", "/", true},
        {"/home/u", "/home/", true},
        {"/home/u", "/root", true},
        {"/home/u", "/users", true},
        {"/home/u", "/Users", false},  // case-sensitive
        {"/home/u", "/HOME", false},
        {"/home/u", "/home/u", true},
        {"/home/u", "/home/u/.claude", true},
        {"/home/u", "/home/u/.cursor/", true},
        {"/home/u", "/home/u/.codex", true},
        {"/home/u", "/home/u/.gemini", true},
        {"/home/u", "/home/u/.gemini/antigravity/", true},
        {"/home/u", "/home/u/.hermes", true},
        {"/home/u", "/home/u/.gemini/antigravity/brain", false},  // inside one
        {"/home/u", "/home/u/.claude/projects", false},
        {"/home/u", "/home/u/.config", false},
        {"/home/u", "/home/u//.claude", false},  // keys are compared byte for byte
        {"/home/u/x", "/home/u", false},         // a parent of the home folder
        {"/home/u/", "/home/u/.codex", true},    // the home folder is keyed too
        {"/home/u", "/home/uu/.claude", false},
    };
    for (const Case& c : cases) {
        // Created inside the loop, so HOME is restored at the end of each case.
        HomeOverride home(c.home);
        EXPECT_EQ(is_protected_root(c.path), c.protectedRoot) << c.home << " " << c.path;
    }
}

TEST(DirSize, MeasuresFilesAndFoldersAndCountsEveryCall) {
    TempHome t;
    t.write("ten", std::string(10, 'x'));
    t.write("mixed/ten", std::string(10, 'x'));
    t.write("big/blob", std::string(1'000'000, 'x'));
    fs::create_symlink(t.path("big/blob"), t.path("mixed/blob-link"));
    fs::create_directory_symlink(t.path("mixed"), t.path("mixed-link"));
    fs::create_symlink(t.path("ten"), t.path("ten-link"));
    t.mkdir("empty");

    // Starts the shared counters from zero so only the six calls below are counted.
    reset_scan_counters();
    struct Case {
        const char* rel;
        uint64_t size;
    };
    // The folder "mixed" measures 10 because the 1 000 000-byte blob reached through its inner
    // link is not added. A link given directly, to a folder or to a file, is followed, and a
    // missing path gives 0.
    const Case cases[] = {
        {"missing", 0},     {"ten", 10},      {"mixed", 10},
        {"mixed-link", 10}, {"ten-link", 10}, {"empty", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(dir_size(t.path(c.rel)), c.size) << c.rel;
    ScanCounterValues counters = read_scan_counters();
    EXPECT_EQ(counters.dirSizeCalls, std::size(cases));
    EXPECT_EQ(counters.worktreeSizeCalls, 0u);
    // The time spent is also accumulated, so it is above zero after six calls.
    EXPECT_GT(counters.dirSizeNs, 0u);
}

TEST(ModifiedSecs, TruncatesToWholeSecondsAndGivesZeroOnFailure) {
    TempHome t;
    auto set_mtime = [&](const char* rel, time_t sec, long nsec) {
        const fs::path p = t.write(rel, "x");
        const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
        // Flags 0 follows links, and the two entries set access and modification times alike.
        EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
        return p;
    };
    // 5 s plus 0.9 s truncates to 5; a time before the epoch gives 0 rather than a negative count.
    EXPECT_EQ(modified_secs(set_mtime("early", 5, 900'000'000)), 5u);
    EXPECT_EQ(modified_secs(set_mtime("before-epoch", -10, 0)), 0u);
    const fs::path recent = set_mtime("recent", 1'700'000'000, 1);
    fs::create_symlink(recent, t.path("link"));
    EXPECT_EQ(modified_secs(t.path("link")), 1'700'000'000u);  // the link is followed
    EXPECT_EQ(modified_secs(t.path("missing")), 0u);
}

}  // namespace
}  // namespace kestrom
