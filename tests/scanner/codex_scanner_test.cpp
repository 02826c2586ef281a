/*
 * Tests the Codex scanner on a temporary home: worktree discovery under ~/.codex/worktrees, the
 * active flag from running state and folder age, the Codex cache and archive targets, and ChatGPT
 * desktop roots. Each scan receives the home, a list of ChatGPT roots, a snapshot from
 * codex_running and the current time.
 */
#include "scanner/codex_scanner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

using testing::set_mtime;

// Only codexRunning is set; every other snapshot field keeps its default.
ProcessSnapshot codex_running(bool running) {
    ProcessSnapshot snapshot;
    snapshot.codexRunning = running;
    return snapshot;
}

TEST(CodexScanner, OnlySecondLevelWorktreeFoldersAreCandidates) {
    TempHome th;
    // Only folders two levels down, worktrees/<session>/<repo>, become candidates. Files at either
    // level are skipped. The session folder name becomes sessionId and the suffix in the name. The
    // gitdir line yields parent repo /work/proj, the part before "/.git".
    th.write(".codex/worktrees/a1b2/myrepo/.git", "gitdir: /work/proj/.git/worktrees/myrepo\n");
    th.mkdir(".codex/worktrees/a1b2/myrepo/src");
    th.mkdir(".codex/worktrees/a1b2/nogit");
    th.write(".codex/worktrees/a1b2/file", "x");
    th.write(".codex/worktrees/loose", "x");

    const auto r = scan_codex(th.home(), {}, codex_running(false), std::time(nullptr));

    ASSERT_EQ(r.detectedPaths.size(), 1u);
    EXPECT_EQ(r.detectedPaths[0].first, AppId::codex_chat_gpt);
    EXPECT_EQ(r.detectedPaths[0].second, th.path(".codex").string());
    // Two candidates, myrepo and nogit.
    ASSERT_EQ(r.worktreeCandidates.size(), 2u);
    for (const auto& c : r.worktreeCandidates) {
        EXPECT_EQ(c.id, "codex-wt::" + c.path);
        EXPECT_EQ(c.note, "Worktree isolada criada pelo Codex");
        EXPECT_EQ(c.sessionId, std::optional<std::string>("a1b2"));
        EXPECT_FALSE(c.agentActive);
        EXPECT_FALSE(c.orphaned);
        EXPECT_EQ(c.app, AppId::codex_chat_gpt);
        if (c.name == "myrepo (a1b2)") {
            EXPECT_EQ(c.path, th.path(".codex/worktrees/a1b2/myrepo").string());
            EXPECT_EQ(c.parentRepo, std::optional<std::string>("/work/proj"));
        } else {
            // A second-level folder needs no ".git" entry to be a candidate.
            EXPECT_EQ(c.name, "nogit (a1b2)");
            EXPECT_FALSE(c.parentRepo.has_value());
        }
    }
    // Only the ".git" file contributes a repository.
    EXPECT_EQ(r.repos.size(), 1u);
    EXPECT_EQ(r.repos.count(fs::path("/work/proj")), 1u);
    EXPECT_TRUE(r.items.empty());
    EXPECT_TRUE(r.activeSessions.empty());
}

TEST(CodexScanner, WorktreeIsActiveWhileCodexRunsAndChangedUnderTwoHours) {
    struct Case {
        bool running;
        int64_t ageSecs;
        bool active;
    };
    // A worktree is active only while Codex runs and it changed less than two hours ago. At 119
    // minutes it is active; at exactly 7200 seconds it is not; without Codex running it never is.
    const Case cases[] = {{true, 119 * 60, true}, {true, 2 * 3600, false}, {false, 60, false}};
    for (const auto& c : cases) {
        TempHome th;
        const auto wt = th.mkdir(".codex/worktrees/a1b2/myrepo");
        const int64_t now = std::time(nullptr);
        set_mtime(wt, now - c.ageSecs);

        const auto r = scan_codex(th.home(), {}, codex_running(c.running), now);

        ASSERT_EQ(r.worktreeCandidates.size(), 1u);
        const auto& cand = r.worktreeCandidates[0];
        EXPECT_EQ(cand.agentActive, c.active) << c.running << " " << c.ageSecs;
        EXPECT_EQ(cand.activeReason,
                  c.active ? std::optional<std::string>("Codex / ChatGPT em execução recente")
                           : std::nullopt);
    }
}

