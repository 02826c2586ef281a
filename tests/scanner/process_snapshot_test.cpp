/*
 * Tests how a ProcessSnapshot records which agent apps are running. add_process feeds one process
 * name and argument list into the snapshot's flags and pid set. capture_processes_from reads a
 * /proc-like folder of numbered entries with comm, cmdline and stat files. Fake tables are built
 * under a TempHome, so each case controls names, command lines and parent links; the last test
 * reads the real table.
 */
#include "scanner/process_snapshot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

using testing::TempHome;

// Copies the five running flags, so one table row can state a whole expected result; {} means all
// five are false.
struct Flags {
    bool claude, cursor, antigravity, codex, hermes;
};

Flags flags_of(const ProcessSnapshot& s) {
    return {s.claudeRunning, s.cursorRunning, s.antigravityRunning, s.codexRunning,
            s.hermesRunning};
}

// One process of a /proc-like table: its "comm", "cmdline" and "stat" files.
void write_process(TempHome& t, const std::string& pid, const std::string& comm,
                   const std::string& cmdline, const std::string& stat) {
    t.write("proc/" + pid + "/comm", comm);
    t.write("proc/" + pid + "/cmdline", cmdline);
    t.write("proc/" + pid + "/stat", stat);
}

TEST(ProcessSnapshot, FlagsFollowNameAndCommandLineTests) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        Flags flags;
    };
    // Matching ignores letter case in both name and arguments ("/usr/bin/CLAUDE", "Cursor"), and
    // an ordinary name such as "ChatGPT" can set the codex flag. The last name is split into two
    // literals so the hex escape ends after FF instead of swallowing the hex digit "c". That case
    // shows that a leading invalid byte does not stop "claude" from matching.
    const Case cases[] = {
        {"cursor", {}, {false, true, false, false, false}},
        {"node", {"node", "/opt/cursor/agent.js"}, {}},  // Cursor is known by name only
        {"node", {"node", "openai.codex"}, {false, false, false, true, false}},
        {"Hermes-Agent", {}, {false, false, false, false, true}},
        {"ChatGPT", {}, {false, false, false, true, false}},
        {"codex", {}, {false, false, false, true, false}},
        {"node", {"node", "codex"}, {}},  // only "openai.codex" counts in a command line
        {"node", {"/usr/bin/CLAUDE"}, {true, false, false, false, false}},
        {"bash", {"-c", "Antigravity --x"}, {false, false, true, false, false}},
        {"bash", {"anti", "gravity"}, {}},  // arguments are joined with a blank
        {"bash", {"anti", "gravity hermes"}, {false, false, false, false, true}},
        {"\xFF"
         "claude",
         {},
         {true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        ProcessSnapshot s;
        add_process(s, 7, c.name, c.args);
        const Flags f = flags_of(s);
        EXPECT_EQ(f.claude, c.flags.claude) << c.name;
        EXPECT_EQ(f.cursor, c.flags.cursor) << c.name;
        EXPECT_EQ(f.antigravity, c.flags.antigravity) << c.name;
        EXPECT_EQ(f.codex, c.flags.codex) << c.name;
        EXPECT_EQ(f.hermes, c.flags.hermes) << c.name;
        // The id is recorded whether or not any flag was set.
        EXPECT_EQ(s.pids, std::set<uint32_t>{7}) << c.name;
    }
}

// Flags only accumulate, so the later bash process leaves claude set. git_workspace has no running
// flag in this snapshot, so process_running answers false for it.
TEST(ProcessSnapshot, FlagsAreAnOrOverAllProcesses) {
    ProcessSnapshot s;
    add_process(s, 1, "claude", {});
    add_process(s, 2, "bash", {"bash"});
    EXPECT_TRUE(s.claudeRunning);
    EXPECT_TRUE(process_running(s, AppId::claude));
    EXPECT_FALSE(process_running(s, AppId::git_workspace));
    EXPECT_EQ(s.pids, (std::set<uint32_t>{1, 2}));
}

TEST(ProcessSnapshot, ReadsNameAndArgumentsOfEveryNumericEntry) {
    TempHome t;
    t.write("proc/10/comm", "Cursor\n");
    // The length is given explicitly because the text holds NUL separators, and a plain C string
    // would end at the first one: 13 bytes of path plus NUL, 3 of "--x" plus NUL, making 18.
    t.write("proc/10/cmdline", std::string("/usr/bin/node\0--x\0", 18));
    t.write("proc/11/comm", "node\n");
    t.write("proc/11/cmdline", std::string("node\0/ext/openai.codex/a.js\0", 28));
    // Pid 12 has no cmdline and pid 13 has no comm, yet both are listed; 13 still sets hermes from
    // its arguments alone.
    t.write("proc/12/comm", "kworker\n");                       // a kernel thread: no command line
    t.write("proc/13/cmdline", std::string("x\0hermes\0", 9));  // name unreadable
    // "self" is not numeric and 99999999999 is above 4294967295, so neither is read, and claude
    // stays false. The uptime file is not a process folder either.
    t.write("proc/self/comm", "claude\n");                      // not a process id
    t.write("proc/99999999999/comm", "claude\n");               // does not fit 32 bits
    t.write("proc/uptime", "1.0 1.0\n");

    ProcessSnapshot s = capture_processes_from(t.path("proc").string(), 0);
    EXPECT_EQ(s.pids, (std::set<uint32_t>{10, 11, 12, 13}));
    EXPECT_FALSE(s.claudeRunning);
    EXPECT_TRUE(s.cursorRunning);
    EXPECT_TRUE(s.codexRunning);
    EXPECT_TRUE(s.hermesRunning);
    EXPECT_FALSE(s.antigravityRunning);

    // A missing root gives an empty snapshot rather than an error.
    EXPECT_TRUE(capture_processes_from(t.path("none").string(), 0).pids.empty());
}

TEST(ProcessSnapshot, ScannerAndItsNotYetStartedChildrenAreNoAgent) {
    // The command line mentions ".claude" inside its path, so any process carrying it sets claude
    // unless it is excluded; 57 is the byte count including the five NULs.
    const std::string own("kestrom\0--cli\0propose\0--item-ids\0cache::/h/.claude/cache\0", 57);
    TempHome t;
    write_process(t, "50", "kestrom\n", own, "50 (kestrom) S 40 50 40 0 -1\n");
    write_process(t, "40", "bash\n", std::string("bash\0", 5), "40 (bash) S 1 40 40 0 -1\n");
    // Spawned by the scanner, not yet running its program: still the scanner's command line.
    write_process(t, "51", "kestrom\n", own, "51 (kes) (rom) R 50 50 40 0 -1\n");
    // A probe child that runs git on a folder of its own.
    write_process(t, "53", "git\n", std::string("git\0-C\0/h/app\0status\0", 21),
                  "53 (git) R 50 50 40 0 -1\n");
    const std::string proc = t.path("proc").string();

    // Pid 50 is the scanner. Its children 51 and 53 (stat parent field 50) are still listed in
    // pids but do not set flags. In pid 51's stat, the name "(kes) (rom)" holds parentheses and
    // blanks, so the parent id has to be read after the last ")".
    ProcessSnapshot s = capture_processes_from(proc, 50);
    EXPECT_EQ(s.pids, (std::set<uint32_t>{40, 50, 51, 53}));
    EXPECT_FALSE(s.claudeRunning);
    EXPECT_TRUE(capture_processes_from(proc, 0).claudeRunning);  // no own process given

    {
        SCOPED_TRACE("the same command line in a process the scanner did not start counts");
        write_process(t, "52", "kestrom\n", own, "52 (kestrom) S 1 52 52 0 -1\n");
        // Pid 52 has the same command line but parent 1, so it counts; it is removed again so the
        // next scope starts from the same table.
        EXPECT_TRUE(capture_processes_from(proc, 50).claudeRunning);
        std::filesystem::remove_all(t.path("proc/52"));
    }
    {
        SCOPED_TRACE("the scanner's parent counts");
        // Only the scanner and its children are excluded; its own parent (pid 40) still sets a
        // flag.
        t.write("proc/40/comm", "claude\n");
        EXPECT_TRUE(capture_processes_from(proc, 50).claudeRunning);
    }
}

TEST(ProcessSnapshot, RealTableHoldsTheScanningProcess) {
    EXPECT_TRUE(capture_processes().pids.count(static_cast<uint32_t>(::getpid())));
}

}  // namespace
}  // namespace kestrom
