/*
 * Checks how a scan report becomes the summary JSON in its two forms, command_line and mcp, and
 * how a single item becomes a preview. small_report builds one fixed report, and the command-line
 * test spells out that report's full expected output. The MCP test builds both forms from one
 * report, then strips the members only the command-line form has and compares what is left. That
 * way both shapes are pinned. The remaining tests vary the item count and the age values to fix
 * the preview cap and the rounding of ageHours.
 */
#include "agent_bridge/summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kestrom {
namespace {

using nlohmann::json;

// Builds a cache item with fixed risk, impact, name, path and a one-hour age, so each test only
// sets the fields it varies; appLabel follows app_label(app).
ScanItem make_item(std::string id, AppId app, SessionState state, std::uint64_t size) {
    ScanItem item;
    item.id = std::move(id);
    item.app = app;
    item.appLabel = std::string(app_label(app));
    item.category = ItemCategory::cache;
    item.sessionState = state;
    item.riskLevel = RiskLevel::safe_zero_loss;
    item.impactCode = "cache_regenerable";
    item.name = "n";
    item.path = "/p";
    item.sizeBytes = size;
    item.ageHours = 1.0;
    return item;
}

// Two sources; the Claude source holds only active data, so nothing of it is reclaimable.
ScanReport small_report() {
    ScanReport report;
    report.scannedAtEpoch = 1700000000;
    report.durationMs = 42;
    // The totals are set by hand and are expected to pass through unchanged. They are not
    // recomputed from the items: the total here is 300, while the three items add up to 5300.
    report.totalReclaimableBytes = 300;
    report.safeReclaimableBytes = 200;
    report.dietReclaimableBytes = 7;
    report.ghAvailable = false;

    AppSummary claude{AppId::claude, "Claude", {"/h/.claude"}, true, 1, 1, 0};
    AppSummary codex{AppId::codex_chat_gpt, "Codex / ChatGPT", {"/h/.codex"}, false, 0, 2, 300};
    report.apps = {claude, codex};

    // Only the running session counts toward the top-level activeSessionsCount, which is expected
    // as 1 although both sessions are listed.
    ActiveSession running{AppId::claude, "Claude", "s1", 12u, "/w", "task", "busy", true};
    // A missing pid, cwd or name is written as JSON null, not left out as a key.
    ActiveSession ended{AppId::claude, "Claude",     "s2",      std::nullopt,
                        std::nullopt,  std::nullopt, "unknown", false};
    report.activeSessions = {running, ended};

    ScanItem worktree =
        make_item("codex-wt::/w/a", AppId::codex_chat_gpt, SessionState::inactive_session, 200);
    worktree.category = ItemCategory::worktree;
    worktree.riskLevel = RiskLevel::history_old;
    worktree.impactCode = "inactive_worktree";
    worktree.name = "a";
    worktree.path = "/w/a";
    worktree.heavyArtifactsBytes = 7;
    worktree.branch = "main";
    worktree.prNumber = 9;
    worktree.prState = "OPEN";
    // 12.25 hours is expected as 12.3 in the preview: an exact half rounded up.
    worktree.ageHours = 12.25;
    ScanItem cache =
        make_item("codex-cache::/c", AppId::codex_chat_gpt, SessionState::safe_cache, 100);
    cache.safeToAutoSelect = true;
    // The largest item comes last in report.items and stays last in topItems, so previews keep
    // report order rather than sorting by size.
    ScanItem live = make_item("claude-sess::/s", AppId::claude, SessionState::active, 5000);
    report.items = {worktree, cache, live};
    return report;
}

TEST(Summary, CommandLineFormCarriesAliasesSourceTotalsAndTruncation) {
    json expected = json::parse(R"({
      "activeSessions": [
        {"app": "claude", "appLabel": "Claude", "cwd": "/w", "isRunning": true, "name": "task",
         "pid": 12, "sessionId": "s1", "status": "busy"},
        {"app": "claude", "appLabel": "Claude", "cwd": null, "isRunning": false, "name": null,
         "pid": null, "sessionId": "s2", "status": "unknown"}
      ],
      "activeSessionsCount": 1,
      "apps": [
        {"activeSessionsCount": 1, "app": "claude", "appLabel": "Claude",
         "detectedPaths": ["/h/.claude"], "label": "Claude", "processRunning": true,
         "reclaimableBytes": 0, "totalItems": 1, "totalSizeBytes": 5000},
        {"activeSessionsCount": 0, "app": "codex_chat_gpt", "appLabel": "Codex / ChatGPT",
         "detectedPaths": ["/h/.codex"], "label": "Codex / ChatGPT", "processRunning": false,
         "reclaimableBytes": 300, "totalItems": 2, "totalSizeBytes": 300}
      ],
      "dietReclaimableBytes": 7,
      "durationMs": 42,
      "ghAvailable": false,
      "ghHint": "GitHub CLI (gh) not authenticated — PR merge status cannot be checked automatically; run 'gh auth login'.",
      "ghUser": null,
      "safeReclaimableBytes": 200,
      "scannedAtEpoch": 1700000000,
      "topItems": [
        {"ageHours": 12.3, "app": "Codex / ChatGPT", "appLabel": "Codex / ChatGPT",
         "branch": "main", "category": "worktree", "heavyArtifactsBytes": 7,
         "id": "codex-wt::/w/a", "impactCode": "inactive_worktree", "isDirty": null, "name": "a",
         "path": "/w/a", "prNumber": 9, "prState": "OPEN", "riskLevel": "history_old",
         "safeToAutoSelect": false, "sessionState": "inactive_session", "sizeBytes": 200},
        {"ageHours": 1.0, "app": "Codex / ChatGPT", "appLabel": "Codex / ChatGPT",
         "branch": null, "category": "cache", "heavyArtifactsBytes": 0,
         "id": "codex-cache::/c", "impactCode": "cache_regenerable", "isDirty": null, "name": "n",
         "path": "/p", "prNumber": null, "prState": null, "riskLevel": "safe_zero_loss",
         "safeToAutoSelect": true, "sessionState": "safe_cache", "sizeBytes": 100},
        {"ageHours": 1.0, "app": "Claude", "appLabel": "Claude",
         "branch": null, "category": "cache", "heavyArtifactsBytes": 0,
         "id": "claude-sess::/s", "impactCode": "cache_regenerable", "isDirty": null, "name": "n",
         "path": "/p", "prNumber": null, "prState": null, "riskLevel": "safe_zero_loss",
         "safeToAutoSelect": false, "sessionState": "active", "sizeBytes": 5000}
      ],
      "topItemsCount": 3,
      "topItemsTruncated": false,
      "totalItemsCount": 3,
      "totalReclaimableBytes": 300,
      "totalSavedBytes": 123456,
      "truncated": false
    })");
    // The second argument comes out as totalSavedBytes, and ghHint is present because ghAvailable
    // is false. Each app's totalSizeBytes equals its items summed: 5000 for Claude, 200 + 100 for
    // Codex. label and appLabel carry the same text.
    EXPECT_EQ(build_summary_value(small_report(), 123456, SummaryForm::command_line), expected);
}

