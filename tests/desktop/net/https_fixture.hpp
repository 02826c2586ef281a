#pragma once

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace kestrom::testing {

// A loopback HTTPS server (python3's ssl module) with a certificate for 127.0.0.1 made by
// openssl in a temporary home. The server answers `routes` (see https_server.py), logs each
// request, and is stopped by the destructor or after its lifetime at the latest.
class HttpsTestServer {
  public:
    explicit HttpsTestServer(const nlohmann::json& routes, int lifetime_seconds = 20);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>"
    std::string base_url() const;
    // The certificate, which also serves as the only trusted CA.
    std::string ca_file() const { return (dir_ / "cert.pem").string(); }
    // Each request so far: {"method", "path", "body"}.
    std::vector<nlohmann::json> requests() const;
    // A folder for the test's own files.
    const std::filesystem::path& dir() const { return dir_; }

  private:
    TempHome home_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 on which nothing listens (bound, then closed).
int closed_loopback_port();

// The python3 to run test helpers with.
std::string python_program();

}  // namespace kestrom::testing
