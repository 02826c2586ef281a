/*
 * Picks the program's mode from its arguments. --cli wins wherever it appears and receives every
 * argument after it. Then help, version and --mcp are checked in that order, and anything else
 * goes to the desktop entry with the full argument list. Help and version text are written to
 * stdout and flushed.
 */
#include "agent_bridge/process_entry.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "agent_bridge/modes.hpp"

namespace kestrom {

std::string usage_text() {
    std::string v(VERSION);
    return "Kestrom v" + v +
           "\n"
           "System tray, CLI, and MCP tool to audit AI coding agent sessions, Git worktrees, "
           "GitHub PRs, and caches.\n"
           "\n"
           "USAGE:\n"
           "  kestrom [OPTIONS]\n"
           "\n"
           "OPTIONS:\n"
           "  --cli <subcommand>   Run headless JSON CLI (summary, scan, inspect <path>,\n"
           "                       propose, execute, mcp-config)\n"
           "  --mcp                Start MCP stdio JSON-RPC server\n"
           "  --minimized          Start UI minimized to the System Tray\n"
           "  -h, --help           Print help and exit\n"
           "  -V, --version        Print version and exit\n";
}

std::string version_line() {
    return "kestrom " + std::string(VERSION) + "\n";
}

namespace {

bool has(const std::vector<std::string>& args, std::string_view a) {
    return std::find(args.begin(), args.end(), a) != args.end();
}

// Flushed straight away so the text is out before main_dispatch returns its status.
void write_stdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main_dispatch(const std::vector<std::string>& args, DesktopEntry desktop) {
    if (!args.empty()) {
        // Only arguments after the first --cli reach the CLI: "kestrom --help --cli scan" runs the
        // CLI with just "scan".
        auto cli = std::find(args.begin(), args.end(), "--cli");
        if (cli != args.end()) {
            std::vector<std::string> rest(cli + 1, args.end());
            return run_cli(rest);
        }
        if (has(args, "-h") || has(args, "--help")) {
            write_stdout(usage_text());
            return 0;
        }
        if (has(args, "-V") || has(args, "--version")) {
            write_stdout(version_line());
            return 0;
        }
        // The server returns when its input ends, and the mode then reports status 0.
        if (has(args, "--mcp")) {
            run_mcp_server();
            return 0;
        }
    }
    return desktop(args);
}

// args keeps argv[0], so the flag searches also see the program name and the desktop entry
// receives it as the first element.
int main_dispatch(int argc, char** argv, DesktopEntry desktop) {
    std::vector<std::string> args(argv, argv + argc);
    return main_dispatch(args, desktop);
}

}  // namespace kestrom
