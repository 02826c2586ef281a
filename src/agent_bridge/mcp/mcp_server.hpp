#pragma once

#include <cstdio>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrom {

// What a tool call ends with: the tool's JSON value, or its failure message.
using McpToolOutcome = std::expected<nlohmann::json, std::string>;

// Runs one tool by name with its arguments value (any JSON value).
using McpToolHandler =
    std::function<McpToolOutcome(const std::string& name, const nlohmann::json& arguments)>;

// The reply whose "result" is the tool-result envelope: the value's pretty text as one text item.
nlohmann::json mcp_tool_result(const nlohmann::json& id, const nlohmann::json& value);
// The reply whose "result" is the tool-error envelope of the message, with "isError" true.
nlohmann::json mcp_tool_error(const nlohmann::json& id, const std::string& message);

// Answers one input line (its line feed already removed; any bytes) with the compact reply text,
// without a line feed, or nothing when the line gets no reply. The line, trimmed of Unicode white
// space, is parsed by the records' reader rules (a byte order mark, nesting deeper than
// JSON_MAX_DEPTH or anything after the value gets no reply). Runs the handler for "tools/call";
// a handler that throws is answered as a tool error. Never throws.
std::optional<std::string> answer_mcp_line(std::string_view line, const McpToolHandler& call_tool);

// The server loop: reads requests line by line from in_fd and writes each reply as one line to
// out, flushed. Returns at end of input, on a read error, or at a line that is not valid UTF-8.
// Ignores SIGPIPE for the process; failed writes are ignored. Writes only replies to out;
// diagnostics go to stderr.
void serve_mcp(int in_fd, std::FILE* out, const McpToolHandler& call_tool);

}  // namespace kestrom
