/*
 * Serves a line-based JSON-RPC protocol. serve_mcp reads raw bytes from a descriptor and splits
 * them into lines. It hands each line to answer_mcp_line, which parses the request, dispatches on
 * its method and returns compact reply text that write_reply sends as one flushed line. Blank or
 * unparseable lines, requests without an id, and notifications get no reply; only "tools/call"
 * reaches the caller's handler, whose outcome is wrapped in a tool-result or tool-error envelope.
 * Exceptions are caught at two levels, so one bad request never ends the loop.
 */
#include "agent_bridge/mcp/mcp_server.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <exception>

#include "agent_bridge/mcp/mcp_tool_definitions.hpp"
#include "agent_bridge/process_entry.hpp"
#include "base/utf8.hpp"
#include "records/json_forms.hpp"
#include "records/json_reader.hpp"

namespace kestrom {

namespace {

using nlohmann::json;

// Every reply echoes the request's id unchanged, whatever JSON type it has, so the client can pair
// replies with requests.
json reply_with_result(const json& id, json result) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// -32601 is the JSON-RPC method-not-found code; the method text here is empty when the request had
// no method or a non-string one.
json method_not_found(const json& id, const std::string& method) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"error", json{{"code", -32601}, {"message", "Method not found: " + method}}}};
}

// The handshake answer advertises only the tools capability and reports the build's VERSION macro
// as the server version.
json initialize_result() {
    return json{{"protocolVersion", "2024-11-05"},
                {"capabilities", json{{"tools", json::object()}}},
                {"serverInfo", json{{"name", "kestrom"}, {"version", std::string(VERSION)}}}};
}

// Malformed params are tolerated: a missing or non-string name is passed on as the empty name, and
// absent arguments become an empty object, while present arguments of any type, null included, are
// passed as they are. A tool failure is still a successful JSON-RPC reply, carrying isError, not a
// protocol error.
json answer_tool_call(const json& id, const json& params, const McpToolHandler& call_tool) {
    std::string name;
    json arguments = json::object();
    if (params.is_object()) {
        auto n = params.find("name");
        if (n != params.end() && n->is_string()) name = n->get<std::string>();
        auto a = params.find("arguments");
        if (a != params.end()) arguments = *a;
    }
    try {
        McpToolOutcome outcome = call_tool(name, arguments);
        if (outcome) return mcp_tool_result(id, *outcome);
        return mcp_tool_error(id, outcome.error());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[mcp] tool %s failed: %s\n", name.c_str(), e.what());
        return mcp_tool_error(id, std::string("Internal error: ") + e.what());
    } catch (...) {
        std::fprintf(stderr, "[mcp] tool %s failed\n", name.c_str());
        return mcp_tool_error(id, "Internal error");
    }
}

// Gives nothing for blank lines, parse failures, non-object values and objects with no "id" key;
// an id of null counts as present and is answered. For example {"id":1,"method":"ping"} yields a
// reply with id 1 and an empty result object.
std::optional<json> answer_request(std::string_view line, const McpToolHandler& call_tool) {
    std::string_view text = trim_white_space(line);
    if (text.empty()) return std::nullopt;
    // The records' reader rules: no byte order mark, no NUL, nesting limited, nothing after.
    ReadResult<json> parsed = parse_json_value(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& request = *parsed;
    auto id_it = request.find("id");
    if (id_it == request.end()) return std::nullopt;
    const json& id = *id_it;

    std::string method;
    auto m = request.find("method");
    if (m != request.end() && m->is_string()) method = m->get<std::string>();
    // Anything under notifications/ stays silent, even when it carries an id.
    if (method.starts_with("notifications/")) return std::nullopt;

    if (method == "ping") return reply_with_result(id, json::object());
    if (method == "initialize") return reply_with_result(id, initialize_result());
    if (method == "tools/list") {
        return reply_with_result(id, json{{"tools", mcp_tool_definitions()}});
    }
    if (method == "tools/call") {
        auto p = request.find("params");
        // An absent params is passed as null, which answer_tool_call treats like any non-object
        // params.
        return answer_tool_call(id, p != request.end() ? *p : json(), call_tool);
    }
    return method_not_found(id, method);
}

// Writes the reply, then its line feed, then flushes, so the client sees each reply as soon as it
// is answered rather than when the buffer fills.
void write_reply(std::FILE* out, const std::string& reply) {
    bool ok = std::fwrite(reply.data(), 1, reply.size(), out) == reply.size() &&
              std::fputc('\n', out) != EOF;
    if (std::fflush(out) != 0 || !ok) {
        // The reply is lost; later replies must still be tried.
        std::clearerr(out);
    }
}

}  // namespace

