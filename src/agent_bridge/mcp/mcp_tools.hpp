#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent_bridge/cleanup/proposals.hpp"
#include "agent_bridge/mcp/mcp_server.hpp"
#include "records/cleanup_records.hpp"
#include "records/scan_item.hpp"
#include "records/scan_report.hpp"
#include "records/settings.hpp"

namespace kestrom {

// The operations a tool call reaches outside itself. The real ones load the settings file, run
// a full scan and start notify-send; tests put fakes in their place.
struct McpToolServices {
    std::function<AppSettings()> load_settings;
    std::function<ScanReport(const AppSettings&)> scan;
    std::function<void(const std::string& title, const std::string& body)> notify;
};

// load_settings, full_scan (its report) and notify_desktop.
McpToolServices default_mcp_tool_services();

// Runs one of the five tools by its exact name. Argument checks that refuse a call come before
// the settings are loaded or a scan runs. Fails with the tool's message ("Unknown tool: <name>"
// for any other name); an exception inside a tool becomes "Internal error: ...". Never throws.
McpToolOutcome call_mcp_tool(const std::string& name, const nlohmann::json& arguments);
McpToolOutcome call_mcp_tool(const std::string& name, const nlohmann::json& arguments,
                             const McpToolServices& services);

// The items, in the given order, that every given filter matches, at most `limit` of them. The
// filters are expected lower-cased already. Pure.
std::vector<ScanItem> filter_list_items(const std::vector<ScanItem>& items,
                                        const std::optional<std::string>& app,
                                        const std::optional<std::string>& risk_level,
                                        const std::optional<std::string>& search,
                                        std::uint64_t limit);

// The list limit from the `limit` argument of a parsed request: a number written with digits
// only that fits in 64 bits, else 30. Pure.
std::uint64_t list_items_limit(const nlohmann::json& arguments);

// Loads the settings, scans and runs the stored proposal into the trash. Fails with the
// proposal layer's message. Removes files; deletes the proposal file after a success.
[[nodiscard]] std::expected<ProposalRun, std::string> mcp_execute_proposal(
    const std::string& proposal_id, const McpToolServices& services);

// "Cleaned <n> item(s) (<MB> MB freed)", the megabytes with one decimal, ties to even. Pure.
std::string cleanup_notification_body(const ExecutionResult& result);

}  // namespace kestrom
