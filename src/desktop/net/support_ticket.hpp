#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "records/desktop_answers.hpp"

namespace kestrom::desktop {

inline constexpr std::string_view ERR_SUPPORT_NETWORK = "ERR_SUPPORT_NETWORK";
inline constexpr std::string_view ERR_RATE_LIMITED = "ERR_RATE_LIMITED";
inline constexpr std::string_view ERR_SUPPORT_FAILED = "ERR_SUPPORT_FAILED";

// Where tickets go. The compiled defaults come from the build configuration.
struct SupportEndpoint {
    std::string api_base;  // "https://host", no path, no trailing slash
    std::string ca_file;   // empty: the system's trust store
    std::chrono::milliseconds time_limit{12000};
};

// The release build's support address, CA file and 12-second limit.
SupportEndpoint default_support_endpoint();

// What the page sent, unchanged.
struct SupportTicketInput {
    std::string kind;
    std::string message;
    std::optional<std::string> email;  // absent (null or missing) is sent as ""
};

// Receives one finished line (with its line feed); the default writes to standard error.
using SupportLogSink = std::function<void(const std::string&)>;
void write_support_line_to_stderr(const std::string& line);

// The ticket body: compact JSON, keys in byte order (appVersion, diagnostics, email, kind,
// message, os), "diagnostics" null when none are given. Pure.
std::string support_ticket_body(const SupportTicketInput& input,
                                const std::optional<SupportDiagnostics>& diagnostics,
                                const std::string& app_version, const std::string& os);

// Posts the ticket to <api_base>/v1/support and reads the answer. Blocking (network). Returns
// the service's JSON answer unchanged, or one of the three ERR_SUPPORT_* / ERR_RATE_LIMITED
// codes after writing exactly one "[support] ..." line to `log`. The message, the e-mail and
// the body never reach the log.
[[nodiscard]] std::expected<nlohmann::json, std::string> send_support_ticket(
    const SupportTicketInput& input, const std::optional<SupportDiagnostics>& diagnostics,
    const std::string& app_version, const std::string& os, const SupportEndpoint& endpoint,
    const SupportLogSink& log = write_support_line_to_stderr);

// The outcome of a ticket job run on the blocking pool: what it returned, or, when the job
// itself ended abnormally (the outer error holds the cause), "ERR_SUPPORT_FAILED" after the
// line "[support] join error: <cause>".
[[nodiscard]] std::expected<nlohmann::json, std::string> support_job_outcome(
    std::expected<std::expected<nlohmann::json, std::string>, std::string> joined,
    const SupportLogSink& log = write_support_line_to_stderr);

// How the HTTP line shows an error text: None, or Some("text") with inner quotes,
// backslashes and control characters escaped. Pure.
std::string debug_optional_text(const std::optional<std::string>& text);

}  // namespace kestrom::desktop
