/*
 * Tests the MCP server, which reads JSON-RPC requests one per line from a file descriptor and
 * writes one reply line per answered request. serve_mcp runs the read loop over a descriptor and a
 * FILE stream. answer_mcp_line turns a single line into an optional reply. Tool calls go to a
 * handler passed in, here fake_tool. The serve helper feeds input through a pipe from a writer
 * thread and captures output in memory, so a whole script is compared byte for byte.
 */
#include "agent_bridge/mcp/mcp_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent_bridge/mcp/mcp_tool_definitions.hpp"

namespace kestrom {
namespace {

using nlohmann::json;

// "echo" answers with its name and arguments, "boom" throws, every other name fails.
McpToolOutcome fake_tool(const std::string& name, const json& arguments) {
    if (name == "echo") return json{{"name", name}, {"arguments", arguments}};
    if (name == "boom") throw std::runtime_error("kaboom");
    // Returning the error alternative exercises the isError reply without the exception path that
    // 'boom' takes.
    return std::unexpected("Unknown tool: " + name);
}

// Feeds the input through a pipe to the server loop and returns everything it wrote.
std::string serve(const std::string& input, const McpToolHandler& handler = fake_tool) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // A separate writer thread lets input larger than the pipe buffer, such as the 300,000-byte
    // line below, be fed while serve_mcp reads.
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(fds[1], input.data() + done, input.size() - done);
            // A failed write ends the loop, and the write end is still closed so the reader sees
            // end of input.
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
    });
    char* buf = nullptr;
    size_t len = 0;
    // buf grows as the server writes. buf and len are only final after fclose, which is why the
    // string is built after it.
    FILE* out = open_memstream(&buf, &len);
    serve_mcp(fds[0], out, handler);
    std::fclose(out);
    // The server may stop before the writer is done; unblock it.
    close(fds[0]);
    writer.join();
    std::string output(buf, len);
    std::free(buf);
    return output;
}

struct Exchange {
    std::string request;
    std::string reply;  // empty: no reply
};

TEST(McpServer, AnswersEachLineAsTheProtocolSays) {
    // Reply keys are serialized in sorted order. A request without an id is a notification and
    // gets no reply, but any id present, even null, is echoed. A method starting with
    // 'notifications/' stays silent even with an id, and unknown or missing methods get an error.
    // The NUL line is the 24-byte ping plus one zero byte, 25 in all. initialize always answers
    // with the server's own protocol version, and tools/call with a missing or non-string name
    // reaches the handler as an empty name.
    const std::vector<Exchange> script = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        // Framing: padding, CRLF, Unicode blanks, blank lines.
        {" \t{\"id\":\"abc\",\"method\":\"ping\"}  \r",
         R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
        {"\u00a0{\"id\":2,\"method\":\"ping\"}\u3000", R"({"id":2,"jsonrpc":"2.0","result":{}})"},
        {"", ""},
        {" \t \r", ""},
        // Ids are echoed as parsed.
        {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"method":"ping"})", ""},
        {R"({"id":1e2,"method":"ping"})", R"({"id":100.0,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":{"b":1,"a":[2]},"method":"ping"})",
         R"({"id":{"a":[2],"b":1},"jsonrpc":"2.0","result":{}})"},
        // Notifications never get a reply, even with an id.
        {R"({"id":3,"method":"notifications/initialized"})", ""},
        {R"({"method":"notifications/initialized"})", ""},
        {R"({"id":3,"method":"notifications/"})", ""},
        {R"({"id":4,"method":"notifications"})",
         R"({"error":{"code":-32601,"message":"Method not found: notifications"},"id":4,"jsonrpc":"2.0"})"},
        {R"({"id":5})",
         R"({"error":{"code":-32601,"message":"Method not found: "},"id":5,"jsonrpc":"2.0"})"},
        {R"({"id":5,"method":"Ping"})",
         R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":5,"jsonrpc":"2.0"})"},
        // Lines that are not request objects are skipped.
        {"[1,2]", ""},
        {R"({"id":1)", ""},
        {R"("ping")", ""},
        {std::string("{\"id\":1,\"method\":\"ping\"}\0", 25), ""},
        // The records' reader rules: a byte order mark is not white space and is refused.
        {"\xEF\xBB\xBF{\"id\":1,\"method\":\"ping\"}", ""},
        {" \xEF\xBB\xBF{\"id\":1,\"method\":\"ping\"}", ""},
        // Numbers are written by the records' writer: shortest digits, a fraction always.
        {R"({"id":1e20,"method":"ping"})", R"({"id":1.0e+20,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":14,"method":"tools/call","params":{"name":"echo","arguments":[123456789012345683968.0,1e16,0.1]}})",
         R"({"id":14,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"arguments\": [\n    1.2345678901234568e+20,\n    1.0e+16,\n    0.1\n  ],\n  \"name\": \"echo\"\n}","type":"text"}]}})"},
        {R"({"id":7,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
         R"({"id":7,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"kestrom","version":"0.2.8"}}})"},
        // Tool calls.
        {R"({"id":8,"method":"tools/call"})",
         R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true}})"},
        {R"({"id":9,"method":"tools/call","params":{"name":"echo","arguments":{"z":1,"a":"x"}}})",
         R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"arguments\": {\n    \"a\": \"x\",\n    \"z\": 1\n  },\n  \"name\": \"echo\"\n}","type":"text"}]}})"},
        {R"({"id":10,"method":"tools/call","params":{"name":"echo"}})",
         R"({"id":10,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"arguments\": {},\n  \"name\": \"echo\"\n}","type":"text"}]}})"},
        {R"({"id":11,"method":"tools/call","params":{"name":"echo","arguments":"str"}})",
         R"({"id":11,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"arguments\": \"str\",\n  \"name\": \"echo\"\n}","type":"text"}]}})"},
        {R"({"id":12,"method":"tools/call","params":{"name":"boom"}})",
         R"({"id":12,"jsonrpc":"2.0","result":{"content":[{"text":"Internal error: kaboom","type":"text"}],"isError":true}})"},
        {R"({"id":13,"method":"tools/call","params":{"name":7}})",
         R"({"id":13,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true}})"},
    };

    std::string input;
    std::string expected;
    // All requests go into one stream, and only non-empty replies are added to the expected
    // output, so silence is checked by absence.
    for (const Exchange& e : script) {
        input += e.request + "\n";
        if (!e.reply.empty()) expected += e.reply + "\n";
    }
    // The last line may lack its line feed.
    input += R"({"id":"last","method":"ping"})";
    expected += R"({"id":"last","jsonrpc":"2.0","result":{}})"
                "\n";

    // Comparing the whole output also checks order: exactly one reply per answered request, in
    // request order.
    EXPECT_EQ(serve(input), expected);
}

