// Feeds raw bytes to the MCP line handler. Whatever the line holds, the handler must not crash,
// and a line that gets a reply gets exactly one compact JSON object with "id", "jsonrpc" "2.0"
// and either "result" or "error".

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "agent_bridge/mcp/mcp_server.hpp"

namespace {

using nlohmann::json;

// Stands in for the real tools (which scan the home folder): each outcome the server must
// wrap, chosen by the tool name.
kestrom::McpToolOutcome call_stub_tool(const std::string& name, const json& arguments) {
    if (name == "echo") return arguments;
    if (name == "throw") throw std::runtime_error("stub tool failed: " + name);
    if (name == "throw_other") throw 1;
    return std::unexpected("Unknown tool: " + name);
}

// Written to stdout: the fuzz script closes the targets' stderr (libFuzzer keeps its own).
[[noreturn]] void fail(const char* rule, const std::string& reply) {
    std::printf("MCP reply breaks a rule: %s\nreply: %s\n", rule, reply.c_str());
    std::fflush(stdout);
    std::abort();
}

void check_reply(const std::string& reply) {
    if (reply.find('\n') != std::string::npos) fail("the reply is one line", reply);
    json value = json::parse(reply, nullptr, false);
    if (value.is_discarded()) fail("the reply is valid JSON", reply);
    if (!value.is_object()) fail("the reply is an object", reply);
    if (value.size() != 3) fail("the reply has three members", reply);
    auto version = value.find("jsonrpc");
    if (version == value.end() || *version != "2.0") fail("\"jsonrpc\" is \"2.0\"", reply);
    if (!value.contains("id")) fail("the reply has an \"id\"", reply);
    if (value.contains("result") == value.contains("error"))
        fail("the reply has \"result\" or \"error\"", reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> reply = kestrom::answer_mcp_line(line, call_stub_tool);
    if (reply) check_reply(*reply);
    return 0;
}
