/*
 * Tests the helpers that start desktop programs (file manager, browser, trash, folder picker,
 * notifications). Each test puts fake shell scripts in the temporary home and reads what they
 * logged. install_logger writes a script that records its argument count and arguments, and
 * wait_for_lines polls that log because programs are started detached and may run after the
 * command has answered. The tests check which path or URL reaches each program, which inputs are
 * refused and with what text, how a missing program is reported, and, through no_children_within,
 * that no child processes remain.
 */
#include "desktop/commands/desktop_helpers.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "desktop/desktop_fixture.hpp"
#include "support/children.hpp"

namespace kestrom::desktop {
namespace {

namespace fs = std::filesystem;
using kestrom::testing::no_children_within;
using kestrom::testing::read_file;
using testing::error_text;
using testing::TempHome;
using testing::TestApp;

// A fake program that appends "<count>|<arg>|<arg>..." as one line to its log, in one write,
// so the lines of programs running at the same time never mix.
fs::path install_logger(TempHome& home, const std::string& name) {
    // The log sits under the temporary root, and repeated runs append to it.
    fs::path log = home.root() / (name + ".log");
    // Called with the arguments "a b" and "c", the script appends the line "2|a b|c".
    home.fake_program(name,
                      "#!/bin/sh\nline=\"$#\"\nfor a in \"$@\"; do line=\"$line|$a\"; done\n"
                      "printf '%s\\n' \"$line\" >> '" +
                          log.string() + "'\n");
    return log;
}

// The log once it holds `lines` lines (detached programs finish on their own time).
std::string wait_for_lines(const fs::path& log, int lines) {
    // Polls up to 500 times every 10 ms, about five seconds, then returns whatever is there, so
    // the caller's comparison fails on partial text instead of hanging.
    for (int i = 0; i < 500; ++i) {
        std::string text = read_file(log);
        // Each newline marks one finished run of the program.
        if (std::count(text.begin(), text.end(), '\n') >= lines) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(log);
}

// The file manager only ever gets the absolute path of an existing folder: never a file (it
// would be opened with its default application), never a URL (a remote share, a URL handler).
TEST(DesktopHelpers, ExplorerIsHandedOnlyAnExistingFolder) {
    TestApp t;
    fs::path xdg = install_logger(t.home, "xdg-open");
    t.start();
    const fs::path folder = t.home.mkdir("work");
    const fs::path file = t.home.write("work/run.sh", "#!/bin/sh\n");
    // broken points at a path never created, to-file points at a regular file, and to-folder is a
    // link to a directory.
    fs::create_symlink(t.home.path("gone"), t.home.path("work/broken"));
    fs::create_symlink(file, t.home.path("work/to-file"));
    fs::create_directory_symlink(folder, t.home.path("to-folder"));
    const fs::path previous = fs::current_path();
    // Relative paths such as "work" would resolve from home if the helper accepted them, so their
    // refusal below shows they are rejected even when they exist.
    ASSERT_EQ(::chdir(t.home.home().c_str()), 0);

    struct Case {
        std::string path;
        std::optional<std::string> target;  // nullopt: refused, nothing started
    };
    // Accepted paths map to the nearest existing folder: folder/a/b/c and a broken link give
    // folder, a missing absolute path climbs to "/", and a link to a folder is passed as the link
    // itself. URLs, relative paths, an option-like "-rf" and the empty string are refused.
    const Case cases[] = {
        {folder.string(), folder.string()},
        {file.string(), folder.string()},
        {(file / "x").string(), folder.string()},
        {(folder / "deleted").string(), folder.string()},
        {(folder / "a/b/c").string(), folder.string()},
        {t.home.path("work/broken").string(), folder.string()},
        {t.home.path("work/to-file").string(), folder.string()},
        {t.home.path("to-folder").string(), t.home.path("to-folder").string()},
        {"/nowhere-at-all/x", "/"},
        {"/", "/"},
        {"smb://host/share/x", std::nullopt},
        {"vscode://vscode.git/clone?url=https://host/x", std::nullopt},
        {"file:///etc/x", std::nullopt},
        {"work", std::nullopt},
        {"work/run.sh", std::nullopt},
        {"-rf", std::nullopt},
        {"", std::nullopt},
    };
    int started = 0;
    std::string expected_log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Building the arguments with the JSON library escapes any quotes in the path.
        CommandAnswer answer = t.call("open_in_explorer", nlohmann::json{{"path", c.path}}.dump());
        if (!c.target) {
            EXPECT_EQ(error_text(answer), "Path not found on disk");
            continue;
        }
        EXPECT_TRUE(answer.ok);
        // The logger writes the count 1 and then the target, so each accepted call adds one
        // "1|target" line.
        expected_log += "1|" + *c.target + "\n";
        // One call at a time, so the lines come in the order of the table.
        EXPECT_EQ(wait_for_lines(xdg, ++started), expected_log);
    }
    fs::current_path(previous);
    // After restoring the working directory, checks that every started program was reaped and that
    // no late run added a line.
    EXPECT_TRUE(no_children_within(std::chrono::seconds(10)));
    EXPECT_EQ(read_file(xdg), expected_log);
}

TEST(DesktopHelpers, ProgramsGetExactArgumentListsAndAreReaped) {
    TestApp t;
    fs::path xdg = install_logger(t.home, "xdg-open");
    t.start();
    fs::path folder = t.home.mkdir("proj");

    EXPECT_TRUE(t.call("open_in_explorer", R"({"path": ")" + folder.string() + R"("})").ok);
    EXPECT_TRUE(t.call("open_url_in_browser", R"({"url": "http://"})").ok);
    // A URL with a space, a semicolon and $(id) arrives as one unchanged argument, so no shell
    // interprets it.
    EXPECT_TRUE(t.call("open_url_in_browser", R"j({"url": "https://x.org/a b;$(id)"})j").ok);
    EXPECT_TRUE(t.call("open_recycle_bin").ok);
    // An upper-case scheme and a leading space are refused, as are file and javascript URLs.
    for (const char* bad :
         {"HTTPS://x.org", " https://x.org", "file:///etc/passwd", "javascript:1"})
        EXPECT_EQ(
            error_text(t.call("open_url_in_browser", std::string(R"({"url": ")") + bad + "\"}")),
            "Invalid URL");
    EXPECT_EQ(error_text(t.call("open_in_explorer", R"({"path": ""})")), "Path not found on disk");

    // The programs run detached, so their lines may land in any order.
    std::string log = wait_for_lines(xdg, 4);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(log.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"1|" + folder.string(), "1|http://",
                                               "1|https://x.org/a b;$(id)", "1|trash:///"}));
    EXPECT_TRUE(no_children_within(std::chrono::seconds(10)));
}

TEST(DesktopHelpers, MissingProgramsFailReadablyOrStaySilent) {
    TestApp t;
    ::setenv("PATH", t.home.bin().c_str(), 1);  // nothing installed there
    t.start();
    // PATH now points at an empty folder, so starting xdg-open fails and the message ends with the
    // system error text.
    std::string error = error_text(t.call("open_in_explorer", R"({"path": "/"})"));
    EXPECT_EQ(error, "Failed to open file manager: No such file or directory");
    EXPECT_EQ(error_text(t.call("open_url_in_browser", R"({"url": "https://x.org"})")),
              "Failed to open browser: No such file or directory");
    // The trash and the folder picker do not report a missing program; they answer null.
    EXPECT_EQ(t.call("open_recycle_bin").json, "null");
    EXPECT_EQ(t.call("pick_workspace_folder").json, "null");
}

TEST(DesktopHelpers, FolderPickerAnswersTheTrimmedChoiceOrNull) {
    TestApp t;
    fs::path log = t.home.root() / "zenity.log";
    // The fake picker logs its arguments, then prints a path wrapped in spaces, a tab and a
    // newline.
    t.home.fake_program("zenity",
                        "#!/bin/sh\n{ printf '%s' \"$#\"; for a in \"$@\"; do printf '|%s' "
                        "\"$a\"; done; echo; } >> '" +
                            log.string() + "'\nprintf ' /home/u/My Repo \\t\\n'\n");
    t.start();
    CommandAnswer picked = t.call("pick_workspace_folder");
    EXPECT_TRUE(picked.ok);
    // Whitespace is trimmed at both ends while the inner space is kept.
    EXPECT_EQ(picked.json, "\"/home/u/My Repo\"");
    EXPECT_EQ(read_file(log), "3|--file-selection|--directory|--title=Select workspace folder\n");

    // A non-zero exit is treated as a cancelled choice, answering null.
    t.home.fake_program("zenity", "#!/bin/sh\nexit 1\n");  // cancelled
    EXPECT_EQ(t.call("pick_workspace_folder").json, "null");
}

TEST(DesktopHelpers, NotificationGetsTitleAndBodyOnly) {
    TempHome home;
    fs::path log = install_logger(home, "notify-send");
    // The real system services are used here, so the notification runs through the fake
    // notify-send installed in the temporary home.
    DesktopServices services = system_desktop_services();
    services.notify("Kestrom — Espaço Recuperável", "3.00 GB em órfãos");
    // Exactly two arguments arrive, title then body, with the non-ASCII text unchanged.
    EXPECT_EQ(wait_for_lines(log, 1), "2|Kestrom — Espaço Recuperável|3.00 GB em órfãos\n");
}

}  // namespace
}  // namespace kestrom::desktop
