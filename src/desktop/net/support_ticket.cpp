/*
 * Builds a support ticket as compact JSON, posts it to api_base + "/v1/support", and maps the
 * result to an error code or the parsed answer. Details go only to the log sink. Answers below 400
 * must be complete and parse as JSON. For 400 and above, a string "error" field is read out when
 * possible: "rate_limited" gets its own code and everything else becomes a generic failure.
 * debug_optional_text renders an optional string in an escaped Some/None form for those log lines.
 */
#include "desktop/net/support_ticket.hpp"

#include <cstdio>
#include <variant>

#include "desktop/net/https_client.hpp"
#include "desktop/net/net_build_config.hpp"
#include "records/json_forms.hpp"
#include "records/json_reader.hpp"

namespace kestrom::desktop {
namespace {

std::string hex_escape(unsigned char c) {
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string out = "\\u{";
    if (c >= 0x10) out += DIGITS[c >> 4];
    out += DIGITS[c & 0x0F];
    out += '}';
    return out;
}

}  // namespace

SupportEndpoint default_support_endpoint() {
    SupportEndpoint endpoint;
    endpoint.api_base = std::string(BUILD_SUPPORT_API_BASE);
    endpoint.ca_file = std::string(BUILD_CA_FILE);
    return endpoint;
}

void write_support_line_to_stderr(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string support_ticket_body(const SupportTicketInput& input,
                                const std::optional<SupportDiagnostics>& diagnostics,
                                const std::string& app_version, const std::string& os) {
    nlohmann::json body = nlohmann::json::object();
    body["appVersion"] = app_version;
    // Stays null when diagnostics are absent or fail to serialise; the ticket is still sent.
    body["diagnostics"] = nullptr;
    if (diagnostics) {
        std::expected<nlohmann::json, std::string> value =
            serialize_support_diagnostics_value(*diagnostics);
        if (value) body["diagnostics"] = std::move(*value);
    }
    // A missing email is sent as an empty string, not null.
    body["email"] = input.email.value_or("");
    body["kind"] = input.kind;
    body["message"] = input.message;
    body["os"] = os;
    return write_json_compact(body);
}

// "a\"b" becomes Some("a\"b") with the quote escaped; an absent value prints None.
std::string debug_optional_text(const std::optional<std::string>& text) {
    if (!text) return "None";
    std::string out = "Some(\"";
    for (const char ch : *text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                // Other control bytes and DEL are hex-escaped; bytes of 0x80 and above are copied
                // unchanged.
                if (c < 0x20 || c == 0x7F)
                    out += hex_escape(c);
                else
                    out += ch;
        }
    }
    out += "\")";
    return out;
}

std::expected<nlohmann::json, std::string> send_support_ticket(
    const SupportTicketInput& input, const std::optional<SupportDiagnostics>& diagnostics,
    const std::string& app_version, const std::string& os, const SupportEndpoint& endpoint,
    const SupportLogSink& log) {
    HttpsRequest request;
    request.url = endpoint.api_base + "/v1/support";
    request.method = "POST";
    request.body = support_ticket_body(input, diagnostics, app_version, os);
    request.headers = {{"Content-Type", "application/json"}};
    request.ca_file = endpoint.ca_file;
    request.time_limit = endpoint.time_limit;

    const HttpsOutcome outcome = perform_https_request(request);
    if (const auto* none = std::get_if<HttpsNoAnswer>(&outcome)) {
        // The cause reaches only the log; the caller gets the fixed network error code.
        log("[support] network error sending ticket: " + none->cause + "\n");
        return std::unexpected(std::string(ERR_SUPPORT_NETWORK));
    }
    const auto& answer = std::get<HttpsAnswer>(outcome);

    // Since redirects are not followed, a 3xx also lands here and must carry a JSON body.
    if (answer.status < 400) {
        if (!answer.body_complete) {
            log("[support] invalid response JSON: " + answer.body_error + "\n");
            return std::unexpected(std::string(ERR_SUPPORT_FAILED));
        }
        ReadResult<JsonNode> parsed = parse_json_document(answer.body);
        if (!parsed) {
            log("[support] invalid response JSON: " + parsed.error().text() + "\n");
            return std::unexpected(std::string(ERR_SUPPORT_FAILED));
        }
        return json_value_from_node(*parsed);
    }

    std::optional<std::string> error_text;
    // An incomplete error body is not parsed, so error_text stays absent and the log shows None.
    if (answer.body_complete) {
        ReadResult<JsonNode> parsed = parse_json_document(answer.body);
        if (parsed && parsed->kind == JsonNode::Kind::object) {
            const JsonNode* error = parsed->find("error");
            if (error != nullptr && error->kind == JsonNode::Kind::string) error_text = error->text;
        }
    }
    log("[support] HTTP " + std::to_string(answer.status) + ": " + debug_optional_text(error_text) +
        "\n");
    // An absent error_text compares unequal, so it falls through to the generic failure.
    if (error_text == "rate_limited") return std::unexpected(std::string(ERR_RATE_LIMITED));
    return std::unexpected(std::string(ERR_SUPPORT_FAILED));
}

std::expected<nlohmann::json, std::string> support_job_outcome(
    std::expected<std::expected<nlohmann::json, std::string>, std::string> joined,
    const SupportLogSink& log) {
    // The outer error means the job could not be joined; the inner result is passed through
    // unchanged.
    if (!joined) {
        log("[support] join error: " + joined.error() + "\n");
        return std::unexpected(std::string(ERR_SUPPORT_FAILED));
    }
    return std::move(*joined);
}

}  // namespace kestrom::desktop
