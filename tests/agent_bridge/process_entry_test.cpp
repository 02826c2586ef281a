/*
 * Checks the command-line entry of the built binary: the exact usage and version text, and which
 * mode each argument list selects, judged only by what the program prints and returns. The
 * dispatch test compares help output against usage_text() itself, so the two tests together pin
 * both the text and the routing.
 */
#include "agent_bridge/process_entry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

using testing::run_kestrom;
using testing::TempHome;

TEST(ProcessEntry, UsageTextHasThirteenLinesWithAlignedColumns) {
    std::string text = usage_text();
    // Counts newline characters, so a wrapped description line such as the --cli one adds to the
    // thirteen.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
    EXPECT_EQ(text.substr(0, 15), "Kestrom v0.2.8\n");
    // The continuation is indented 23 spaces, the width of "  --cli <subcommand>   " (2 + 5 + 1 +
    // 12 + 3), so it lines up under the first description column.
    EXPECT_NE(text.find("\n  --cli <subcommand>   Run headless JSON CLI (summary, scan, inspect "
                        "<path>,\n                       propose, execute, mcp-config)\n"),
              std::string::npos);
    // "  -V, --version" is 15 characters and 8 spaces follow, so this description also starts at
    // column 23.
    EXPECT_NE(text.find("\n  -V, --version        Print version and exit\n"), std::string::npos);
    EXPECT_EQ(version_line(), "kestrom 0.2.8\n");
}

// Outcome classes the dispatch test can tell apart from outside the process.
enum class Mode { Usage, Version, Mcp, Desktop, CliUnknownSubcommand };

struct DispatchCase {
    std::vector<std::string> args;
    Mode mode;
};

// Hides the display for the life of the object, so the desktop start fails at once instead
// of opening a window.
class NoDisplay {
  public:
    NoDisplay() {
        // Only variables that were set are saved, so the destructor restores exactly those and
        // leaves unset ones unset.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
            ::unsetenv(name);
        }
    }
    ~NoDisplay() {
        // Overwrite flag 1 restores the saved value even if something changed it in between.
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Which mode runs is told apart by what the real binary prints and returns; an unknown
// subcommand after --cli is a usage error of the command line (status 2, nothing on stdout).
// Without a display the desktop start says why and touches no file.
TEST(ProcessEntry, DispatchTableThroughTheBinary) {
    TempHome home;
    NoDisplay no_display;
    // The cases fix the precedence: --cli wins over --help and --mcp, --help wins over -V in
    // either order, -V wins over --mcp, and --mcp still applies beside --minimized. Matching is
    // exact and case-sensitive, so -v, --HELP, -help and --version=1, like a stray word or no
    // argument, fall through to the desktop start. The argument after --cli is its subcommand, so
    // --mcp there is an unknown subcommand.
    const std::vector<DispatchCase> cases = {
        {{"--help"}, Mode::Usage},
        {{"-h"}, Mode::Usage},
        {{"-V"}, Mode::Version},
        {{"--version"}, Mode::Version},
        {{"-V", "--help"}, Mode::Usage},
        {{"--mcp", "-V"}, Mode::Version},
        {{"--mcp"}, Mode::Mcp},
        {{"--minimized", "--mcp"}, Mode::Mcp},
        {{"--help", "--cli", "nosuchcommand"}, Mode::CliUnknownSubcommand},
        {{"--mcp", "--cli", "nosuchcommand"}, Mode::CliUnknownSubcommand},
        {{"--cli", "--mcp"}, Mode::CliUnknownSubcommand},
        {{"-v"}, Mode::Desktop},
        {{"--HELP"}, Mode::Desktop},
        {{"-help"}, Mode::Desktop},
        {{"--version=1"}, Mode::Desktop},
        {{"hello"}, Mode::Desktop},
        {{}, Mode::Desktop},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Each argument is followed by a space; the empty case shows as an empty trace label.
        for (auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        // Runs with empty standard input.
        auto r = run_kestrom(c.args, "");
        switch (c.mode) {
            case Mode::Usage:
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out, usage_text());
                break;
            case Mode::Version:
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out, "kestrom 0.2.8\n");
                break;
            case Mode::Mcp:
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err.find("error while running Kestrom"), std::string::npos);
                break;
            case Mode::Desktop:
                EXPECT_EQ(r.status, 101);
                EXPECT_EQ(r.err,
                          "error while running Kestrom: no graphical display: neither DISPLAY "
                          "nor WAYLAND_DISPLAY is set\n");
                EXPECT_EQ(r.out, "");
                // The failed desktop start must not have created the app's config folder under the
                // temporary home.
                EXPECT_FALSE(std::filesystem::exists(home.path(".config/Kestrom")));
                break;
            case Mode::CliUnknownSubcommand:
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.out, "");
                break;
        }
    }
}

}  // namespace
}  // namespace kestrom
