/*
 * Exercises the Antigravity scanner against a fake home built with TempHome. Each test lays out
 * conversations, worktrees and brain folders under the ".gemini/antigravity/" root and backdates
 * them with set_mtime. It then calls scan_antigravity with a ProcessSnapshot, a 24-hour threshold
 * and a scan time, and checks the detected paths, worktree candidates, brain items, active
 * sessions and cache targets that come back. describe_brain is also tested on its own, for how it
 * titles a brain folder. Times are set only after every write, because writing a file into a
 * folder refreshes that folder's own time.
 */
#include "scanner/antigravity_scanner.hpp"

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

// One week is 604800 seconds, far past the 24-hour threshold passed to the scanner, so anything
// set to it reads as old.
constexpr int64_t WEEK = 7 * 24 * 3600;
// Every path a test writes is built from this root relative to the fake home, and the scanner
// reports the root itself as the detected path.
const std::string R = ".gemini/antigravity/";

using testing::set_mtime;

// Only antigravityRunning is set; every other field of the snapshot keeps its default.
ProcessSnapshot agy_running(bool running) {
    ProcessSnapshot snapshot;
    snapshot.antigravityRunning = running;
    return snapshot;
}

// The worktree under a saved conversation id gets that id as sessionId, a parent repo taken from
// its .git "gitdir:" line, and is not orphaned. The worktree under an id with no conversation file
// is orphaned and has no repo. "loose" is a plain file, so it yields no candidate.
TEST(AntigravityScanner, WorktreeCheckoutsCarryConversationStateAndRepository) {
    TempHome th;
    const std::string saved = "conv12345678abc";
    th.write(R + "conversations/" + saved + ".pb", "x");
    th.write(R + "worktrees/" + saved + "/wt1/.git", "gitdir: /r/.git/worktrees/wt1\n");
    th.write(R + "worktrees/" + saved + "/loose", "not a checkout");
    // A bare directory with no .git still becomes a candidate, which gives the second of the two
    // expected entries.
    th.mkdir(R + "worktrees/lost0001xyz/wtx");

    const auto r = scan_antigravity(th.home(), {}, agy_running(false), 24.0, std::time(nullptr));

    ASSERT_EQ(r.detectedPaths.size(), 1u);
    EXPECT_EQ(r.detectedPaths[0].first, AppId::antigravity);
    EXPECT_EQ(r.detectedPaths[0].second, th.path(".gemini/antigravity").string());
    // Notes use the first eight characters of the id: "conv12345678abc" gives "conv1234" and
    // "lost0001xyz" gives "lost0001".
    ASSERT_EQ(r.worktreeCandidates.size(), 2u);
    for (const auto& c : r.worktreeCandidates) {
        EXPECT_EQ(c.app, AppId::antigravity);
        EXPECT_FALSE(c.agentActive);
        EXPECT_FALSE(c.activeReason.has_value());
        EXPECT_EQ(c.id, "agy-wt::" + c.path);
        if (c.name == "wt1") {
            EXPECT_EQ(c.path, th.path(R + "worktrees/" + saved + "/wt1").string());
            EXPECT_EQ(c.note, "Swarm/worktree da conversa conv1234 (conversa salva)");
            EXPECT_EQ(c.sessionId, std::optional<std::string>(saved));
            // "/r" is the gitdir value "/r/.git/worktrees/wt1" with everything from "/.git" onward
            // dropped.
            EXPECT_EQ(c.parentRepo, std::optional<std::string>("/r"));
            EXPECT_FALSE(c.orphaned);
        } else {
            EXPECT_EQ(c.name, "wtx");
            EXPECT_EQ(c.note, "Swarm/worktree da conversa lost0001 (conversa ausente)");
            EXPECT_FALSE(c.parentRepo.has_value());
            EXPECT_TRUE(c.orphaned);
        }
    }
    // Only the checkout with a readable gitdir adds a repository, so the set holds "/r" once.
    EXPECT_EQ(r.repos.size(), 1u);
    EXPECT_EQ(r.repos.count(fs::path("/r")), 1u);

    // The store always adds three cache targets in a fixed order (cache, crashes, scratch), even
    // though none of those folders was created here.
    ASSERT_EQ(r.cacheTargets.size(), 3u);
    const char* names[] = {"Antigravity Cache", "Antigravity Crashes", "Antigravity Scratch"};
    const char* dirs[] = {"cache", "crashes", "scratch"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.cacheTargets[i].name, names[i]);
        EXPECT_EQ(r.cacheTargets[i].path, th.path(R + dirs[i]));
        EXPECT_EQ(r.cacheTargets[i].description, "Cache/temporários locais do Antigravity");
        EXPECT_FALSE(r.cacheTargets[i].lockFlag);
    }
}

