/*
 * Runs the "--cli" command line. run_cli hands the arguments to dispatch, which answers version
 * and help requests first and then routes the subcommand to a handler. Most handlers load
 * settings, run one full scan and print a single JSON document through cli_out. Messages go to
 * standard error through cli_err, with code 1 for a failed operation and 2 for a usage error.
 * propose and execute are handled in cli_proposals, and run_cli turns an exception from any
 * handler into a "[cli]" message and code 1.
 */
#include "agent_bridge/cli/cli.hpp"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "agent_bridge/cli/cli_output.hpp"
#include "agent_bridge/cli/cli_proposals.hpp"
#include "agent_bridge/path_guard.hpp"
#include "agent_bridge/process_entry.hpp"
#include "agent_bridge/summary.hpp"
#include "base/utf8.hpp"
#include "records/json_forms.hpp"
#include "records/settings.hpp"
#include "scanner/full_scan.hpp"

namespace kestrom {

namespace {

// cli_help_text picks one of these texts by topic, and GENERAL_HELP is the fallback for any other
// topic, including an empty one.
const char* GENERAL_HELP =
    "kestrom --cli <subcommand> [OPTIONS]\n"
    "\n"
    "SUBCOMMANDS:\n"
    "  summary       Truncated overview (top 20 items); use --cli scan for the full list\n"
    "  scan          Full ScanReport JSON with all items\n"
    "  inspect       Inspect contents of a detected path: --cli inspect <path>\n"
    "  propose       Build cleanup proposal: --cli propose [--preset ...] [--action ...]\n"
    "  execute       Run cleanup proposal: --cli execute --proposal <id> --confirm\n"
    "  mcp-config    Print MCP server JSON config\n"
    "\n"
    "JSON FIELD MAPPING:\n"
    "  summary.apps[]           label / appLabel, reclaimableBytes, totalSizeBytes, totalItems\n"
    "  summary.topItems[]       name, sizeBytes, appLabel (truncated=true if totalItemsCount > "
    "20)\n"
    "  scan.items[]             name, sizeBytes, appLabel\n"
    "  propose.itemsPreview[]   name, sizeBytes, appLabel\n"
    "\n"
    "Run 'kestrom --cli <subcommand> --help' for subcommand flags and a copy-paste example.\n"
    "\n"
    "EXAMPLE:\n"
    "  kestrom --cli propose --preset express --action delete\n";

const char* SUMMARY_HELP =
    "kestrom --cli summary\n"
    "\n"
    "NOTE: summary is a truncated overview (top 20 items); use '--cli scan' for the full items "
    "list.\n"
    "\n"
    "OUTPUT FIELDS:\n"
    "  truncated / topItemsTruncated   boolean (true when totalItemsCount > topItemsCount)\n"
    "  apps[]                          label/appLabel, reclaimableBytes (reclaimable only), "
    "totalSizeBytes (all mapped items), totalItems\n"
    "  topItems[]                      name, sizeBytes, appLabel (alias of app)\n"
    "\n"
    "EXAMPLE:\n"
    "  kestrom --cli summary\n";

const char* SCAN_HELP =
    "kestrom --cli scan\n"
    "\n"
    "Run a full untruncated environment scan and print ScanReport JSON.\n"
    "\n"
    "OUTPUT FIELDS:\n"
    "  items[]   name, sizeBytes, appLabel, riskLevel, safeToAutoSelect, path\n"
    "  apps[]    label, reclaimableBytes, totalItems, processRunning\n"
    "\n"
    "EXAMPLE:\n"
    "  kestrom --cli scan\n";

const char* INSPECT_HELP =
    "kestrom --cli inspect <path>\n"
    "\n"
    "Inspect files and subdirectories inside a detected item or AI agent directory.\n"
    "\n"
    "EXAMPLE:\n"
    "  kestrom --cli inspect \"C:\\Users\\dev\\.codex\\worktrees\\repo\"\n";

const char* PROPOSE_HELP =
    "kestrom --cli propose [--preset express|recommended|deep] [--action delete|diet] "
    "[--item-ids id1,id2]\n"
    "\n"
    "Build a cleanup proposal without deleting any files. Returns proposalId and "
    "itemsPreview[].\n"
    "\n"
    "OPTIONS:\n"
    "  --preset <name>       express (default, SafeZeroLoss), recommended (+7d HistoryOld), deep "
    "(+30d HistoryOld)\n"
    "  --action <mode>       delete (default) or diet (strip build artifacts only)\n"
    "  --item-ids <ids>      Comma-separated item IDs instead of preset\n"
    "\n"
    "OUTPUT FIELDS:\n"
    "  itemsPreview[]        name, sizeBytes, appLabel, riskLevel, isDirty, prState\n"
    "\n"
    "EXAMPLE:\n"
    "  kestrom --cli propose --preset recommended --action delete\n";

const char* EXECUTE_HELP =
    "kestrom --cli execute --proposal <id> --confirm [--mode recycle_bin|permanent] [--force]\n"
    "\n"
    "Execute a saved proposal created by '--cli propose'. Refuses without --confirm.\n"
    "\n"
    "OPTIONS:\n"
    "  --proposal <id>           Proposal ID returned by '--cli propose'\n"
    "  --confirm                 Required explicit confirmation flag\n"
    "  --confirm-proposal <id>   Alternative confirmation matching proposal ID\n"
    "  --mode <mode>             recycle_bin (default) or permanent\n"
    "  --force                   Required when hasCautionOrDirty=true\n"
    "\n"
    "EXAMPLE:\n"
    "  kestrom --cli execute --proposal prop_1700000000_1234 --confirm --mode recycle_bin\n";

const char* MCP_CONFIG_HELP =
    "kestrom --cli mcp-config\n"
    "\n"
    "Print ready-to-paste MCP client JSON configuration pointing to this binary.\n"
    "\n"
    "EXAMPLE:\n"
    "  kestrom --cli mcp-config\n";

void print_help(const std::string& topic) {
    // Help goes to standard output with code 0, like any other command output.
    cli_out(cli_help_text(topic) + "\n");
}

// The running executable's path as text, or "kestrom" when it cannot be read.
std::string exe_path_string() {
    // readlink does not terminate the buffer, so only its returned length marks the text. A result
    // that fills the whole buffer may be cut short and is treated as unreadable, falling back to
    // "kestrom".
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "kestrom";
    // lossy_utf8 turns the raw path bytes into text that can go into the JSON config.
    return lossy_utf8(std::string_view(buf, static_cast<size_t>(n)));
}

int cli_summary() {
    AppSettings settings = load_settings();
    FullScanResult scan = full_scan(settings);
    // The summary form also carries the saved-bytes total kept in settings.
    cli_out(write_json_pretty(build_summary_value(scan.report, settings.totalSavedBytes,
                                                  SummaryForm::command_line)) +
            "\n");
    return 0;
}

int cli_scan() {
    AppSettings settings = load_settings();
    FullScanResult scan = full_scan(settings);
    cli_out(to_pretty_text(scan.report) + "\n");
    return 0;
}

// Prints the scan's perf record instead of the report; dispatch accepts it, though the help and
// the unknown-command message do not name it.
int cli_profile() {
    AppSettings settings = load_settings();
    FullScanResult scan = full_scan(settings);
    cli_out(to_pretty_text(scan.perf) + "\n");
    return 0;
}

int cli_inspect(const std::vector<std::string>& args) {
    // args[0] is "inspect", so the path is args[1]; any extra arguments are ignored.
    if (args.size() < 2) {
        cli_err("Usage: kestrom --cli inspect <path>");
        return 2;
    }
    AppSettings settings = load_settings();
    // The scan runs first because inspect_path_checked checks the path against the scanned items.
    FullScanResult scan = full_scan(settings);
    auto result = inspect_path_checked(args[1], scan.report.items);
    if (!result) {
        cli_err(result.error());
        return 1;
    }
    cli_out(to_pretty_text(*result) + "\n");
    return 0;
}

int cli_mcp_config() {
    // The result is {"mcpServers":{"kestrom":{"args":["--mcp"],"command":<this binary>}}}, which
    // starts this binary in its "--mcp" mode.
    nlohmann::json server;
    server["args"] = nlohmann::json::array({"--mcp"});
    server["command"] = exe_path_string();
    nlohmann::json config;
    config["mcpServers"]["kestrom"] = server;
    cli_out(write_json_pretty(config) + "\n");
    return 0;
}

}  // namespace

// The match is exact and case-sensitive, so "Summary" or "profile" get the general text.
std::string cli_help_text(const std::string& topic) {
    if (topic == "summary") return SUMMARY_HELP;
    if (topic == "scan") return SCAN_HELP;
    if (topic == "inspect") return INSPECT_HELP;
    if (topic == "propose") return PROPOSE_HELP;
    if (topic == "execute") return EXECUTE_HELP;
    if (topic == "mcp-config") return MCP_CONFIG_HELP;
    return GENERAL_HELP;
}

namespace {

int dispatch(const std::vector<std::string>& args) {
    // With no arguments, the command is summary.
    const std::string sub = args.empty() ? "summary" : args[0];
    // Version and bare help flags are checked only in the subcommand position, so "--cli --help
    // scan" prints the general help.
    if (sub == "-V" || sub == "--version" || sub == "version") {
        cli_out(version_line());
        return 0;
    }
    if (sub == "-h" || sub == "--help") {
        print_help("");
        return 0;
    }
    // "help execute" gives that topic, and "help" alone gives the general text.
    if (sub == "help") {
        print_help(args.size() > 1 ? args[1] : "");
        return 0;
    }
    // A help flag anywhere after the subcommand wins over running it, so "propose --preset deep
    // --help" prints propose's help and scans nothing. For an unknown subcommand it prints the
    // general help instead of the error.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-h" || args[i] == "--help") {
            print_help(sub);
            return 0;
        }
    }
    if (sub == "summary") return cli_summary();
    if (sub == "scan") return cli_scan();
    if (sub == "profile") return cli_profile();
    if (sub == "inspect") return cli_inspect(args);
    if (sub == "propose") return cli_propose(args);
    if (sub == "execute") return cli_execute(args);
    if (sub == "mcp-config") return cli_mcp_config();
    // An unknown subcommand ends with code 2 before any settings are loaded or any scan runs.
    cli_err(
        "Unknown --cli command '" + sub +
        "'. Available: summary, scan, inspect, propose, execute, mcp-config. Run '--cli --help' "
        "for examples.");
    return 2;
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
    // A scan or a cleanup that fails as a whole (a worker thread that could not start) ends
    // the command with a tagged line instead of taking the process down.
    try {
        return dispatch(args);
    } catch (const std::exception& e) {
        cli_err(std::string("[cli] ") + e.what());
    } catch (...) {
        cli_err("[cli] unexpected failure");
    }
    // Reached only after a caught exception, which is reported as a failed operation.
    return 1;
}

}  // namespace kestrom