// The value travels as its pretty-printed text inside a single content item of type text.
nlohmann::json mcp_tool_result(const nlohmann::json& id, const nlohmann::json& value) {
    json content{{"type", "text"}, {"text", write_json_pretty(value)}};
    return reply_with_result(id, json{{"content", json::array({std::move(content)})}});
}

nlohmann::json mcp_tool_error(const nlohmann::json& id, const std::string& message) {
    json content{{"type", "text"}, {"text", message}};
    return reply_with_result(
        id, json{{"content", json::array({std::move(content)})}, {"isError", true}});
}

// Parse or serialisation exceptions are logged to stderr and mean no reply, so the serving loop
// carries on.
std::optional<std::string> answer_mcp_line(std::string_view line, const McpToolHandler& call_tool) {
    try {
        std::optional<json> reply = answer_request(line, call_tool);
        if (!reply) return std::nullopt;
        return write_json_compact(*reply);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[mcp] request skipped: %s\n", e.what());
    } catch (...) {
        std::fputs("[mcp] request skipped\n", stderr);
    }
    return std::nullopt;
}

// pending holds input not yet answered; start marks the current line, and scanned records how far
// an earlier search found no line feed, so each byte is searched only once even when a long line
// arrives over many reads.
void serve_mcp(int in_fd, std::FILE* out, const McpToolHandler& call_tool) {
    // With SIGPIPE ignored, a client that closes its end makes fwrite fail instead of the signal
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::string pending;
    size_t start = 0;    // where the current line begins in pending
    size_t scanned = 0;  // pending up to here is known to hold no line feed
    bool at_end = false;
    char chunk[65536];
    while (true) {
        size_t lf = pending.find('\n', std::max(start, scanned));
        if (lf == std::string::npos) {
            if (!at_end) {
                // Dropping the answered lines before each read keeps pending down to the
                // unfinished line plus the newly read chunk.
                pending.erase(0, start);
                start = 0;
                scanned = pending.size();
                ssize_t n = ::read(in_fd, chunk, sizeof chunk);
                // A read interrupted by a signal is retried; any other read error ends the server.
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return;
                if (n == 0) {
                    at_end = true;
                } else {
                    pending.append(chunk, static_cast<size_t>(n));
                }
                continue;
            }
            // At end of input with nothing left, stop; otherwise the remainder is answered as a
            // final line ending at the buffer's end.
            if (start == pending.size()) return;
            lf = pending.size();  // the last line may lack its line feed
        }

        std::string_view line(pending.data() + start, lf - start);
        // Accepts CRLF endings by dropping one trailing carriage return.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A line that is not valid UTF-8 ends the whole session rather than being skipped.
        if (!is_valid_utf8(line)) return;
        if (std::optional<std::string> reply = answer_mcp_line(line, call_tool)) {
            write_reply(out, *reply);
        }
        // Example: pending "ab\ncd" at end of input gives lf 2 and start 3, then lf 5 for "cd", so
        // start is clamped to 5 and lf == size returns.
        start = std::min(lf + 1, pending.size());
        if (lf == pending.size()) return;
    }
}

}  // namespace kestrom
