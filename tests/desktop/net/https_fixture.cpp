/*
 * Runs a throw-away HTTPS server for the network tests. The constructor makes a self-signed
 * certificate with openssl, writes the routes as JSON and spawns a python3 script, passing it the
 * paths of those files, then waits until the script writes its port to a file. The instance keeps
 * the child's pid so the destructor can kill it, and requests() reads back the request log one
 * JSON object per line. closed_loopback_port and python_program are free helpers for other tests.
 */
#include "desktop/net/https_fixture.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kestrom::testing {

namespace fs = std::filesystem;

std::string python_program() {
    // The system's interpreter does not depend on HOME, which the tests move.
    if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    return "python3";
}

HttpsTestServer::HttpsTestServer(const nlohmann::json& routes, int lifetime_seconds) {
    // libcurl would send loopback requests to a proxy named in the environment.
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    dir_ = home_.root() / "https";
    fs::create_directories(dir_);
    const RunResult cert = run_program(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", (dir_ / "key.pem").string(), "-out", (dir_ / "cert.pem").string(),
         "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (cert.status != 0) throw std::runtime_error("openssl failed: " + cert.err);
    std::ofstream(dir_ / "routes.json") << routes.dump();

    const std::string python = python_program();
    std::vector<std::string> argv = {python,
                                     KESTROM_HTTPS_SERVER_SCRIPT,
                                     (dir_ / "cert.pem").string(),
                                     (dir_ / "key.pem").string(),
                                     (dir_ / "routes.json").string(),
                                     (dir_ / "port").string(),
                                     (dir_ / "requests.log").string(),
                                     std::to_string(lifetime_seconds)};
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // posix_spawnp reports failure through its return value rather than errno. The child inherits
    // this process's environment.
    if (posix_spawnp(&pid_, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0)
        throw std::runtime_error("could not start " + python);

    // Polls every 20 ms for up to 10 s. The read fails while the port file is missing or still
    // empty, so a server that has not written its port yet is retried rather than taken as port 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(dir_ / "port");
        if (in >> port_ && port_ > 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the test HTTPS server did not start");
}

HttpsTestServer::~HttpsTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string HttpsTestServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<nlohmann::json> HttpsTestServer::requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "requests.log");
    std::string line;
    while (std::getline(in, line)) {
        // A missing log makes the stream fail at once, which gives an empty list. Blank lines are
        // skipped, and any other line that is not JSON throws from parse.
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
}

int closed_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for any free port; getsockname then reads back which one it chose.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("could not pick a loopback port");
    }
    // The socket was never listened on, so once it is closed a connection to this port is refused,
    // unless something else takes the port in the meantime.
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

}  // namespace kestrom::testing
