/*
 * Sends one HTTPS request through a fresh libcurl easy handle and sorts the result into "no
 * answer" or "answer". Only https is allowed, redirects are not followed, and peer and host checks
 * are on. Two callbacks fill a shared Exchange during curl_easy_perform: on_header tracks whether
 * a final non-1xx head has fully arrived, and on_body appends the body up to a byte cap. After the
 * transfer, a missing final head gives HttpsNoAnswer. Otherwise the status and body are returned,
 * and any curl error after the head marks the body incomplete.
 */
#include "desktop/net/https_client.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace kestrom::desktop {
namespace {

// libcurl's global set-up is not thread-safe before 7.84; do it once for the process.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
    long head_status = 0;    // the status of the last status line seen
    bool head_done = false;  // a final (non-1xx) head has fully arrived
    std::string body;
    // Copied from the request; on_body refuses any chunk that would push the body past it.
    std::size_t max_body_bytes = 0;
    // Set only by on_body, so the caller can tell the size cap apart from other write errors curl
    // reports.
    bool body_too_long = false;
};

// Tells the final head from interim 1xx heads: a head is final when its blank line closes a
// status of 200 or more.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    // A status line starts a new head. "HTTP/1.1 100 Continue" has its first space at index 8 and
    // gives 100; "HTTP/2 200" gives 200; a line with no space gives 0, which never counts as
    // final.
    if (line.starts_with("HTTP/")) {
        const std::size_t space = line.find(' ');
        long status = 0;
        if (space != std::string_view::npos) {
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9';
                 ++i)
                status = status * 10 + (line[i] - '0');
        }
        ex->head_status = status;
        ex->head_done = false;
    } else if (line == "\r\n" || line == "\n") {
        // The blank line closing a 100 head leaves head_done false, so only the head of the real
        // response counts.
        if (ex->head_status >= 200) ex->head_done = true;
    }
    // Returning fewer bytes than were given would make libcurl abort the transfer.
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    // The check runs before appending, so the body never exceeds the cap. With a cap of 10, 8
    // bytes held and a 4-byte chunk, 12 > 10 stops the transfer and the 8 bytes are kept.
    if (ex->body.size() + n > ex->max_body_bytes) {
        ex->body_too_long = true;
        return 0;  // makes libcurl stop with a write error
    }
    ex->body.append(data, n);
    return n;
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Joins curl's text for the code with the error-buffer detail, if any, and trims the trailing line
// endings the detail may carry.
std::string describe(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail != nullptr && detail[0] != '\0') {
        text += ": ";
        text += detail;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    }
    return text;
}

}  // namespace

bool is_https_url(std::string_view url) {
    constexpr std::string_view SCHEME = "https://";
    if (url.size() <= SCHEME.size()) return false;
    for (std::size_t i = 0; i < SCHEME.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != SCHEME[i]) return false;
    }
    const char first = url[SCHEME.size()];
    return first != '/' && first != '?' && first != '#';
}

HttpsOutcome perform_https_request(const HttpsRequest& request) {
    // Checked before libcurl is touched, so a bad address never initialises curl.
    if (!is_https_url(request.url)) return HttpsNoAnswer{"not an https address"};
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return HttpsNoAnswer{"could not create an HTTP client"};
    CURL* h = handle.get();

    Exchange ex;
    ex.max_body_bytes = request.max_body_bytes;
    // Zeroed so describe sees an empty detail when curl writes nothing into it.
    char detail[CURL_ERROR_SIZE] = {};

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (appended == nullptr) return HttpsNoAnswer{"out of memory building the headers"};
        // curl_slist_append returns the same head for a non-empty list, so reset() alone would
        // free the list it is handed. The old pointer is released first. On failure the old list
        // stays owned and is freed.
        headers.release();
        headers.reset(appended);
    }

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
        // Clearing CAPATH makes the given file the only trust source instead of adding it to the
        // default directory.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
    // Signals would be the only way the resolver's timeout could fire otherwise; threads
    // calling this concurrently must not get them.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl keeps only this pointer, so request.body must stay alive until curl_easy_perform
        // returns, which the const reference ensures.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode code = curl_easy_perform(h);
    // If curl reports success but no final head arrived, the outcome is described as a strange
    // server reply.
    if (!ex.head_done) {
        return HttpsNoAnswer{describe(code == CURLE_OK ? CURLE_WEIRD_SERVER_REPLY : code, detail)};
    }
    HttpsAnswer answer;
    long status = 0;
    // Falls back to the status parsed by on_header when curl reports none.
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0)
        status = ex.head_status;
    answer.status = status;
    answer.body = std::move(ex.body);
    if (code != CURLE_OK) {
        answer.body_complete = false;
        // A too-long body also shows up as a curl write error, so the flag picks the clearer
        // message.
        answer.body_error = ex.body_too_long ? "answer body longer than " +
                                                   std::to_string(request.max_body_bytes) + " bytes"
                                             : describe(code, detail);
    }
    return answer;
}

}  // namespace kestrom::desktop
