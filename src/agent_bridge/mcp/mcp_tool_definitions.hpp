#pragma once

#include <nlohmann/json.hpp>

namespace kestrom {

// The five tool definitions that "tools/list" answers with, in their fixed order, each an object
// with "name", "description" and "inputSchema". Pure; cannot fail.
nlohmann::json mcp_tool_definitions();

}  // namespace kestrom
