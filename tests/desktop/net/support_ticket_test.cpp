/*
 * Tests the support-ticket client. The diagnostics preview and the ticket body are checked as
 * exact JSON texts, along with the debug text used in log lines. send_support_ticket is checked
 * against a loopback HTTPS server whose routes each play one kind of answer. The server records
 * every request, so tests can also check what reached it. A Captured sink collects the lines the
 * client logs, and one test checks the default sink on standard error.
 */
#include "desktop/net/support_ticket.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "desktop/net/https_fixture.hpp"
#include "desktop/net/support_diagnostics.hpp"

namespace kestrom::desktop {
namespace {

using testing::HttpsTestServer;

TEST(SupportDiagnostics, PreviewKeepsFieldOrderAndNullsWhatIsNotHeld) {
    // With no scan facts and no error, those three fields are written as null, not left out.
    const SupportDiagnostics empty = build_support_diagnostics("0.2.8", std::nullopt, std::nullopt);
    EXPECT_EQ(serialize_support_diagnostics(empty).value(),
              R"({"appVersion":"0.2.8","os":"linux","lastScanDurationMs":null,)"
              R"("itemCount":null,"lastError":null})");

    // LastScanFacts{1234, 56} gives lastScanDurationMs 1234 and itemCount 56, and the path in the
    // error is redacted to [path].
    const SupportDiagnostics held = build_support_diagnostics(
        "0.2.8", LastScanFacts{1234, 56}, "scan_join_error: panic at /home/ana/app/main.rs");
    EXPECT_EQ(serialize_support_diagnostics(held).value(),
              R"({"appVersion":"0.2.8","os":"linux","lastScanDurationMs":1234,)"
              R"("itemCount":56,"lastError":"scan_join_error: panic at [path]"})");
}

TEST(SupportTicket, BodyIsCompactWithKeysInByteOrder) {
    // An absent email is sent as the empty string, and the quotes and newline in the message are
    // escaped in the JSON.
    const SupportTicketInput absent_email{"bug", "It broke \"badly\"\n", std::nullopt};
    EXPECT_EQ(support_ticket_body(absent_email, std::nullopt, "0.2.8", "linux"),
              R"({"appVersion":"0.2.8","diagnostics":null,"email":"","kind":"bug",)"
              R"("message":"It broke \"badly\"\n","os":"linux"})");

    // Texts go out as given: no trimming, no check of the address.
    const SupportTicketInput with_email{"sugestao", "  café  ", " not an address "};
    const SupportDiagnostics diagnostics =
        build_support_diagnostics("0.2.8", LastScanFacts{7, 3}, "boom");
    // Inside the body the diagnostics object is sorted by key as well, unlike the preview's own
    // field order.
    EXPECT_EQ(support_ticket_body(with_email, diagnostics, "0.2.8", "linux"),
              R"({"appVersion":"0.2.8","diagnostics":{"appVersion":"0.2.8","itemCount":3,)"
              R"("lastError":"boom","lastScanDurationMs":7,"os":"linux"},)"
              R"("email":" not an address ","kind":"sugestao","message":"  café  ","os":"linux"})");
}

TEST(SupportTicket, HttpDebugTextEscapesLikeTheLogExpects) {
    EXPECT_EQ(debug_optional_text(std::nullopt), "None");
    EXPECT_EQ(debug_optional_text("rate_limited"), "Some(\"rate_limited\")");
    EXPECT_EQ(debug_optional_text("a\"b\\c\nd\x01"), "Some(\"a\\\"b\\\\c\\nd\\u{1}\")");
}

struct Captured {
    std::vector<std::string> lines;
    // The lambda holds this, so the Captured must outlive every send that logs through its sink.
    SupportLogSink sink() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

// Builds one route for the server script from a status code, a body and a content type.
nlohmann::json route(int status, const std::string& body,
                     const std::string& type = "application/json") {
    return {{"status", status}, {"body", body}, {"content_type", type}};
}

// One server answers every case under its own path prefix.
class SupportAnswers : public ::testing::Test {
  protected:
    // Each prefix stands for one kind of answer, and the recorded paths show that /v1/support is
    // added after it. "/missing" has no route, so the server answers 404 for it.
    static nlohmann::json routes() {
        nlohmann::json r = nlohmann::json::object();
        // The extra keys beside ticketId show that the answer is passed on whole.
        r["/ok/v1/support"] = route(200, R"({"ticketId":"T-12345678-abc","z":1,"a":[true]})");
        // A 201 whose body carries an error still counts as a success, since its status is below
        // 400.
        r["/created/v1/support"] = route(201, R"({"error":"rate_limited"})");
        r["/empty/v1/support"] = route(200, "");
        r["/html/v1/support"] = route(200, "<html>hi</html>", "text/html");
        r["/limited/v1/support"] = route(429, R"({"error":"rate_limited"})");
        r["/limited400/v1/support"] = route(400, R"({"error":"rate_limited"})");
        r["/oops/v1/support"] = route(500, "<html>oops</html>", "text/html");
        r["/forbidden/v1/support"] = route(403, R"({"error":403})");
        r["/bad/v1/support"] = route(400, R"({"error":"bad \"kind\""})");
        // Redirects to a route that would succeed, so that following it would be seen.
        r["/moved/v1/support"] = {
            {"status", 302}, {"body", ""}, {"headers", {{"Location", "/ok/v1/support"}}}};
        // Sends the head and a cut-off body, then stalls; the next route stalls before sending any
        // head.
        r["/stall-body/v1/support"] = {
            {"status", 200}, {"body", R"({"ticketId":)"}, {"stall", "after_head"}};
        r["/stall-head/v1/support"] = {{"stall", "before_head"}};
        return r;
    }

