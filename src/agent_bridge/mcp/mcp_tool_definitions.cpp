/*
 * Builds the catalogue of tool descriptions returned for a tools/list request. Each entry pairs a
 * name and a prose description with a JSON Schema for its input. Two small helpers build a string
 * property and a tool entry, and the whole array is rebuilt on every call. The descriptions state
 * usage rules for a client, such as confirming a proposal with the user before executing it. The
 * schemas only describe the arguments, and nothing here checks a call against them.
 */
#include "agent_bridge/mcp/mcp_tool_definitions.hpp"

namespace kestrom {

namespace {

using nlohmann::json;

// A string-typed schema property with the given description; callers add an enum to it where the
// values are fixed.
json string_arg(const char* description) {
    return json{{"type", "string"}, {"description", description}};
}

// The schema is moved into the entry under inputSchema, the key clients read the argument shape
// from.
json tool(const char* name, const char* description, json schema) {
    return json{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

}  // namespace

nlohmann::json mcp_tool_definitions() {
    json tools = json::array();

    // The summary tool takes no arguments; additionalProperties false tells clients to send none.
    tools.push_back(tool(
        "kestrom_summary",
        "Scan AI tool sessions (Claude, Cursor, Antigravity, Codex/ChatGPT, "
        "Hermes), git worktrees, GitHub PR states, and caches. Returns totals, "
        "active protected sessions, and top 20 space hogs with risk levels.",
        json{{"type", "object"}, {"properties", json::object()}, {"additionalProperties", false}}));

    // No list filter is required. limit is typed integer, and list_items_limit falls back to 30
    // when it is absent or not a plain unsigned number.
    tools.push_back(
        tool("kestrom_list_items",
             "List and filter detected worktrees, sessions, histories, and caches.",
             json{{"type", "object"},
                  {"properties",
                   json{{"app", string_arg("Filter by app: claude, cursor, antigravity, "
                                           "codex_chat_gpt, hermes, git_workspace")},
                        {"risk_level", string_arg("Filter by risk: safe_zero_loss, history_old, "
                                                  "caution_backup, protected_active")},
                        {"search", string_arg("Substring filter on name, path, branch, or PR")},
                        {"limit", json{{"type", "integer"},
                                       {"description", "Max items to return (default 30)"}}}}}}));

    // path is the only property, and it is required.
    tools.push_back(tool(
        "kestrom_inspect_item",
        "Inspect internal files and top space-consuming children of a specific worktree or "
        "cache folder (X-Ray).",
        json{{"type", "object"},
             {"properties", json{{"path", string_arg("Absolute path of the item to inspect")}}},
             {"required", json::array({"path"})}}));

    // preset and action limit their values with enum lists, item_ids is an array of strings, and
    // no property of the propose tool is marked required.
    json preset = string_arg(
        "'express' = zero-risk orphans/caches; 'recommended' = express + safe inactive >7d; "
        "'deep' = includes old >30d history");
    preset["enum"] = json::array({"express", "recommended", "deep"});
    json action = string_arg(
        "'delete' removes items; 'diet' removes only heavy build/node_modules artifacts inside "
        "worktrees");
    action["enum"] = json::array({"delete", "diet"});
    json item_ids{{"type", "array"},
                  {"items", json{{"type", "string"}}},
                  {"description", "Specific item IDs to propose instead of preset"}};
    tools.push_back(tool(
        "kestrom_propose_cleanup",
        "Create a permission-gated cleanup or worktree-diet proposal WITHOUT deleting anything. "
        "Always show the returned proposal summary to the user and obtain confirmation before "
        "calling kestrom_execute_cleanup.",
        json{{"type", "object"},
             {"properties", json{{"preset", std::move(preset)},
                                 {"item_ids", std::move(item_ids)},
                                 {"action", std::move(action)}}}}));

    // The single enum value recycle_bin matches the only mode execute_cleanup_tool accepts when a
    // mode is given.
    json mode = string_arg(
        "Moves targets safely to the OS Recycle Bin / Trash (permanent deletion is disabled in "
        "MCP mode)");
    mode["enum"] = json::array({"recycle_bin"});
    // proposal_id and user_confirmed are required in the schema; mode may be left out.
    tools.push_back(tool(
        "kestrom_execute_cleanup",
        "Execute a previously created cleanup proposal ONLY after the user has explicitly "
        "confirmed it.",
        json{{"type", "object"},
             {"properties",
              json{{"proposal_id", string_arg("Proposal ID returned by kestrom_propose_cleanup")},
                   {"user_confirmed",
                    json{{"type", "boolean"},
                         {"description",
                          "Must be true, confirming the user reviewed and approved the "
                          "proposal"}}},
                   {"mode", std::move(mode)}}},
             {"required", json::array({"proposal_id", "user_confirmed"})}}));

    // Five entries in fixed order: summary, list, inspect, propose, execute.
    return tools;
}

}  // namespace kestrom
