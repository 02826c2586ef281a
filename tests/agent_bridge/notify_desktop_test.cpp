/*
 * Checks that notify_desktop runs notify-send directly with title and body as its only two
 * arguments, with stdin from /dev/null and stdout and stderr sharing one target. It also checks
 * that no child is left unreaped, both when the program runs and when PATH holds no such program.
 */
#include "agent_bridge/notify_desktop.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/children.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::no_children_within;
using testing::read_file;
using testing::TempHome;

// Polls every 10 ms for up to 500 tries, about 5 seconds. The script writes a .part file and
// renames it, so a log that exists is complete.
std::string wait_for_file(const fs::path& p) {
    for (int i = 0; i < 500 && !fs::exists(p); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return read_file(p);
}

TEST(NotifyDesktop, PassesExactlyTitleAndBodyWithoutAShellAndReapsTheChild) {
    TempHome home;
    fs::path log = home.root() / "notify.log";
    home.fake_program("notify-send",
                      "#!/bin/sh\n"
                      "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink "
                      "/proc/$$/fd/2)\n"
                      "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done\n"
                      "  echo \"$in\"\n"
                      "  [ \"$out\" = \"$err\" ] && echo stdout-is-stderr\n"
                      "} > '" +
                          log.string() +
                          ".part'\n"
                          "mv '" +
                          log.string() + ".part' '" + log.string() + "'\n");

    // The body carries shell quoting and command substitution. It must arrive as one literal
    // argument, and the substituted command must create no file.
    notify_desktop("Kestrom — Agent Cleanup", "Cleaned 2 item(s) $(touch pwned) \"quoted\"");

    EXPECT_EQ(wait_for_file(log),
              "2\n"
              "[Kestrom — Agent Cleanup]\n"
              "[Cleaned 2 item(s) $(touch pwned) \"quoted\"]\n"
              "/dev/null\n"
              "stdout-is-stderr\n");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_TRUE(no_children_within(std::chrono::seconds(5)));
}

TEST(NotifyDesktop, MissingProgramIsIgnored) {
    TempHome home;
    ::setenv("PATH", home.bin().c_str(), 1);
    notify_desktop("title", "body");
    EXPECT_TRUE(no_children_within(std::chrono::seconds(1)));
}

}  // namespace
}  // namespace kestrom