// A conversation whose files are a week old except for one side file, 30 minutes old.
TEST(AntigravityScanner, SideFileActivityMakesConversationRecentOnlyWhileRunning) {
    // The same layout is scanned twice, and only the running flag changes between the runs.
    for (bool running : {true, false}) {
        TempHome th;
        const std::string id = "abcdefgh1234";
        const int64_t now = std::time(nullptr);
        // The conversation is a .db with a .db-wal beside it, and only the wal is given a fresh
        // time.
        const auto conv = th.write(R + "conversations/" + id + ".db", "x");
        const auto wal = th.write(R + "conversations/" + id + ".db-wal", "x");
        const auto wt = th.mkdir(R + "worktrees/" + id + "/wt");
        // The 20000-byte blob keeps the brain above the 10240-byte size floor checked in the next
        // test.
        const auto brain =
            th.write(R + "brain/" + id + "/media.bin", std::string(20000, 'x')).parent_path();
        // wt.parent_path() is worktrees/<id>, which has to be aged along with the checkout.
        for (const auto& p : {conv, wt, wt.parent_path(), brain, brain / "media.bin"}) {
            set_mtime(p, now - WEEK);
        }
        // 30 minutes is 1800 seconds, and it is the only recent timestamp in the layout.
        set_mtime(wal, now - 30 * 60);

        const auto r = scan_antigravity(th.home(), {}, agy_running(running), 24.0, now);

        SCOPED_TRACE(running);
        ASSERT_EQ(r.worktreeCandidates.size(), 1u);
        // With the agent stopped, the fresh wal does not make the worktree active.
        EXPECT_EQ(r.worktreeCandidates[0].agentActive, running);
        if (!running) {
            // Half an hour is below the stale threshold: the brain is not reported at all.
            EXPECT_TRUE(r.items.empty());
            EXPECT_TRUE(r.activeSessions.empty());
            continue;
        }
        EXPECT_EQ(r.worktreeCandidates[0].activeReason,
                  std::optional<std::string>("Antigravity em execução com conversa recente"));
        ASSERT_EQ(r.items.size(), 1u);
        const auto& item = r.items[0];
        EXPECT_EQ(item.id, "agy-brain::" + brain.string());
        EXPECT_EQ(item.impactCode, "active_session");
        EXPECT_EQ(item.sessionState, SessionState::active);
        EXPECT_EQ(item.riskLevel, RiskLevel::protected_active);
        EXPECT_FALSE(item.safeToAutoSelect);
        EXPECT_EQ(item.sessionNote, "Sessão Antigravity ativa neste momento");
        // The epoch comes from the wal rather than the week-old brain, so the conversation's side
        // files feed the brain's time: 1800 / 3600 gives ageHours 0.5.
        EXPECT_EQ(item.lastModifiedEpoch, now - 30 * 60);
        EXPECT_DOUBLE_EQ(item.ageHours, 0.5);
        EXPECT_EQ(item.sizeBytes, 20000u);
        // The title combines the brain's only entry, "media.bin", with the first eight characters
        // of the id.
        EXPECT_EQ(item.name, "Brain media.bin (abcdefgh)");
        ASSERT_EQ(r.activeSessions.size(), 1u);
        const auto& s = r.activeSessions[0];
        EXPECT_EQ(s.app, AppId::antigravity);
        EXPECT_EQ(s.appLabel, "Antigravity");
        EXPECT_EQ(s.sessionId, id);
        // A brain session has no process id, and its cwd is the brain folder.
        EXPECT_FALSE(s.pid.has_value());
        EXPECT_EQ(s.cwd, std::optional<std::string>(brain.string()));
        EXPECT_EQ(s.name, std::optional<std::string>(item.name));
        EXPECT_EQ(s.status, "active");
        EXPECT_TRUE(s.isRunning);
    }
}

