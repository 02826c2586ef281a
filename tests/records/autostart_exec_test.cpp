#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "records/autostart.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;

// What a desktop runs for the entry file: nullopt when GLib's own desktop-entry reader refuses
// it (it also refuses an entry whose program it cannot find), else the command line's words
// with the field code "%%" read as "%".
std::optional<std::vector<std::string>> desktop_command(const fs::path& entry) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (info == nullptr) return std::nullopt;
    std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> owned(info, g_object_unref);
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), nullptr, &argv, nullptr))
        return std::nullopt;
    std::vector<std::string> words;
    for (gchar** word = argv; *word != nullptr; ++word) {
        std::string text;
        for (const char* c = *word; *c != '\0'; ++c) {
            text += *c;
            if (c[0] == '%' && c[1] == '%') ++c;
        }
        words.push_back(text);
    }
    g_strfreev(argv);
    return words;
}

void make_program(const fs::path& program, const std::string& content) {
    fs::create_directories(program.parent_path());
    std::ofstream(program, std::ios::binary) << content;
    fs::permissions(program, fs::perms::owner_all);
}

TEST(AutostartExec, EveryProgramPathGivesAnEntryDesktopsRunAsItself) {
    struct Case {
        std::string program, value;
    };
    const Case cases[] = {
        {"/usr/bin/kestrom", R"("/usr/bin/kestrom" --minimized)"},
        {"/opt/My Apps/kestrom", R"("/opt/My Apps/kestrom" --minimized)"},
        // Exec quoting puts a backslash before " ` $ \, and the string escapes then double
        // every backslash: a literal backslash ends up as four.
        {R"(/opt/a"b)", R"("/opt/a\\"b" --minimized)"},
        {"/opt/a`b$c", R"("/opt/a\\`b\\$c" --minimized)"},
        {R"(/opt/a\b)", R"("/opt/a\\\\b" --minimized)"},
        // GLib looks for a program path holding '%' in its doubled form; env is found instead.
        {"/opt/100%/kestrom", R"(env "/opt/100%%/kestrom" --minimized)"},
        {"/opt/line\nbreak", R"("/opt/line\nbreak" --minimized)"},
    };
    TempHome home;
    const std::string root = home.root().string();
    for (const auto& [program, value] : cases) {
        EXPECT_EQ(autostart_exec_value(program), value);

        // The same path under the test folder, where the program exists.
        const std::string placed = root + program;
        make_program(placed, "#!/bin/sh\n");
        const fs::path entry = home.root() / "entry.desktop";
        std::ofstream(entry, std::ios::binary) << autostart_entry_text(placed);
        std::vector<std::string> expected = {placed, "--minimized"};
        if (program.find('%') != std::string::npos) expected.insert(expected.begin(), "env");
        EXPECT_EQ(desktop_command(entry), expected) << program;
    }
}

TEST(AutostartExec, EntryAndIntegrationInfoNameTheProgramAsResolvedAtStartUp) {
    TempHome home;
    const fs::path program = home.root() / "My Apps" / "kestrom";
    make_program(program, read_file(KESTROM_PROGRAM_PATH_PROBE));
    // The probe is replaced on disk before it writes the entry and answers the info.
    const testing::RunResult run = testing::run_program({program.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, program.string() + "\n");
    const fs::path entry = autostart_entry_path();
    EXPECT_EQ(read_file(entry), autostart_entry_text(program.string()));
    EXPECT_EQ(desktop_command(entry), (std::vector<std::string>{program.string(), "--minimized"}));
}

}  // namespace
}  // namespace kestrom
