#pragma once

#include <string>
#include <vector>

namespace kestrom {

// The headless JSON command line on the arguments after "--cli". Returns 0, 1 or 2.
int run_cli(const std::vector<std::string>& args);

// The MCP server on standard input and output; returns when input ends.
void run_mcp_server();

}  // namespace kestrom
