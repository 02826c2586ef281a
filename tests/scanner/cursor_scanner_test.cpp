/*
 * Tests the Cursor scanner on a temporary home: cleanup remnants under ~/.cursor/projects,
 * worktree checkouts under ~/.cursor/worktrees, AgentStore folders under given store roots, and
 * desktop config roots. cursor_running builds a snapshot with only the Cursor flag set.
 * scan_cursor takes the home, config roots, store roots, that snapshot, a stale threshold in hours
 * and the current time.
 */
#include "scanner/cursor_scanner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

using testing::set_mtime;

ProcessSnapshot cursor_running(bool running) {
    ProcessSnapshot snapshot;
    snapshot.cursorRunning = running;
    return snapshot;
}

// Returns the first candidate with that exact name, or null.
const WorktreeCandidate* candidate_named(const AgentScanResult& r, const std::string& name) {
    for (const auto& c : r.worktreeCandidates) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

TEST(CursorScanner, FindsCleanupRemnantsAndIgnoresOtherProjectEntries) {
    TempHome th;
    // Only folders whose name starts with ".agent-data-cleanup-" become targets. A file with that
    // prefix and ordinary project folders are ignored. Remnants are marked orphaned and have no
    // minimum age.
    const auto remnant = th.mkdir(".cursor/projects/.agent-data-cleanup-123");
    th.mkdir(".cursor/projects/my-app");
    th.write(".cursor/projects/.agent-data-cleanup-x", "file, not a folder");

    const auto r = scan_cursor(th.home(), {}, {}, cursor_running(false), 24.0, std::time(nullptr));

    ASSERT_EQ(r.detectedPaths.size(), 1u);
    EXPECT_EQ(r.detectedPaths[0].first, AppId::cursor);
    EXPECT_EQ(r.detectedPaths[0].second, th.path(".cursor").string());
    ASSERT_EQ(r.cacheTargets.size(), 1u);
    const auto& t = r.cacheTargets[0];
    EXPECT_EQ(t.name, "Cursor Cleanup Remnant (.agent-data-cleanup-123)");
    EXPECT_EQ(t.path, remnant);
    EXPECT_EQ(t.idPrefix, "cache");
    EXPECT_EQ(t.kind, "cache_regenerable");
    EXPECT_EQ(t.description, "Sobras antigas de limpeza de dados de agente do Cursor");
    EXPECT_FALSE(t.minAgeHours.has_value());
    EXPECT_TRUE(t.safeDefault);
    EXPECT_FALSE(t.lockFlag);
    EXPECT_EQ(t.riskLevel, RiskLevel::safe_zero_loss);
    EXPECT_EQ(t.category, ItemCategory::cache);
    EXPECT_EQ(t.app, AppId::cursor);
    EXPECT_EQ(t.sessionState, SessionState::orphaned);
    EXPECT_TRUE(r.items.empty());
    EXPECT_TRUE(r.activeSessions.empty());
}

TEST(CursorScanner, WorktreeEntryIsCheckoutItselfOrItsGitChildren) {
    TempHome th;
    // a has its own ".git", so a is the checkout. b has none, so each child holding ".git" (x and
    // y) is a checkout and b/plain is skipped. c has no ".git" child, so c itself is listed. Loose
    // files are ignored.
    th.write(".cursor/worktrees/a/.git", "gitdir: /work/proj/.git/worktrees/a\n");
    th.mkdir(".cursor/worktrees/b/x/.git");
    th.mkdir(".cursor/worktrees/b/y/.git");
    th.mkdir(".cursor/worktrees/b/plain");
    th.mkdir(".cursor/worktrees/c/sub");
    th.write(".cursor/worktrees/notafolder", "x");

    const auto r = scan_cursor(th.home(), {}, {}, cursor_running(false), 24.0, std::time(nullptr));

    std::vector<std::string> names;
    for (const auto& c : r.worktreeCandidates) names.push_back(c.name);
    // Sorted because candidate order is not asserted.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "x", "y"}));

    const auto* a = candidate_named(r, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, "cursor-wt::" + th.path(".cursor/worktrees/a").string());
    EXPECT_EQ(a->path, th.path(".cursor/worktrees/a").string());
    EXPECT_EQ(a->note, "Cursor worktree checkout");
    EXPECT_EQ(a->parentRepo, std::optional<std::string>("/work/proj"));
    // Unlike Codex candidates, Cursor candidates carry no session id.
    EXPECT_FALSE(a->sessionId.has_value());
    EXPECT_FALSE(a->agentActive);
    EXPECT_FALSE(a->orphaned);
    EXPECT_EQ(a->app, AppId::cursor);
    EXPECT_EQ(r.repos.size(), 1u);
    EXPECT_EQ(r.repos.count(fs::path("/work/proj")), 1u);

    // A ".git" folder is no linked checkout: no repository is learnt from it.
    const auto* x = candidate_named(r, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->path, th.path(".cursor/worktrees/b/x").string());
    EXPECT_FALSE(x->parentRepo.has_value());
    EXPECT_EQ(candidate_named(r, "c")->path, th.path(".cursor/worktrees/c").string());
}

TEST(CursorScanner, WorktreeIsAgentActiveOnlyWhileCursorRunsAndRecent) {
    struct Case {
        bool running;
        int64_t ageSecs;
        bool active;
    };
    // Active only while Cursor runs and the worktree is recent. One hour qualifies; exactly two
    // hours does not.
    const Case cases[] = {{true, 3600, true}, {false, 3600, false}, {true, 7200, false}};
    for (const auto& c : cases) {
        TempHome th;
        // mkdir returns the ".git" path, and its parent is the worktree. The time is set after the
        // ".git" folder is created, because creating a child changes the parent's modification
        // time.
        const auto wt = th.mkdir(".cursor/worktrees/a/.git").parent_path();
        const int64_t now = std::time(nullptr);
        set_mtime(wt, now - c.ageSecs);

        const auto r = scan_cursor(th.home(), {}, {}, cursor_running(c.running), 24.0, now);

        ASSERT_EQ(r.worktreeCandidates.size(), 1u);
        const auto& cand = r.worktreeCandidates[0];
        EXPECT_EQ(cand.agentActive, c.active) << c.running << " " << c.ageSecs;
        EXPECT_EQ(cand.activeReason,
                  c.active ? std::optional<std::string>("Cursor running with recent worktree")
                           : std::nullopt);
    }
}

TEST(CursorScanner, AgentStoresNeedFourKilobytesAndSkipHiddenFolders) {
    TempHome th;
    const auto root = th.mkdir("stores");
    // Each non-hidden folder directly under a store root becomes an item once its size reaches
    // 4096 bytes. 4095 falls short, and hidden .tmp is skipped despite 8000 bytes. Loose files are
    // ignored, and a missing root adds no detected path.
    th.write("stores/workspace-store-7/data", std::string(4096, 'x'));
    th.write("stores/small/data", std::string(4095, 'x'));
    th.write("stores/.tmp/data", std::string(8000, 'x'));
    th.write("stores/loose-file", std::string(8000, 'x'));
    const auto missingRoot = th.path("nostores");

    const auto r = scan_cursor(th.home(), {}, {missingRoot, root}, cursor_running(false), 24.0,
                               std::time(nullptr));

    ASSERT_EQ(r.detectedPaths.size(), 1u);
    EXPECT_EQ(r.detectedPaths[0].second, root.string());
    ASSERT_EQ(r.items.size(), 1u);
    const auto& item = r.items[0];
    const auto store = th.path("stores/workspace-store-7");
    EXPECT_EQ(item.id, "cursor-store::" + store.string());
    // The name keeps the first twelve characters of "workspace-store-7".
    EXPECT_EQ(item.name, "Cursor AgentStore workspace-st");
    EXPECT_EQ(item.path, store.string());
    EXPECT_EQ(item.sizeBytes, 4096u);
    EXPECT_EQ(item.sessionId, std::optional<std::string>("workspace-store-7"));
    EXPECT_EQ(item.sessionNote, "Store de agente local do Cursor");
    EXPECT_EQ(item.app, AppId::cursor);
    EXPECT_EQ(item.appLabel, "Cursor");
    EXPECT_EQ(item.category, ItemCategory::session_data);
    EXPECT_FALSE(item.parentRepo.has_value());
    EXPECT_FALSE(item.isDirty.has_value());
    EXPECT_FALSE(item.isMerged.has_value());
}

TEST(CursorScanner, StoreClassificationFollowsRunningFlagAgeAndStaleThreshold) {
    struct Case {
        bool running;
        int64_t ageSecs;
        double staleHours;
        const char* impact;
        bool autoSelect;
    };
    // Running alone does not make a store active: at three hours it is inactive even while Cursor
    // runs. A store is auto-selected once its age reaches the threshold. Three hours against 3.0
    // counts; against 4.0 it does not.
    const Case cases[] = {
        {true, 30 * 60, 24.0, "active_session", false},
        {false, 30 * 60, 24.0, "inactive_session", false},
        {true, 3 * 3600, 2.0, "inactive_session", true},
        {false, 3 * 3600, 3.0, "inactive_session", true},  // exactly the threshold is stale
        {false, 3 * 3600, 4.0, "inactive_session", false},
    };
    for (const auto& c : cases) {
        TempHome th;
        th.write("stores/s1/data", std::string(5000, 'x'));
        const int64_t now = std::time(nullptr);
        // Set after writing data, because writing into the folder changes its modification time.
        set_mtime(th.path("stores/s1"), now - c.ageSecs);

        const auto r = scan_cursor(th.home(), {}, {th.path("stores")}, cursor_running(c.running),
                                   c.staleHours, now);

        ASSERT_EQ(r.items.size(), 1u);
        const auto& item = r.items[0];
        SCOPED_TRACE(std::to_string(c.running) + " " + std::to_string(c.ageSecs));
        EXPECT_EQ(item.impactCode, c.impact);
        EXPECT_EQ(item.safeToAutoSelect, c.autoSelect);
        EXPECT_EQ(item.lastModifiedEpoch, now - c.ageSecs);
        // Example: 10800 seconds gives 3.0 hours.
        EXPECT_DOUBLE_EQ(item.ageHours, c.ageSecs / 3600.0);
        if (std::string(c.impact) == "active_session") {
            EXPECT_EQ(item.sessionState, SessionState::active);
            EXPECT_EQ(item.riskLevel, RiskLevel::protected_active);
            EXPECT_EQ(item.activeReason, std::optional<std::string>("Cursor em execução"));
        } else {
            EXPECT_EQ(item.sessionState, SessionState::inactive_session);
            EXPECT_EQ(item.riskLevel, RiskLevel::history_old);
            EXPECT_FALSE(item.activeReason.has_value());
        }
    }
}

TEST(CursorScanner, DesktopRootsGiveEightTargetsEachEvenWithoutCursorFolder) {
    TempHome th;
    const auto config = th.mkdir(".config/Cursor");
    for (bool running : {false, true}) {
        // The two configuration roots name one folder: it is reported twice.
        const auto r = scan_cursor(th.home(), {config, config, th.path("missing")}, {},
                                   cursor_running(running), 24.0, std::time(nullptr));

        EXPECT_TRUE(r.worktreeCandidates.empty());
        EXPECT_TRUE(r.items.empty());
        ASSERT_EQ(r.detectedPaths.size(), 2u);
        EXPECT_EQ(r.detectedPaths[0].second, config.string());
        EXPECT_EQ(r.detectedPaths[1].second, config.string());
        ASSERT_EQ(r.cacheTargets.size(), 16u);
        const char* subs[] = {
            "Cache",           "Code Cache",           "GPUCache", "DawnGraphiteCache",
            "DawnWebGPUCache", "CachedExtensionVSIXs", "Crashpad", "logs"};
        for (size_t i = 0; i < 16; ++i) {
            const auto& t = r.cacheTargets[i];
            EXPECT_EQ(t.name, std::string("Cursor ") + subs[i % 8]);
            EXPECT_EQ(t.path, config / subs[i % 8]);
            EXPECT_EQ(t.description, "Cache/logs regeneráveis do Cursor");
            EXPECT_EQ(t.lockFlag, running);
            EXPECT_TRUE(t.safeDefault);
            EXPECT_EQ(t.sessionState, SessionState::safe_cache);
            EXPECT_EQ(t.app, AppId::cursor);
        }
    }
}

}  // namespace
}  // namespace kestrom
