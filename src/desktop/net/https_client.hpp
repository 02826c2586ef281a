#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestrom::desktop {

// One HTTPS request. Every request gets a handle of its own; nothing outlives it.
struct HttpsRequest {
    std::string url;     // must start with "https://"
    std::string method;  // "GET" or "POST"
    std::string body;    // sent with POST
    std::vector<std::pair<std::string, std::string>> headers;
    // A PEM file trusted in place of the system's store; empty: the system's store.
    std::string ca_file;
    // The limit for the whole exchange: resolving, connecting, sending, the head and the body.
    std::chrono::milliseconds time_limit{12000};
    // A body longer than this is not read in full.
    std::size_t max_body_bytes = 16u << 20;
};

// The request never produced a usable answer: no connection, a failed TLS handshake or
// certificate check, a malformed head, or the limit ran out before the head had arrived.
struct HttpsNoAnswer {
    std::string cause;
};

// The status line and the headers arrived. `body_complete` is false when the body could not
// be read in full (the limit ran out, the connection broke, it was too long); `body_error`
// then holds the cause and `body` what arrived.
struct HttpsAnswer {
    long status = 0;
    std::string body;
    bool body_complete = true;
    std::string body_error;
};

using HttpsOutcome = std::variant<HttpsNoAnswer, HttpsAnswer>;

// Runs the request over the network and waits for it. TLS verification of the peer and the
// host name is always on; only https is spoken, also for redirects, and no redirect is
// followed (a 3xx is returned as an answer). Writes nothing to any log.
HttpsOutcome perform_https_request(const HttpsRequest& request);

// True when `url` starts with "https://" (scheme compared without regard to ASCII case)
// and names a host. Pure.
bool is_https_url(std::string_view url);

}  // namespace kestrom::desktop
