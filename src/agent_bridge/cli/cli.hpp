#pragma once

#include <string>
#include <vector>

namespace kestrom {

// The help text of a topic ("summary", "scan", "inspect", "propose", "execute",
// "mcp-config"); any other topic, and none, gives the general text.
std::string cli_help_text(const std::string& topic);

// The headless JSON command line on the arguments after "--cli". Prints one JSON document to
// standard output and messages to standard error. Returns 0, 1 (the operation failed) or 2
// (a usage error or a refusal; nothing was done). Scanning subcommands load the settings
// (which may create or migrate the settings file) and run one full scan.
int run_cli(const std::vector<std::string>& args);

}  // namespace kestrom