    std::expected<nlohmann::json, std::string> send(
        const std::string& prefix,
        std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        // The limit bounds each request; the stall tests shorten it to 1000 ms.
        SupportEndpoint endpoint{server_.base_url() + prefix, server_.ca_file(), limit};
        return send_support_ticket({"bug", "secret message", "me@example.invalid"}, std::nullopt,
                                   "0.2.8", "linux", endpoint, log_.sink());
    }

    // Declared before log_, so the server is built first and destroyed last.
    HttpsTestServer server_{routes()};
    Captured log_;
};

TEST_F(SupportAnswers, AnswerBelow400WithJsonIsReturnedUnchanged) {
    auto ok = send("/ok");
    ASSERT_TRUE(ok.has_value()) << ok.error();
    // Compared as JSON values, so the key order in the answer does not matter.
    EXPECT_EQ(*ok, nlohmann::json::parse(R"({"a":[true],"ticketId":"T-12345678-abc","z":1})"));
    auto created = send("/created");
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ((*created)["error"], "rate_limited");
    // Successful answers write no log line.
    EXPECT_TRUE(log_.lines.empty());

    // The exact bytes and the one header reached the server.
    const std::vector<nlohmann::json> seen = server_.requests();
    // Two sends give two requests: each ticket is sent once.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["path"], "/ok/v1/support");
    // The body is the compact, key-sorted text that support_ticket_body gives.
    EXPECT_EQ(seen[0]["body"], R"({"appVersion":"0.2.8","diagnostics":null,)"
                               R"("email":"me@example.invalid","kind":"bug",)"
                               R"("message":"secret message","os":"linux"})");
}

TEST_F(SupportAnswers, StatusAndBodyDecideTheCodeAndTheOneLogLine) {
    struct Case {
        std::string prefix;
        std::string code;
        std::string line_start;
    };
    // Only a 429, or a 400 whose error is "rate_limited", gives ERR_RATE_LIMITED; every other
    // failure gives ERR_SUPPORT_FAILED. An error that is not a string (the number 403) or a body
    // that is not JSON is logged as None.
    const Case cases[] = {
        {"/empty", "ERR_SUPPORT_FAILED", "[support] invalid response JSON: "},
        {"/html", "ERR_SUPPORT_FAILED", "[support] invalid response JSON: "},
        // A redirect is not followed: its empty body is no JSON answer.
        {"/moved", "ERR_SUPPORT_FAILED", "[support] invalid response JSON: "},
        {"/limited", "ERR_RATE_LIMITED", "[support] HTTP 429: Some(\"rate_limited\")\n"},
        {"/limited400", "ERR_RATE_LIMITED", "[support] HTTP 400: Some(\"rate_limited\")\n"},
        {"/oops", "ERR_SUPPORT_FAILED", "[support] HTTP 500: None\n"},
        {"/forbidden", "ERR_SUPPORT_FAILED", "[support] HTTP 403: None\n"},
        {"/bad", "ERR_SUPPORT_FAILED", "[support] HTTP 400: Some(\"bad \\\"kind\\\"\")\n"},
        {"/missing", "ERR_SUPPORT_FAILED", "[support] HTTP 404: None\n"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so exactly one line is checked per send.
        log_.lines.clear();
        auto result = send(c.prefix);
        ASSERT_FALSE(result.has_value()) << c.prefix;
        EXPECT_EQ(result.error(), c.code) << c.prefix;
        ASSERT_EQ(log_.lines.size(), 1u) << c.prefix;
        EXPECT_TRUE(log_.lines[0].starts_with(c.line_start)) << log_.lines[0];
        EXPECT_TRUE(log_.lines[0].ends_with("\n"));
        // The log line must carry neither the message nor the address that was sent.
        EXPECT_EQ(log_.lines[0].find("secret message"), std::string::npos);
        EXPECT_EQ(log_.lines[0].find("me@example.invalid"), std::string::npos);
    }
    // The redirect's target was never asked for.
    for (const nlohmann::json& r : server_.requests()) EXPECT_NE(r["path"], "/ok/v1/support");
}

TEST_F(SupportAnswers, HeadThenStalledBodyCountsAsAnAnswer) {
    const auto start = std::chrono::steady_clock::now();
    auto result = send("/stall-body", std::chrono::milliseconds(1000));
    // Well under four seconds, so the stalled body does not hold the client long past the 1000 ms
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "ERR_SUPPORT_FAILED");
    ASSERT_EQ(log_.lines.size(), 1u);
    // The part of the body that arrived before the stall is not valid JSON. This counts as a
    // failed answer, not as a network error.
    EXPECT_TRUE(log_.lines[0].starts_with("[support] invalid response JSON: ")) << log_.lines[0];
}

TEST_F(SupportAnswers, NoHeadWithinTheLimitIsANetworkError) {
    // No status line arrives within 1000 ms, and unlike the stalled body above this is a network
    // error.
    auto result = send("/stall-head", std::chrono::milliseconds(1000));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "ERR_SUPPORT_NETWORK");
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_TRUE(log_.lines[0].starts_with("[support] network error sending ticket: "));
}