TEST(McpServer, LineHandlerIsSafeOnAnyBytes) {
    // Each view ends inside a UTF-8 sequence whose next byte, beyond the view, would complete
    // a white-space character (C2 85 is U+0085, E2 80 83 U+2003, E3 80 80 U+3000): it must not be
    // read.
    const std::string ping = R"({"id":1,"method":"ping"})";
    for (const std::string tail : {"\xC2\x85", "\xE2\x80\x83", "\xE3\x80\x80"}) {
        const std::string buffer = ping + tail;
        // Each view ends partway through tail. For the three-byte E2 80 83, cut takes the values
        // 25 and 26, keeping one or two of its bytes.
        for (size_t cut = ping.size() + 1; cut < buffer.size(); ++cut) {
            EXPECT_EQ(answer_mcp_line(std::string_view(buffer).substr(0, cut), fake_tool),
                      std::nullopt)
                << cut;
            // The same partial sequence is also tried alone and as leading padding, and neither
            // may pass as white space.
            const std::string lead = tail.substr(0, cut - ping.size());
            EXPECT_EQ(answer_mcp_line(lead, fake_tool), std::nullopt);
            EXPECT_EQ(answer_mcp_line(lead + ping, fake_tool), std::nullopt);
        }
    }
    // A single byte alone is never a request. Wrapped around the ping, only space and 0x09 through
    // 0x0D count as padding, and any other byte stops the line from being answered.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(answer_mcp_line(one, fake_tool), std::nullopt) << b;
        EXPECT_EQ(answer_mcp_line(one + ping + one, fake_tool).has_value(),
                  b == ' ' || (b >= 0x09 && b <= 0x0D))
            << b;
    }
}

TEST(McpServer, SkipsInputNestedDeeperThanTheLimit) {
    // Builds a ping whose id is depth levels of nested empty arrays.
    auto request_with_id_depth = [](int depth) {
        return R"({"method":"ping","id":)" + std::string(depth, '[') + std::string(depth, ']') +
               "}\n";
    };
    // The request object is one level, so an id 127 deep is the deepest that is answered.
    std::string input = request_with_id_depth(128) + request_with_id_depth(127) +
                        std::string(1'000'000, '[') + "\n" + R"({"id":1,"method":"ping"})" + "\n";
    std::string deepest_id = std::string(127, '[') + std::string(127, ']');
    EXPECT_EQ(serve(input), R"({"id":)" + deepest_id +
                                R"(,"jsonrpc":"2.0","result":{}})"
                                "\n"
                                R"({"id":1,"jsonrpc":"2.0","result":{}})"
                                "\n");
}

TEST(McpServer, InvalidUtf8LineEndsTheServer) {
    std::string input = R"({"id":1,"method":"ping"})"
                        "\n"
                        "{\"id\":\"\xc0\xaf\",\"method\":\"ping\"}\n"
                        R"({"id":2,"method":"ping"})"
                        "\n";
    // Unlike malformed JSON, which is skipped, invalid UTF-8 stops serving. The first ping is
    // answered, but nothing after the bad line is, not even the valid id 2 ping.
    EXPECT_EQ(serve(input), R"({"id":1,"jsonrpc":"2.0","result":{}})"
                            "\n");
}

