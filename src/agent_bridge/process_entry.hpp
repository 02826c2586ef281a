#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrom {

inline constexpr std::string_view VERSION = KESTROM_VERSION;

// The thirteen-line usage text printed for -h/--help.
std::string usage_text();
// "kestrom <version>\n", printed for -V/--version.
std::string version_line();

// The desktop application's start, handed in by the executable so this layer does not depend
// on the window system; it receives the whole argument list and returns the exit status.
using DesktopEntry = int (*)(const std::vector<std::string>& args);

// Chooses the mode from the argument list (the program path first) and runs it; `desktop` runs
// when no other mode is asked for. Returns the process exit status. Loads no settings and
// starts no scan itself.
int main_dispatch(const std::vector<std::string>& args, DesktopEntry desktop);
int main_dispatch(int argc, char** argv, DesktopEntry desktop);

}  // namespace kestrom
