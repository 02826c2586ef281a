/*
 * Tests inspect_path_checked, which resolves symlinks and admits a path only if it is a detected
 * item's path, an agent folder under the home, or lies below one of them. It answers either the
 * inspection or a denied or gone message. A missing path gets the gone message even when it would
 * otherwise be denied, and a result keeps the caller's path text.
 */
#include "agent_bridge/path_guard.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// Builds an item with only id and path set, which is enough for the guard to treat its path as
// allowed.
ScanItem item_at(const fs::path& p) {
    ScanItem item;
    item.id = "git_workspace::" + p.string();
    item.path = p.string();
    return item;
}

const std::string DENIED =
    "Access denied: inspection is restricted to detected Kestrom items and AI agent directories";
const std::string GONE = "Path no longer exists on disk";

TEST(GuardedInspection, AllowsItemsAgentFoldersAndWhatLiesBelowThem) {
    TempHome home;
    auto wt = home.mkdir("work/repo/wt");
    home.write("work/repo/wt/node_modules/x/index.js", "1");
    home.mkdir("work/other");
    home.mkdir(".claude/projects");
    home.mkdir(".claude2");
    home.mkdir("projects");
    fs::create_symlink(wt, home.path("via_link"));
    fs::create_symlink(home.path("work/other"), wt / "escape");
    std::vector<ScanItem> items = {item_at(wt), item_at(home.path("work/vanished"))};

    // via_link resolves into the item and is allowed, while escape sits inside the item but
    // resolves outside it and is denied. .claude2 shares only a text prefix with .claude and is
    // denied, as are the home itself and a plain projects folder. '~' is not expanded, so it names
    // a missing relative path.
    struct Case {
        std::string path;
        std::optional<std::string> error;
    } cases[] = {
        {wt.string(), std::nullopt},
        {(wt / "node_modules").string(), std::nullopt},
        {home.path("via_link").string(), std::nullopt},
        {(wt / "escape").string(), DENIED},
        {home.path(".claude/projects").string(), std::nullopt},
        {home.path(".claude2").string(), DENIED},
        {home.home().string(), DENIED},
        {home.path("projects").string(), DENIED},
        {"/etc", DENIED},
        {home.path(".hermes/x").string(), GONE},
        {home.path("work/vanished").string(), GONE},
        {"~", GONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = inspect_path_checked(c.path, items);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_EQ(r->path, c.path);
        }
    }
}

TEST(GuardedInspection, RelativePathKeepsItsTextAndNoHomeMeansItemsOnly) {
    TempHome home;
    auto wt = home.mkdir("work/wt");
    home.mkdir(".claude/projects");
    // The working directory is saved and restored because the relative path 'wt' is resolved
    // against it.
    char old_cwd[4096];
    ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(::chdir(home.path("work").c_str()), 0);
    auto r = inspect_path_checked("wt", {item_at(wt)});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->path, "wt");
    ::setenv("HOME", "", 1);
    // With no usable HOME the user database decides; an agent folder under the temp home is
    // then no longer a root.
    auto denied = inspect_path_checked(home.path(".claude/projects").string(), {item_at(wt)});
    ASSERT_FALSE(denied.has_value());
    EXPECT_EQ(denied.error(), DENIED);
    ASSERT_EQ(::chdir(old_cwd), 0);
}

}  // namespace
}  // namespace kestrom
