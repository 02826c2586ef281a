#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "agent_bridge/mcp/mcp_server.hpp"
#include "agent_bridge/mcp/mcp_tools.hpp"
#include "agent_bridge/modes.hpp"

namespace kestrom {

void run_mcp_server() {
    std::signal(SIGPIPE, SIG_IGN);

    // The protocol keeps standard output to itself: replies go to a private copy of it, and
    // descriptor 1 is pointed at standard error, so a stray print or a child that inherits
    // descriptor 1 can never put a line between the replies.
    std::fflush(stdout);
    std::FILE* out = stdout;
    int protocol_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (protocol_fd >= 0) {
        if (std::FILE* own = ::fdopen(protocol_fd, "w")) {
            out = own;
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
        } else {
            ::close(protocol_fd);
        }
    }

    serve_mcp(STDIN_FILENO, out, [](const std::string& name, const nlohmann::json& arguments) {
        return call_mcp_tool(name, arguments);
    });
    if (out != stdout) std::fclose(out);
}

}  // namespace kestrom
