/*
 * Tests the text and value forms of the scan records ScanItem, ScanReport, AppSummary,
 * ActiveSession, ScanPerf and InspectResult, along with the vocabulary helpers. to_compact_text
 * and to_pretty_text must keep each record's declaration order, with empty optionals written as
 * null. to_value must sort keys by bytes. keys_of reads the top-level keys back in document order,
 * so the tests compare key order without comparing whole texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/json_forms.hpp"
#include "records/scan_item.hpp"
#include "records/scan_report.hpp"

namespace kestrom {
namespace {

std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    // ordered_json keeps the document's key order. Text that does not parse throws, which fails
    // the calling test.
    const auto j = nlohmann::ordered_json::parse(text);
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Sets only the required fields, so every optional one stays empty. The negative lastModifiedEpoch
// checks that it is written as a signed number.
ScanItem sample_item() {
    ScanItem item;
    item.id = "git-wt::/home/u/wt";
    item.app = AppId::codex_chat_gpt;
    item.appLabel = std::string(app_label(item.app));
    item.category = ItemCategory::worktree;
    item.sessionState = SessionState::inactive_session;
    item.riskLevel = RiskLevel::history_old;
    item.impactCode = std::string(IMPACT_INACTIVE_WORKTREE);
    item.name = "wt";
    item.path = "/home/u/wt";
    item.sizeBytes = 4096;
    item.lastModifiedEpoch = -5;
    item.ageHours = 3.0;
    return item;
}

// All 29 ScanItem keys in declaration order. Empty optionals still appear, as null.
const std::vector<std::string> ITEM_KEYS = {"id",
                                            "app",
                                            "appLabel",
                                            "category",
                                            "sessionState",
                                            "riskLevel",
                                            "impactCode",
                                            "name",
                                            "path",
                                            "sizeBytes",
                                            "lastModifiedEpoch",
                                            "ageHours",
                                            "sessionId",
                                            "sessionNote",
                                            "parentRepo",
                                            "branch",
                                            "isDirty",
                                            "isMerged",
                                            "unpushedCommits",
                                            "githubRepo",
                                            "prNumber",
                                            "prState",
                                            "prTitle",
                                            "prUrl",
                                            "heavyArtifactsBytes",
                                            "isPinned",
                                            "isPermanentBranch",
                                            "safeToAutoSelect",
                                            "activeReason"};

TEST(ScanItemForms, CompactAndPrettyFollowDeclarationOrderAndWriteAbsentAsNull) {
    const ScanItem item = sample_item();
    const std::string compact = to_compact_text(item);
    EXPECT_EQ(keys_of(compact), ITEM_KEYS);
    EXPECT_EQ(keys_of(to_pretty_text(item)), ITEM_KEYS);
    // Each member must appear in the compact text exactly as written, with no blank after the
    // colon.
    for (const char* member :
         {R"("prNumber":null)", R"("prState":null)", R"("prTitle":null)", R"("prUrl":null)",
          R"("isDirty":null)", R"("ageHours":3.0)",
          R"("app":"codex_chat_gpt","appLabel":"Codex / ChatGPT")", R"("lastModifiedEpoch":-5)",
          R"("sessionState":"inactive_session")"}) {
        EXPECT_NE(compact.find(member), std::string::npos) << member;
    }
    // The first blank or newline in the compact text must be the one inside the label " / ", which
    // shows the compact form adds no blanks of its own.
    EXPECT_EQ(compact.find_first_of(" \n"), compact.find(" / "));  // the label's blanks only
    EXPECT_NE(to_pretty_text(item).find("\n  \"prState\": null,\n"), std::string::npos);
}

// to_value puts the same 29 keys in byte order. A NaN ageHours becomes null, and a false isDirty
// stays false rather than null, unlike the empty isMerged.
TEST(ScanItemForms, ValueFormSortsKeysAndKeepsFalseApartFromNull) {
    ScanItem item = sample_item();
    item.isDirty = false;
    item.ageHours = std::numeric_limits<double>::quiet_NaN();
    const nlohmann::json value = to_value(item);
    const std::string text = write_json_compact(value);
    std::vector<std::string> sorted = ITEM_KEYS;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys_of(text), sorted);
    EXPECT_EQ(value["isDirty"], false);
    EXPECT_TRUE(value["isMerged"].is_null());
    EXPECT_TRUE(value["ageHours"].is_null());
}

TEST(ScanItemVocabulary, LabelsStatesAndSafety) {
    EXPECT_EQ(app_label(AppId::git_workspace), "Git / Workspace");
    EXPECT_EQ(to_text(SessionState::protected_), "protected");
    // Four states count as reclaimable; active and protected_ do not.
    for (SessionState s : {SessionState::orphaned, SessionState::inactive_session,
                           SessionState::safe_cache, SessionState::needs_review}) {
        EXPECT_TRUE(is_reclaimable(s));
    }
    EXPECT_FALSE(is_reclaimable(SessionState::active));
    EXPECT_FALSE(is_reclaimable(SessionState::protected_));

    ScanItem item = sample_item();
    item.riskLevel = RiskLevel::safe_zero_loss;
    item.safeToAutoSelect = true;
    // safe_zero_loss together with safeToAutoSelect makes the item safe, but pinning it takes that
    // away.
    EXPECT_TRUE(is_safe_item(item));
    item.isPinned = true;
    EXPECT_FALSE(is_safe_item(item));
}

// A default report, apart from its time, writes every list empty, every total 0, ghAvailable false
// and ghUser null, all in a fixed order.
TEST(ScanReportForms, EmptyReportWritesEmptyListsZeroTotalsAndNullUser) {
    ScanReport report;
    report.scannedAtEpoch = 1700000000;
    const std::string compact = to_compact_text(report);
    EXPECT_EQ(compact,
              R"({"scannedAtEpoch":1700000000,"durationMs":0,"apps":[],"activeSessions":[],)"
              R"("items":[],"totalReclaimableBytes":0,"safeReclaimableBytes":0,)"
              R"("dietReclaimableBytes":0,"workspaceRoots":[],"ghAvailable":false,"ghUser":null})");
    EXPECT_NE(to_pretty_text(report).find("\n  \"items\": [],\n"), std::string::npos);
}

TEST(ScanReportForms, NestedRecordsKeepTheirOrderInsideTheReport) {
    ScanReport report;
    report.items.push_back(sample_item());
    report.activeSessions.push_back(ActiveSession{AppId::claude, "Claude", "s1", std::nullopt,
                                                  std::nullopt, std::nullopt, "unknown", false});
    report.apps.push_back(AppSummary{AppId::hermes, "Hermes", {"/h"}, true, 0, 1, 2});
    // A nested item's first key is still "id". An ActiveSession keeps its own declaration order
    // inside the pretty report, with its empty pid, cwd and name as null.
    const auto j = nlohmann::ordered_json::parse(to_pretty_text(report));
    EXPECT_EQ(j["items"][0].begin().key(), "id");
    EXPECT_EQ(j["activeSessions"][0].dump(),
              R"({"app":"claude","appLabel":"Claude","sessionId":"s1","pid":null,"cwd":null,)"
              R"("name":null,"status":"unknown","isRunning":false})");
    // The value form of an AppSummary sorts its keys.
    EXPECT_EQ(write_json_compact(to_value(report.apps[0])),
              R"({"activeSessionsCount":0,"app":"hermes","detectedPaths":["/h"],"label":"Hermes",)"
              R"("processRunning":true,"reclaimableBytes":2,"totalItems":1})");
}

// All 18 fields are written as plain integers, even the ones left at zero, in declaration order.
TEST(ScanReportForms, PerfListsEighteenPlainIntegersInOrder) {
    ScanPerf perf;
    perf.totalMs = 12;
    perf.discoveredRepos = 3;
    const std::string text = to_pretty_text(perf);
    EXPECT_EQ(keys_of(text),
              (std::vector<std::string>{
                  "totalMs", "processCaptureMs", "ghDetectMs", "claudeMs", "antigravityMs",
                  "cursorMs", "codexMs", "hermesMs", "workspaceDiscoveryMs", "workspaceWorktreesMs",
                  "calcDirSizeMs", "calcDirSizeCalls", "calcWtSizeMs", "calcWtSizeCalls", "ghPrMs",
                  "ghPrCalls", "totalItems", "discoveredRepos"}));
    EXPECT_TRUE(text.starts_with("{\n  \"totalMs\": 12,\n"));
    EXPECT_TRUE(text.ends_with("\n  \"discoveredRepos\": 3\n}"));
}

TEST(ScanReportForms, InspectionOfEmptyFolder) {
    // The aggregate order is path, totalFiles, totalDirs, topEntries. An empty entry list is
    // written as [].
    InspectResult r{"/tmp/e", 0, 0, {}};
    EXPECT_EQ(to_compact_text(r),
              R"({"path":"/tmp/e","totalFiles":0,"totalDirs":0,"topEntries":[]})");
    r.topEntries.push_back(InspectEntry{"b", "/tmp/e/b", 5, true});
    // The value form also sorts the keys of each nested entry.
    EXPECT_EQ(write_json_compact(to_value(r)),
              R"({"path":"/tmp/e","topEntries":[{"isDir":true,"name":"b","path":"/tmp/e/b",)"
              R"("sizeBytes":5}],"totalDirs":0,"totalFiles":0})");
}

}  // namespace
}  // namespace kestrom