TEST(McpServer, ServesLinesLongerThanOneRead) {
    // The 300,000-byte line spans several reads, so the server must join reads until the line
    // feed. The echoed text must equal a two-space-indented dump, and the next ping must still get
    // its own line.
    std::string big(300'000, 'x');
    std::string input = R"({"id":1,"method":"tools/call","params":{"name":"echo","arguments":")" +
                        big + "\"}}\n" + R"({"id":2,"method":"ping"})" + "\n";
    std::string output = serve(input);
    size_t first_end = output.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    json first = json::parse(output.substr(0, first_end));
    EXPECT_EQ(first["result"]["content"][0]["text"],
              json({{"arguments", big}, {"name", "echo"}}).dump(2));
    EXPECT_EQ(output.substr(first_end + 1), R"({"id":2,"jsonrpc":"2.0","result":{}})"
                                            "\n");
}

TEST(McpServer, KeepsServingWhenRepliesCannotBeWritten) {
    int in[2];
    int out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);  // nobody reads the replies: every write fails with EPIPE
    std::string input = R"({"id":1,"method":"tools/call","params":{"name":"echo"}})"
                        "\n"
                        R"({"id":2,"method":"tools/call","params":{"name":"echo"}})"
                        "\n";
    // Both requests fit in one write before the server starts, and closing the write end gives end
    // of input after them, so no writer thread is needed.
    ASSERT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);

    int calls = 0;
    FILE* sink = fdopen(out[1], "w");
    serve_mcp(in[0], sink, [&](const std::string& name, const json& args) {
        ++calls;
        return fake_tool(name, args);
    });
    std::fclose(sink);
    close(in[0]);
    // Two handler calls show that the server went on to the second request after the first reply
    // could not be written.
    EXPECT_EQ(calls, 2);
}

TEST(McpServer, ReadErrorEndsTheServer) {
    int dir = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    serve_mcp(dir, out, fake_tool);  // read() on a folder fails with EISDIR
    std::fclose(out);
    close(dir);
    // Nothing is written after the failed read, so the stream stays empty.
    EXPECT_EQ(len, 0u);
    std::free(buf);
}

TEST(McpToolDefinitions, ListsTheFiveToolsInOrderWithTheirRequiredArguments) {
    json tools = mcp_tool_definitions();
    ASSERT_EQ(tools.size(), 5u);
    const std::vector<std::pair<std::string, json>> expected = {
        {"kestrom_summary", nullptr},
        {"kestrom_list_items", nullptr},
        {"kestrom_inspect_item", json::array({"path"})},
        {"kestrom_propose_cleanup", nullptr},
        {"kestrom_execute_cleanup", json::array({"proposal_id", "user_confirmed"})},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        const json& schema = tools[i]["inputSchema"];
        EXPECT_EQ(tools[i]["name"], expected[i].first);
        EXPECT_EQ(schema["type"], "object");
        // A tool whose expected required list is null must not declare "required" at all.
        if (expected[i].second.is_null()) {
            EXPECT_FALSE(schema.contains("required"));
        } else {
            EXPECT_EQ(schema["required"], expected[i].second);
        }
    }
    // The summary tool takes no arguments, and its schema refuses any extra property.
    EXPECT_EQ(tools[0]["inputSchema"].dump(),
              R"({"additionalProperties":false,"properties":{},"type":"object"})");
    // The propose schema is pinned in full, keys sorted, including the enum values and
    // descriptions of action and preset.
    EXPECT_EQ(tools[3]["inputSchema"]["properties"].dump(),
              R"({"action":{"description":"'delete' removes items; 'diet' removes only heavy )"
              R"(build/node_modules artifacts inside worktrees","enum":["delete","diet"],)"
              R"("type":"string"},"item_ids":{"description":"Specific item IDs to propose )"
              R"(instead of preset","items":{"type":"string"},"type":"array"},"preset":)"
              R"({"description":"'express' = zero-risk orphans/caches; 'recommended' = express )"
              R"(+ safe inactive >7d; 'deep' = includes old >30d history","enum":["express",)"
              R"("recommended","deep"],"type":"string"}})");
    // The execute tool offers only recycle_bin as its mode, while the CLI's --mode also accepts
    // permanent.
    EXPECT_EQ(tools[4]["inputSchema"]["properties"]["mode"]["enum"], json::array({"recycle_bin"}));
    EXPECT_EQ(tools[1]["inputSchema"]["properties"]["limit"]["type"], "integer");
}

TEST(McpServer, ToolsListAnswersWithTheDefinitions) {
    // The cursor parameter does not page the list. The reply carries all definitions, dumped
    // compactly with sorted keys like the other replies.
    std::optional<std::string> reply =
        answer_mcp_line(R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})", fake_tool);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply,
              json({{"id", 1}, {"jsonrpc", "2.0"}, {"result", {{"tools", mcp_tool_definitions()}}}})
                  .dump());
}

}  // namespace
}  // namespace kestrom