TEST(AntigravityScanner, BrainIsReportedWhenRecentOrStaleAndAboveTenKilobytes) {
    struct Case {
        const char* what;
        bool running;
        int64_t ageSecs;
        size_t size;
        bool conversation;
        const char* impact;  // nullptr: nothing reported
    };
    // Ages relative to the 24.0 threshold: one hour counts as recent, three hours is neither
    // recent nor stale, and 25 hours is stale. The size must be strictly above 10240 bytes. A
    // recent brain with no conversation is still reported as active_session, not as orphaned.
    const Case cases[] = {
        {"neither recent nor stale", true, 3 * 3600, 20000, true, nullptr},
        {"at the size floor", false, 25 * 3600, 10240, true, nullptr},
        {"just above the floor", false, 25 * 3600, 10241, true, "inactive_session"},
        {"stale without conversation", false, 25 * 3600, 20000, false, "orphaned_brain"},
        {"recent without conversation", true, 3600, 20000, false, "active_session"},
        {"recent but at the floor", true, 3600, 10240, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome th;
        const std::string id = "abcdefgh1234";
        const int64_t now = std::time(nullptr);
        const auto brain =
            th.write(R + "brain/" + id + "/blob", std::string(c.size, 'x')).parent_path();
        // Without a conversation file, a stale brain is classed as orphaned_brain.
        if (c.conversation) {
            set_mtime(th.write(R + "conversations/" + id + ".pb", "x"), now - c.ageSecs);
        }
        // Both the blob and the folder are backdated, so no timestamp in the tree looks fresh.
        set_mtime(brain / "blob", now - c.ageSecs);
        set_mtime(brain, now - c.ageSecs);

        const auto r = scan_antigravity(th.home(), {}, agy_running(c.running), 24.0, now);

        if (c.impact == nullptr) {
            EXPECT_TRUE(r.items.empty());
            EXPECT_TRUE(r.activeSessions.empty());
            continue;
        }
        ASSERT_EQ(r.items.size(), 1u);
        const auto& item = r.items[0];
        EXPECT_EQ(item.impactCode, c.impact);
        EXPECT_EQ(item.sessionId, std::optional<std::string>(id));
        EXPECT_EQ(item.category, ItemCategory::session_data);
        // Only an active_session item also produces an activeSessions entry.
        EXPECT_EQ(r.activeSessions.size(), std::string(c.impact) == "active_session" ? 1u : 0u);
        if (std::string(c.impact) == "inactive_session") {
            EXPECT_EQ(item.sessionState, SessionState::inactive_session);
            EXPECT_EQ(item.riskLevel, RiskLevel::history_old);
            EXPECT_TRUE(item.safeToAutoSelect);
            EXPECT_EQ(item.sessionNote, "Artefatos/mídia locais de conversa antiga do Antigravity");
        } else if (std::string(c.impact) == "orphaned_brain") {
            EXPECT_EQ(item.sessionState, SessionState::orphaned);
            EXPECT_EQ(item.riskLevel, RiskLevel::safe_zero_loss);
            EXPECT_TRUE(item.safeToAutoSelect);
            EXPECT_EQ(item.sessionNote,
                      "Pasta brain órfã sem arquivo de conversa (.db/.pb) correspondente");
        }
    }
}

// The only fresh time is a transcript nested two folders deep, written 600 seconds ago. The brain
// is still reported active, with that transcript's time, and no conversation file exists.
TEST(AntigravityScanner, TranscriptInsideBrainCountsAsActivity) {
    TempHome th;
    const std::string id = "abcdefgh1234";
    const int64_t now = std::time(nullptr);
    const auto brain = th.write(R + "brain/" + id + "/blob", std::string(20000, 'x')).parent_path();
    const auto transcript =
        th.write(R + "brain/" + id + "/.system_generated/logs/transcript_full.jsonl", "{}");
    for (const auto& p :
         {brain / "blob", brain / ".system_generated/logs", brain / ".system_generated", brain}) {
        set_mtime(p, now - WEEK);
    }
    set_mtime(transcript, now - 600);

    const auto r = scan_antigravity(th.home(), {}, agy_running(true), 24.0, now);

    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].impactCode, "active_session");
    EXPECT_EQ(r.items[0].lastModifiedEpoch, now - 600);
}

