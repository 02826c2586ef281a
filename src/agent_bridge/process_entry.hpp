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

// Chooses the mode from the argument list (the program path first) and runs it.
// Returns the process exit status. Loads no settings and starts no scan itself.
int main_dispatch(const std::vector<std::string>& args);
int main_dispatch(int argc, char** argv);

}  // namespace kestrom
