/*
 * Checks the child-process helpers against small shell scripts that TempHome::fake_program places
 * so they can be run by bare name. run_program_captured returns a ProgramRun recording how the
 * child ended, its exit status, its captured standard output, whether the time limit fired and any
 * start error. probe_bytes gives no value for a child that exits non-zero, and git_probe_text
 * gives none for a folder that does not exist. output_text turns captured bytes into trimmed text.
 * ScopedEnv sets variables in this process for one test, so the child's environment can be
 * compared with them.
 */
#include "process/probe_runner.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

using testing::ScopedEnv;
using testing::TempHome;

TEST(ProbeRunner, PassesArgumentsUnchangedWithoutShellAndCapturesOnlyStdout) {
    TempHome home;
    home.fake_program("echoargs",
                      "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
                      "echo noise >&2\nread line && printf 'stdin:%s' \"$line\"\nexit 0\n");
    // Each argument reaches the script as one word, although a shell would split, expand or lose
    // the space, dollar sign, semicolon, star and empty string. The script's read meets end of
    // input at once, so no stdin line is printed.
    ProgramRun run = run_program_captured({"echoargs", "a b", "$HOME;ls", "*", ""});
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.out, "[a b][$HOME;ls][*][]");  // no expansion, stderr dropped, stdin empty
}

TEST(ProbeRunner, TellsNotStartedFromNonZeroExitAndSignal) {
    TempHome home;
    home.fake_program("exits127", "#!/bin/sh\necho partial\nexit 127\n");
    home.fake_program("killed", "#!/bin/sh\nkill -9 $$\n");

    // A name found nowhere yields not_started, which is kept apart from the started child below
    // that exits 127.
    ProgramRun missing = run_program_captured({"kestrom-no-such-program"});
    EXPECT_EQ(missing.end, ProgramRun::End::not_started);
    EXPECT_FALSE(missing.succeeded());

    ProgramRun exited = run_program_captured({"exits127"});
    EXPECT_EQ(exited.end, ProgramRun::End::exited);
    EXPECT_EQ(exited.exitStatus, 127);
    EXPECT_EQ(exited.out, "partial\n");
    // probe_bytes drops the output of a child that exits non-zero, even when that output was
    // captured.
    EXPECT_FALSE(probe_bytes({"exits127"}).has_value());

    // kill -9 $$ sends SIGKILL to the script's own shell, so the child ends by signal.
    ProgramRun signaled = run_program_captured({"killed"});
    EXPECT_EQ(signaled.end, ProgramRun::End::signaled);
    EXPECT_FALSE(signaled.succeeded());
}

TEST(ProbeRunner, TimeLimitKillsAndReapsAChildThatDoesNotEnd) {
    TempHome home;
    home.fake_program("hangs", "#!/bin/sh\necho started\nexec sleep 30\n");
    home.fake_program("quick", "#!/bin/sh\necho done\n");
    const auto started = std::chrono::steady_clock::now();
    // The child would sleep 30 seconds, so finishing within 10 seconds shows the 300 ms limit
    // killed it. That kill shows as a signal, and output written before the limit is kept.
    ProgramRun hung = run_program_captured({"hangs"}, std::nullopt, std::chrono::milliseconds(300));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(hung.timedOut);
    EXPECT_EQ(hung.end, ProgramRun::End::signaled);
    EXPECT_EQ(hung.out, "started\n");

    // Closing its output does not end the wait: the limit bounds the child's end too.
    home.fake_program("closes", "#!/bin/sh\necho started\nexec sleep 30 >/dev/null\n");
    // Here the output pipe reaches end of file as soon as sleep starts, yet the run is still
    // reported as timed out.
    const auto closed_at = std::chrono::steady_clock::now();
    ProgramRun closes =
        run_program_captured({"closes"}, std::nullopt, std::chrono::milliseconds(300));
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, std::chrono::seconds(10));
    EXPECT_TRUE(closes.timedOut);
    EXPECT_EQ(closes.end, ProgramRun::End::signaled);
    EXPECT_EQ(closes.out, "started\n");

    ProgramRun quick = run_program_captured({"quick"}, std::nullopt, std::chrono::seconds(10));
    EXPECT_TRUE(quick.succeeded());
    EXPECT_FALSE(quick.timedOut);
    EXPECT_EQ(quick.out, "done\n");

    ProgramRun missing = run_program_captured({"kestrom-no-such-program"});
    // startError holds the errno of the failed start.
    EXPECT_EQ(missing.startError, ENOENT);
}