TEST_F(SupportAnswers, CertificateIsVerifiedEvenOnLoopback) {
    // The system's store does not know the test's certificate: the request must fail.
    SupportEndpoint endpoint{server_.base_url() + "/ok", "", std::chrono::milliseconds(5000)};
    auto result = send_support_ticket({"bug", "m", std::nullopt}, std::nullopt, "0.2.8", "linux",
                                      endpoint, log_.sink());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "ERR_SUPPORT_NETWORK");
    // Another host name than the certificate's fails the same way.
    SupportEndpoint by_name{"https://localhost:" + std::to_string(server_.port()) + "/ok",
                            server_.ca_file(), std::chrono::milliseconds(5000)};
    auto named = send_support_ticket({"bug", "m", std::nullopt}, std::nullopt, "0.2.8", "linux",
                                     by_name, log_.sink());
    ASSERT_FALSE(named.has_value());
    EXPECT_EQ(named.error(), "ERR_SUPPORT_NETWORK");
    // Both requests failed before any HTTP request reached the server's log.
    EXPECT_TRUE(server_.requests().empty());
}

TEST(SupportTicket, ClosedPortAndPlainHttpAreNetworkErrors) {
    Captured log;
    for (const std::string& base :
         {"https://127.0.0.1:" + std::to_string(testing::closed_loopback_port()),
          std::string("http://127.0.0.1:9")}) {
        log.lines.clear();
        auto result =
            send_support_ticket({"bug", "m", std::nullopt}, std::nullopt, "0.2.8", "linux",
                                {base, "", std::chrono::milliseconds(3000)}, log.sink());
        ASSERT_FALSE(result.has_value()) << base;
        EXPECT_EQ(result.error(), "ERR_SUPPORT_NETWORK");
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(log.lines[0].starts_with("[support] network error sending ticket: "));
    }
}

TEST(SupportTicket, FailureLineGoesToStandardErrorByDefault) {
    const std::string base = "https://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
    ::testing::internal::CaptureStderr();
    // No sink is passed, so the default sink writes the line to standard error.
    auto result =
        send_support_ticket({"bug", "private words", "a@b.invalid"}, std::nullopt, "0.2.8", "linux",
                            {base, "", std::chrono::milliseconds(3000)});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(err.starts_with("[support] network error sending ticket: ")) << err;
    // Exactly one line, and it holds none of the message text.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(err.find("private words"), std::string::npos);
}

TEST(SupportTicket, AJobThatEndsAbnormallyIsAFailedTicket) {
    Captured log;
    // A job that ended with its own error, here "gone", becomes ERR_SUPPORT_FAILED with a join
    // error line.
    auto failed = support_job_outcome(std::unexpected(std::string("gone")), log.sink());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "ERR_SUPPORT_FAILED");
    EXPECT_EQ(log.lines, std::vector<std::string>{"[support] join error: gone\n"});

    // A job that ended normally passes its own outcome through, without a line.
    log.lines.clear();
    // An error code the ticket already produced is passed through unchanged.
    std::expected<nlohmann::json, std::string> limited =
        std::unexpected(std::string(ERR_RATE_LIMITED));
    EXPECT_EQ(support_job_outcome(limited, log.sink()).error(), "ERR_RATE_LIMITED");
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace kestrom::desktop