TEST(Summary, McpFormUsesRecordValuesAndLeavesOutCommandLineMembers) {
    ScanReport report = small_report();
    report.ghAvailable = true;
    report.ghUser = "octo";
    // Both forms are built from the same report with gh marked available, so any difference comes
    // from the form alone.
    json mcp = build_summary_value(report, 0, SummaryForm::mcp);
    json cli = build_summary_value(report, 0, SummaryForm::command_line);

    EXPECT_EQ(mcp["ghHint"], nullptr);
    EXPECT_EQ(mcp["ghUser"], "octo");
    // In the MCP form each app is exactly to_value of its record, while the command-line form adds
    // aliases; that is why apps are set aside before the final comparison.
    EXPECT_EQ(mcp["apps"], json::array({to_value(report.apps[0]), to_value(report.apps[1])}));
    EXPECT_EQ(mcp["apps"][1]["app"], "codex_chat_gpt");
    EXPECT_FALSE(mcp["topItems"][0].contains("appLabel"));
    // Previews name the app by its label in both forms; only the command-line form repeats it as
    // appLabel.
    EXPECT_EQ(mcp["topItems"][0]["app"], "Codex / ChatGPT");

    // Apart from those members the two forms agree.
    for (const char* key : {"topItemsCount", "topItemsTruncated", "truncated"}) {
        EXPECT_FALSE(mcp.contains(key)) << key;
        // Erasing these from the command-line output, together with apps and the preview appLabel
        // below, must leave the two forms equal.
        cli.erase(key);
    }
    cli.erase("apps");
    mcp.erase("apps");
    for (json& preview : cli["topItems"]) preview.erase("appLabel");
    for (json& preview : mcp["topItems"]) preview.erase("appLabel");
    EXPECT_EQ(mcp, cli);
}

TEST(Summary, PreviewsAtMostTwentyItemsAndSaysWhenItCut) {
    struct Case {
        size_t items;
        size_t previews;
        bool truncated;
    };
    // The cases straddle the cap of 20: none; exactly 20, which is not cut; and 25, which is cut
    // to 20 with both truncation flags true.
    for (Case c : {Case{0, 0, false}, Case{20, 20, false}, Case{25, 20, true}}) {
        SCOPED_TRACE(c.items);
        ScanReport report;
        for (size_t i = 0; i < c.items; ++i) {
            report.items.push_back(
                make_item("x::" + std::to_string(i), AppId::hermes, SessionState::safe_cache, 1));
        }
        json s = build_summary_value(report, 0, SummaryForm::command_line);
        ASSERT_EQ(s["topItems"].size(), c.previews);
        if (c.previews > 0) {
            // For 25 items the last preview is item 19, so the previews are the first items in
            // report order.
            EXPECT_EQ(s["topItems"].back()["id"], report.items[c.previews - 1].id);
        }
        EXPECT_EQ(s["topItemsCount"], c.previews);
        // totalItemsCount counts every item, not only the previews.
        EXPECT_EQ(s["totalItemsCount"], c.items);
        EXPECT_EQ(s["topItemsTruncated"], c.truncated);
        EXPECT_EQ(s["truncated"], c.truncated);
    }
}

TEST(Summary, PreviewAgeKeepsOneDecimalWithHalvesAwayFromZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double hours;
        json written;
    };
    // 12.25 becomes 12.3, where rounding half to even would give 12.2. 0.04 and 0.05 sit on either
    // side of the half-tenth. NaN, infinity and the finite 1e308 are all written as null.
    for (Case c : {Case{12.25, 12.3}, Case{0.04, 0.0}, Case{0.05, 0.1}, Case{7.0, 7.0},
                   Case{nan, nullptr}, Case{inf, nullptr}, Case{1e308, nullptr}}) {
        SCOPED_TRACE(c.hours);
        ScanItem item = make_item("x::y", AppId::cursor, SessionState::orphaned, 1);
        item.ageHours = c.hours;
        // item_preview_value is called directly in MCP form, so ageHours is checked apart from any
        // report.
        EXPECT_EQ(item_preview_value(item, SummaryForm::mcp)["ageHours"], c.written);
    }
}

}  // namespace
}  // namespace kestrom