TEST(ProbeRunner, ReadsLargeOutputToItsEnd) {
    TempHome home;
    // A million bytes is far more than a default pipe buffer holds, so the runner must keep
    // reading while the child writes. The all-zero content also shows the size is counted in bytes
    // and not cut at a NUL.
    home.fake_program("big", "#!/bin/sh\nhead -c 1000000 /dev/zero\n");
    auto out = probe_bytes({"big"});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), 1000000u);
}

TEST(ProbeRunner, ChildEnvironmentIsMadeSafeForGit) {
    TempHome home;
    ScopedEnv gitDir("GIT_DIR", "/elsewhere/.git");
    ScopedEnv workTree("GIT_WORK_TREE", "/elsewhere");
    ScopedEnv index("GIT_INDEX_FILE", "/elsewhere/index");
    ScopedEnv objects("GIT_OBJECT_DIRECTORY", "/elsewhere/objects");
    ScopedEnv common("GIT_COMMON_DIR", "/elsewhere/common");
    ScopedEnv ns("GIT_NAMESPACE", "other");
    ScopedEnv count("GIT_CONFIG_COUNT", "2");
    ScopedEnv parameters("GIT_CONFIG_PARAMETERS", "'status.showuntrackedfiles'='no'");
    ScopedEnv kept("KESTROM_KEPT", "yes");
    home.fake_program("showenv", "#!/bin/sh\nenv | sort\n");
    auto folder = home.mkdir("repo/sub");

    // The folder is repo/sub, so the expected ceiling below is its parent, made canonical because
    // the temporary home may be reached through a link.
    auto out = probe_bytes({"showenv"}, folder.string());
    ASSERT_TRUE(out.has_value());
    for (const char* gone :
         {"GIT_DIR=", "GIT_WORK_TREE=", "GIT_INDEX_FILE=", "GIT_OBJECT_DIRECTORY=",
          "GIT_COMMON_DIR=", "GIT_NAMESPACE=", "GIT_CONFIG_PARAMETERS="}) {
        // The leading newline matches a name only at the start of a sorted env line, not inside
        // another variable's value.
        EXPECT_EQ(out->find(std::string("\n") + gone), std::string::npos) << gone;
    }
    // GIT_CONFIG_COUNT falls from the inherited 2 to 1, which covers only the core.fsmonitor pair.
    for (std::string set :
         {"GIT_CEILING_DIRECTORIES=" + std::filesystem::canonical(home.path("repo")).string(),
          std::string("GIT_OPTIONAL_LOCKS=0"), std::string("GIT_CONFIG_COUNT=1"),
          std::string("GIT_CONFIG_KEY_0=core.fsmonitor"), std::string("GIT_CONFIG_VALUE_0=false"),
          std::string("GIT_TERMINAL_PROMPT=0"), std::string("GH_PROMPT_DISABLED=1"),
          std::string("KESTROM_KEPT=yes")}) {
        // Newlines on both sides require a whole line, so a longer value would not match.
        EXPECT_NE(out->find("\n" + set + "\n"), std::string::npos) << set;
    }
    // Our own environment is left alone.
    EXPECT_STREQ(std::getenv("GIT_DIR"), "/elsewhere/.git");
}

TEST(ProbeRunner, GitProbeRunsOnlyOnAnExistingFolder) {
    TempHome home;
    auto log = home.root() / "git.log";
    // The fake git appends its arguments to git.log and prints ok.
    home.fake_program("git", "#!/bin/sh\nprintf '%s ' \"$@\" >> " + log.string() + "\necho ok\n");
    EXPECT_FALSE(git_probe_text(home.path("missing").string(), {"status"}).has_value());
    // An empty log shows git was never started for the missing folder.
    EXPECT_EQ(testing::read_file(log), "");
    auto dir = home.mkdir("here").string();
    // The trailing newline is trimmed from ok, and "-C dir" goes ahead of the given arguments.
    EXPECT_EQ(git_probe_text(dir, {"status", "--porcelain"}), "ok");
    EXPECT_EQ(testing::read_file(log), "-C " + dir + " status --porcelain ");
}

TEST(ProbeRunner, OutputTextTrimsUnicodeWhiteSpaceAndReplacesInvalidBytes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"octocat\n", "octocat"},
        {" \t\r\n", ""},
        {"\xC2\xA0"
         "a b\xE3\x80\x80",
         "a b"},                                     // no-break space, ideographic space
        {"\xE2\x80\x83x\xE2\x80\xA8", "x"},          // em space, line separator
        {"\xFFname\n", "\xEF\xBF\xBDname"},          // invalid byte becomes U+FFFD
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // non-space letters stay
    };
    for (const Case& c : cases) EXPECT_EQ(output_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kestrom