// A heading gives "Brain: <heading> (<id8>)", a fallback entry gives "Brain <entry> (<id8>)", and
// an empty folder gives "Brain: <id8>". Without a conversation, the orphan title wins even when a
// heading exists.
TEST(AntigravityScanner, DescribeBrainPicksHeadingThenEntryThenId) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        bool conversation;
        std::string title;
    };
    const std::string id = "abcdefgh1234";
    // The heading is 50 copies of a two-byte UTF-8 character.
    const std::string longHeading = [] {
        std::string s;
        for (int i = 0; i < 50; ++i) s += "é";
        return s;
    }();
    // A cut at 48 characters is 96 bytes here, since each character takes two bytes.
    const std::string cut = longHeading.substr(0, 48 * 2);
    // Leading blanks, tabs, repeated "# " marks, trailing blanks and a trailing CR are stripped. A
    // line with invalid UTF-8, a "## " heading or a "#" with no blank after it is not a heading.
    // In the first case "# Other" is not chosen, even though it follows the skipped "# Task".
    const Case cases[] = {
        {"a task heading is skipped, repeated marks and blanks are removed",
         {{"implementation_plan.md", "# Task\n# Other\n"},
          {"walkthrough.md", "intro\n  # # Fix login  \n"}},
         true,
         "Brain: Fix login (abcdefgh)"},
        {"invalid UTF-8 is passed over",
         {{"implementation_plan.md", "# Bad \xff\n"}, {"task.md", "\t# Good\r\n"}},
         true,
         "Brain: Good (abcdefgh)"},
        {"headings are cut to 48 characters",
         {{"task.md", "# " + longHeading + "\n"}},
         true,
         "Brain: " + cut + " (abcdefgh)"},
        {"no heading: the first plain entry names it",
         {{".cache/x", "1"}, {"scratch/y", "1"}, {"picture.png", "1"}},
         true,
         "Brain picture.png (abcdefgh)"},
        {"two marks or no blank are no heading",
         {{"implementation_plan.md", "## Two\n#Letter\n"}},
         true,
         "Brain implementation_plan.md (abcdefgh)"},
        {"empty folder with conversation", {}, true, "Brain: abcdefgh"},
        {"empty folder without conversation", {}, false, "Brain órfão: abcdefgh"},
        {"short heading without conversation",
         {{"task.md", "# ab\n"}},
         false,
         "Brain órfão: abcdefgh"},
        {"short heading with conversation", {{"task.md", "# ab\n"}}, true, "Brain: ab (abcdefgh)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome th;
        // describe_brain takes the folder directly, so no store root is needed. mkdir makes sure
        // the empty cases still have a folder.
        const auto brain = th.mkdir("brain/" + id);
        for (const auto& [rel, content] : c.files) th.write("brain/" + id + "/" + rel, content);
        EXPECT_EQ(describe_brain(brain, id, c.conversation), c.title);
    }
}

// With no store directory, the "missing" extra root is dropped and only the existing desktop root
// is reported. It yields eight Electron cache targets in a fixed order and no items or worktrees.
TEST(AntigravityScanner, WithoutStoreOnlyDesktopRootsAreReported) {
    TempHome th;
    const auto desktop = th.mkdir(".config/Antigravity");
    for (bool running : {false, true}) {
        const auto r = scan_antigravity(th.home(), {th.path("missing"), desktop},
                                        agy_running(running), 24.0, std::time(nullptr));
        EXPECT_TRUE(r.items.empty());
        EXPECT_TRUE(r.worktreeCandidates.empty());
        ASSERT_EQ(r.detectedPaths.size(), 1u);
        EXPECT_EQ(r.detectedPaths[0].second, desktop.string());
        ASSERT_EQ(r.cacheTargets.size(), 8u);
        const char* subs[] = {"Cache",           "Code Cache",  "GPUCache", "DawnGraphiteCache",
                              "DawnWebGPUCache", "ShaderCache", "Crashpad", "logs"};
        for (size_t i = 0; i < 8; ++i) {
            const auto& t = r.cacheTargets[i];
            EXPECT_EQ(t.name, std::string("Antigravity ") + subs[i]);
            EXPECT_EQ(t.path, desktop / subs[i]);
            EXPECT_EQ(t.description, "Cache Electron/GPU/Logs do Antigravity");
            // On these desktop targets, lockFlag follows whether Antigravity is running.
            EXPECT_EQ(t.lockFlag, running);
            EXPECT_EQ(t.kind, "cache_regenerable");
            EXPECT_EQ(t.sessionState, SessionState::safe_cache);
            EXPECT_EQ(t.app, AppId::antigravity);
        }
    }
}

}  // namespace
}  // namespace kestrom
