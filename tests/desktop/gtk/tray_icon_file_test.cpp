/*
 * Tests where write_tray_icon_file places the icon. It tries XDG_RUNTIME_DIR first, then TMPDIR,
 * then /tmp, and each case checks the folder's parent and its 0700 mode. It also checks that the
 * file has the bytes written and that remove_tray_icon_file deletes the folder.
 */
#include "desktop/gtk/tray_icon_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"

namespace kestrom::desktop::gtk {
namespace {

namespace fs = std::filesystem;
using kestrom::testing::ScopedEnv;

TEST(TrayIconFile, UnusableRuntimeFolderFallsBackToTmpdirThenTmp) {
    char scratch[] = "/tmp/kestrom-icon-test-XXXXXX";
    ASSERT_NE(::mkdtemp(scratch), nullptr);
    const fs::path root = scratch;
    fs::create_directories(root / "runtime");
    fs::create_directories(root / "tmpdir");
    fs::create_directories(root / "readonly");
    ::chmod((root / "readonly").c_str(), 0500);
    std::ofstream(root / "plain-file") << "x";

    struct Case {
        std::string runtime, tmpdir, expected_base;
    };
    // A missing folder, a plain file, and (below) a read-only folder each fall through to the next
    // choice.
    std::vector<Case> cases = {
        {(root / "runtime").string(), (root / "tmpdir").string(), (root / "runtime").string()},
        {(root / "missing").string(), (root / "tmpdir").string(), (root / "tmpdir").string()},
        {(root / "plain-file").string(), (root / "tmpdir").string(), (root / "tmpdir").string()},
        {(root / "missing").string(), (root / "missing2").string(), "/tmp"},
    };
    // Root writes into a read-only folder anyway.
    if (::geteuid() != 0)
        cases.push_back(
            {(root / "readonly").string(), (root / "tmpdir").string(), (root / "tmpdir").string()});

    // Only the byte count is checked, so the content need not be a valid image.
    const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G'};
    for (const Case& c : cases) {
        // ScopedEnv restores both variables when each case ends.
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime.c_str());
        ScopedEnv tmpdir("TMPDIR", c.tmpdir.c_str());
        auto file = write_tray_icon_file(png);
        ASSERT_TRUE(file.has_value()) << c.runtime << ": " << file.error();
        EXPECT_EQ(fs::path(file->folder).parent_path(), fs::path(c.expected_base)) << c.runtime;
        struct stat st {};
        ASSERT_EQ(::stat(file->folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(fs::file_size(file->path), png.size());
        remove_tray_icon_file(*file);
        EXPECT_FALSE(fs::exists(file->folder));
    }
    ::chmod((root / "readonly").c_str(), 0700);
    fs::remove_all(root);
}

}  // namespace
}  // namespace kestrom::desktop::gtk
