#include <gtest/gtest.h>

#include "records/autostart.hpp"

namespace kestrom {
namespace {

TEST(AutostartExec, ProgramPathIsQuotedAndEscapedForDesktopEntries) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/kestrom", R"("/usr/bin/kestrom" --minimized)"},
        {"/opt/My Apps/kestrom", R"("/opt/My Apps/kestrom" --minimized)"},
        // Exec quoting puts a backslash before " ` $ \, and the string escapes then double
        // every backslash: a literal backslash ends up as four.
        {R"(/opt/a"b)", R"("/opt/a\\"b" --minimized)"},
        {"/opt/a`b$c", R"("/opt/a\\`b\\$c" --minimized)"},
        {R"(/opt/a\b)", R"("/opt/a\\\\b" --minimized)"},
        {"/opt/100%/kestrom", R"("/opt/100%%/kestrom" --minimized)"},
        {"/opt/line\nbreak", R"("/opt/line\nbreak" --minimized)"},
    };
    for (const auto& [program, value] : cases) EXPECT_EQ(autostart_exec_value(program), value);
}

}  // namespace
}  // namespace kestrom
