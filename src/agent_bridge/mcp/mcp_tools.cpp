/*
 * Implements the five tools behind "tools/call". run_tool dispatches by exact name, and each tool
 * reads its arguments out of the JSON with lenient helpers that treat a wrongly typed value as
 * absent. A tool that gets past its argument checks loads settings and runs a fresh scan through
 * the McpToolServices hooks before acting. Results become JSON values and failures come back as
 * unexpected strings, while call_mcp_tool turns any exception into an Internal error message.
 * Execution needs an explicit boolean confirmation and always runs in recycle-bin mode, raising a
 * desktop notification unless every item failed.
 */
#include "agent_bridge/mcp/mcp_tools.hpp"

#include <charconv>
#include <exception>
#include <string_view>

#include "agent_bridge/notify_desktop.hpp"
#include "agent_bridge/path_guard.hpp"
#include "agent_bridge/summary.hpp"
#include "base/utf8.hpp"
#include "scanner/full_scan.hpp"

namespace kestrom {

namespace {

using nlohmann::json;

constexpr std::uint64_t DEFAULT_LIST_LIMIT = 30;
constexpr const char* NOTIFICATION_TITLE = "Kestrom — Agent Cleanup";
constexpr const char* MSG_MISSING_PATH = "Missing required argument: path";
constexpr const char* MSG_MISSING_PROPOSAL_ID = "Missing required argument: proposal_id";
constexpr const char* MSG_NOT_CONFIRMED =
    "Permission required: user_confirmed must be true after asking the user for approval.";
constexpr const char* MSG_PERMANENT_DISABLED =
    "Permanent deletion is disabled in MCP mode for safety. Use mode: 'recycle_bin'.";

// The named argument, or null when the arguments are not an object or lack it.
const json* find_argument(const json& arguments, const char* key) {
    // A non-object arguments value, null or an array for instance, behaves as if every argument
    // were missing.
    if (!arguments.is_object()) return nullptr;
    auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

// A present argument of the wrong type is treated exactly like an absent one.
std::optional<std::string> string_argument(const json& arguments, const char* key) {
    const json* v = find_argument(arguments, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Lower-cases the value so filter_list_items receives the lower-case filters it expects.
std::optional<std::string> lowered_string_argument(const json& arguments, const char* key) {
    std::optional<std::string> v = string_argument(arguments, key);
    if (v) *v = utf8_lower(*v);
    return v;
}

// The settings are kept beside the report because the summary needs their totalSavedBytes.
struct Scanned {
    AppSettings settings;
    ScanReport report;
};

// Settings come first since the scan takes them as input; each call that reaches here scans anew
// rather than reusing an earlier report.
Scanned load_and_scan(const McpToolServices& services) {
    Scanned s;
    s.settings = services.load_settings();
    s.report = services.scan(s.settings);
    return s;
}

McpToolOutcome summary_tool(const McpToolServices& services) {
    Scanned s = load_and_scan(services);
    return build_summary_value(s.report, s.settings.totalSavedBytes, SummaryForm::mcp);
}

// The limit caps items after filtering, so count is the number returned, not the number that would
// match overall.
McpToolOutcome list_items_tool(const json& arguments, const McpToolServices& services) {
    Scanned s = load_and_scan(services);
    std::vector<ScanItem> kept = filter_list_items(
        s.report.items, lowered_string_argument(arguments, "app"),
        lowered_string_argument(arguments, "risk_level"),
        lowered_string_argument(arguments, "search"), list_items_limit(arguments));
    json items = json::array();
    for (const ScanItem& item : kept) items.push_back(to_value(item));
    return json{{"count", static_cast<std::uint64_t>(kept.size())}, {"items", std::move(items)}};
}

// The path check comes before the scan, so a call without a path costs no scan; the scanned items
// then widen the folders the guard allows.
McpToolOutcome inspect_item_tool(const json& arguments, const McpToolServices& services) {
    std::optional<std::string> path = string_argument(arguments, "path");
    if (!path) return std::unexpected(MSG_MISSING_PATH);
    Scanned s = load_and_scan(services);
    std::expected<InspectResult, std::string> inspected =
        inspect_path_checked(*path, s.report.items);
    if (!inspected) return std::unexpected(inspected.error());
    return to_value(*inspected);
}

// action defaults to delete. item_ids becomes a list only when given as an array and keeps just
// its string entries, so an array of numbers yields an empty list rather than no list.
McpToolOutcome propose_cleanup_tool(const json& arguments, const McpToolServices& services) {
    std::optional<std::string> preset = string_argument(arguments, "preset");
    std::string action = string_argument(arguments, "action").value_or("delete");
    std::optional<std::vector<std::string>> item_ids;
    if (const json* ids = find_argument(arguments, "item_ids"); ids != nullptr && ids->is_array()) {
        item_ids.emplace();
        for (const json& id : *ids) {
            if (id.is_string()) item_ids->push_back(id.get<std::string>());
        }
    }
    Scanned s = load_and_scan(services);
    std::expected<CleanupProposal, std::string> proposal =
        create_proposal(s.report.items, preset, item_ids, action);
    if (!proposal) return std::unexpected(proposal.error());
    return to_value(*proposal);
}

// Refusals run before any scan, in a fixed order: the confirmation, which must be the boolean true
// (the string "true" is refused), then proposal_id, then mode, where only an absent mode or
// recycle_bin passes.
McpToolOutcome execute_cleanup_tool(const json& arguments, const McpToolServices& services) {
    const json* confirmed = find_argument(arguments, "user_confirmed");
    if (confirmed == nullptr || !confirmed->is_boolean() || !confirmed->get<bool>()) {
        return std::unexpected(MSG_NOT_CONFIRMED);
    }
    std::optional<std::string> proposal_id = string_argument(arguments, "proposal_id");
    if (!proposal_id) return std::unexpected(MSG_MISSING_PROPOSAL_ID);
    std::optional<std::string> mode = string_argument(arguments, "mode");
    if (mode && *mode != "recycle_bin") return std::unexpected(MSG_PERMANENT_DISABLED);

    std::expected<ProposalRun, std::string> run = mcp_execute_proposal(*proposal_id, services);
    if (!run) return std::unexpected(run.error());

    const ExecutionResult& result = run->result;
    // Only a total failure is an error, its message the pretty JSON of the result; a partial
    // success is returned normally and notified.
    if (result.failed > 0 && result.succeeded == 0) {
        std::expected<std::string, std::string> text = execution_result_to_json_pretty(result);
        return std::unexpected(text ? *text : std::string("Cleanup failed"));
    }
    // The notification goes out after the trash operation and before the reply is built.
    services.notify(NOTIFICATION_TITLE, cleanup_notification_body(result));
    return json{{"action", run->proposal.action}, {"result", to_value(result)}};
}

// An unknown name fails without loading settings or scanning.
McpToolOutcome run_tool(const std::string& name, const json& arguments,
                        const McpToolServices& services) {
    if (name == "kestrom_summary") return summary_tool(services);
    if (name == "kestrom_list_items") return list_items_tool(arguments, services);
    if (name == "kestrom_inspect_item") return inspect_item_tool(arguments, services);
    if (name == "kestrom_propose_cleanup") return propose_cleanup_tool(arguments, services);
    if (name == "kestrom_execute_cleanup") return execute_cleanup_tool(arguments, services);
    return std::unexpected("Unknown tool: " + name);
}

// The app filter matches either the app's text form or the lower-cased display label.
bool app_matches(const ScanItem& item, const std::string& app) {
    return app == to_text(item.app) || app == utf8_lower(item.appLabel);
}

// An empty search matches everything. Otherwise name, path, branch and PR title are joined with
// single spaces and lower-cased, and the search must occur as a substring of that text.
bool search_matches(const ScanItem& item, const std::string& search) {
    if (search.empty()) return true;
    std::string haystack = item.name;
    haystack += ' ';
    haystack += item.path;
    haystack += ' ';
    haystack += item.branch.value_or("");
    haystack += ' ';
    haystack += item.prTitle.value_or("");
    return utf8_lower(haystack).find(search) != std::string::npos;
}

}  // namespace

// Each hook wraps the real operation; scan keeps only the report part of the full scan's result.
McpToolServices default_mcp_tool_services() {
    return McpToolServices{
        .load_settings = [] { return load_settings(); },
        .scan = [](const AppSettings& settings) { return full_scan(settings).report; },
        .notify = [](const std::string& title,
                     const std::string& body) { notify_desktop(title, body); },
    };
}

McpToolOutcome call_mcp_tool(const std::string& name, const nlohmann::json& arguments) {
    return call_mcp_tool(name, arguments, default_mcp_tool_services());
}

McpToolOutcome call_mcp_tool(const std::string& name, const nlohmann::json& arguments,
                             const McpToolServices& services) {
    // One failing tool must not take the server down: whatever escapes becomes its error.
    try {
        return run_tool(name, arguments, services);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Internal error: ") + e.what());
    } catch (...) {
        return std::unexpected(std::string("Internal error"));
    }
}

// The limit is checked before each item, so a limit of 0 returns nothing, and the loop stops
// without visiting the rest once enough items are kept.
std::vector<ScanItem> filter_list_items(const std::vector<ScanItem>& items,
                                        const std::optional<std::string>& app,
                                        const std::optional<std::string>& risk_level,
                                        const std::optional<std::string>& search,
                                        std::uint64_t limit) {
    std::vector<ScanItem> kept;
    for (const ScanItem& item : items) {
        if (kept.size() >= limit) break;
        if (app && !app_matches(item, *app)) continue;
        if (risk_level && *risk_level != to_text(item.riskLevel)) continue;
        if (search && !search_matches(item, *search)) continue;
        kept.push_back(item);
    }
    return kept;
}

// Example: {"limit": 5} gives 5, while {"limit": "5"}, a non-object arguments value or no limit
// gives 30.
std::uint64_t list_items_limit(const nlohmann::json& arguments) {
    // The request reader stores a number without sign, fraction or exponent that fits in 64
    // bits as unsigned; "-1", "-0", "5.0", "1e1" and larger values come out as other types.
    const json* limit = find_argument(arguments, "limit");
    if (limit == nullptr || !limit->is_number_unsigned()) return DEFAULT_LIST_LIMIT;
    return limit->get<std::uint64_t>();
}

// The proposal runs against the item list of a fresh scan, with the delete mode fixed to
// recycle_bin.
std::expected<ProposalRun, std::string> mcp_execute_proposal(const std::string& proposal_id,
                                                             const McpToolServices& services) {
    Scanned s = load_and_scan(services);
    return execute_proposal(proposals_dir(), proposal_id, DeleteMode::recycle_bin, s.report.items);
}

// Example: 3 successes and 5,767,168 freed bytes give 5767168 / 1048576 = 5.5, so "Cleaned 3
// item(s) (5.5 MB freed)". The 64-byte buffer fits the largest case, a 64-bit byte count giving
// 17592186044416.0.
std::string cleanup_notification_body(const ExecutionResult& result) {
    char mb[64];
    double freed = static_cast<double>(result.totalFreedBytes) / 1048576.0;
    // Fixed notation rounds on the exact binary value, an exact tie to the even digit.
    auto written = std::to_chars(mb, mb + sizeof mb, freed, std::chars_format::fixed, 1);
    return "Cleaned " + std::to_string(result.succeeded) + " item(s) (" +
           std::string(mb, written.ptr) + " MB freed)";
}

}  // namespace kestrom