TEST(CodexScanner, CodexTargetsAlwaysListedArchiveOnlyWhenPresent) {
    TempHome th;
    th.mkdir(".codex");
    auto r = scan_codex(th.home(), {}, codex_running(true), std::time(nullptr));
    // With ~/.codex present, the cache and temp targets are listed even if those folders do not
    // exist.
    ASSERT_EQ(r.cacheTargets.size(), 2u);
    EXPECT_EQ(r.cacheTargets[0].name, "Codex Cache");
    EXPECT_EQ(r.cacheTargets[0].path, th.path(".codex/cache"));
    EXPECT_EQ(r.cacheTargets[0].description, "Cache local do Codex");
    EXPECT_EQ(r.cacheTargets[1].name, "Codex Temp (.tmp)");
    EXPECT_EQ(r.cacheTargets[1].path, th.path(".codex/.tmp"));
    EXPECT_EQ(r.cacheTargets[1].description, "Arquivos temporários do Codex");
    for (const auto& t : r.cacheTargets) {
        EXPECT_EQ(t.kind, "cache_regenerable");
        EXPECT_TRUE(t.safeDefault);
        EXPECT_FALSE(t.lockFlag);  // the Codex caches are never locked, even while it runs
        EXPECT_EQ(t.category, ItemCategory::cache);
        EXPECT_EQ(t.sessionState, SessionState::safe_cache);
        EXPECT_EQ(t.app, AppId::codex_chat_gpt);
    }

    // A file counts as the archive too.
    th.write(".codex/archived_sessions", "x");
    // The archive adds a third target. Its minimum age is 720 hours (30 days), it needs review and
    // it is not selected by default.
    r = scan_codex(th.home(), {}, codex_running(false), std::time(nullptr));
    ASSERT_EQ(r.cacheTargets.size(), 3u);
    const auto& a = r.cacheTargets[2];
    EXPECT_EQ(a.name, "Codex Archived Sessions");
    EXPECT_EQ(a.path, th.path(".codex/archived_sessions"));
    EXPECT_EQ(a.idPrefix, "cache");
    EXPECT_EQ(a.kind, "archived_history");
    EXPECT_EQ(a.description,
              "Histórico compactado de sessões (.jsonl.zst) — revisar antes de apagar");
    EXPECT_EQ(a.minAgeHours, std::optional<double>(720.0));
    EXPECT_FALSE(a.safeDefault);
    EXPECT_FALSE(a.lockFlag);
    EXPECT_EQ(a.riskLevel, RiskLevel::history_old);
    EXPECT_EQ(a.category, ItemCategory::archived_history);
    EXPECT_EQ(a.sessionState, SessionState::needs_review);
}

TEST(CodexScanner, WithoutCodexFolderOnlyExistingChatGptRootsAreReported) {
    TempHome th;
    const auto config = th.mkdir(".config/ChatGPT");
    // The data root is skipped, so detectedPaths and targets come from the config and cache roots
    // only.
    const auto data = th.path(".local/share/ChatGPT");  // missing
    const auto cache = th.mkdir(".cache/ChatGPT");
    for (bool running : {false, true}) {
        const auto r = scan_codex(th.home(), {config, data, cache}, codex_running(running),
                                  std::time(nullptr));
        EXPECT_TRUE(r.worktreeCandidates.empty());
        ASSERT_EQ(r.detectedPaths.size(), 2u);
        EXPECT_EQ(r.detectedPaths[0].second, config.string());
        EXPECT_EQ(r.detectedPaths[1].second, cache.string());
        // Each existing root gives four targets in the order of subs. Indices 0–3 belong to config
        // and 4–7 to cache, and lockFlag follows the running flag.
        ASSERT_EQ(r.cacheTargets.size(), 8u);
        const char* subs[] = {"Cache", "Code Cache", "GPUCache", "logs"};
        for (size_t i = 0; i < 8; ++i) {
            const auto& t = r.cacheTargets[i];
            EXPECT_EQ(t.name, std::string("ChatGPT ") + subs[i % 4]);
            EXPECT_EQ(t.path, (i < 4 ? config : cache) / subs[i % 4]);
            EXPECT_EQ(t.description, "Cache/logs do ChatGPT Desktop");
            EXPECT_EQ(t.lockFlag, running);
            EXPECT_TRUE(t.safeDefault);
            EXPECT_EQ(t.riskLevel, RiskLevel::safe_zero_loss);
        }
    }
}

}  // namespace
}  // namespace kestrom
