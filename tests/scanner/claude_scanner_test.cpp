/*
 * Tests the Claude scanner against a temporary home folder. Each test writes session files,
 * project folders and data entries there, builds a process snapshot naming the live PIDs, and
 * calls scan_claude with a fixed clock (NOW) and a 24-hour staleness threshold, so ages come out
 * exact. The helpers share that setup: project_name builds the folder names the decoder reads
 * back, snapshot_with marks Claude running exactly when a PID is given, and find_item picks a
 * result item by id prefix. The assertions cover session listing, live working folders, worktree
 * history states, the bounded search for dashed names, per-session data entries and cache targets.
 */
#include "scanner/claude_scanner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

using testing::TempHome;
namespace fs = std::filesystem;

// Fixed scan time. set_mtime offsets from it, so an age such as 25 hours is exact and does not
// depend on the wall clock.
constexpr int64_t NOW = 1'700'000'000;
// Staleness threshold in hours, passed to every scan. The 23-hour and 25-hour cases sit on either
// side of it.
constexpr double STALE = 24.0;

using testing::set_mtime;

// The project folder name Claude writes for a folder: "/", "." and "-" all become "-".
std::string project_name(const fs::path& p) {
    // Example: /home/dev/app/.claude becomes -home-dev-app--claude. The leading slash gives the
    // leading dash, and "/." gives the double dash that the decoder reads back as a hidden folder.
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '/', '-');
    std::replace(s.begin(), s.end(), '.', '-');
    return s;
}

ProcessSnapshot snapshot_with(std::set<uint32_t> pids) {
    ProcessSnapshot s;
    s.pids = std::move(pids);
    // claudeRunning is derived from the set, so an empty set means no Claude process at all.
    s.claudeRunning = !s.pids.empty();
    return s;
}

AgentScanResult scan(const TempHome& home, const ProcessSnapshot& snap) {
    // Empty config and log lists mean no desktop-app cache targets are built. Results then reflect
    // only what lies under the home folder.
    return scan_claude(home.home(), {}, {}, STALE, snap, NOW);
}

// Returns the first item whose id starts with prefix, or null. Used where the scan may yield items
// of more than one kind.
const ScanItem* find_item(const AgentScanResult& r, std::string_view prefix) {
    for (const auto& item : r.items) {
        if (item.id.starts_with(prefix)) return &item;
    }
    return nullptr;
}

TEST(DecodeClaudeProjectDir, ReadsDashesAsSeparators) {
    // An empty name decodes to an empty path.
    EXPECT_EQ(decode_claude_project_dir(""), "");
    // A single dash is a separator. A double dash after a separator stands for "/." and starts a
    // hidden folder.
    EXPECT_EQ(decode_claude_project_dir("-home-dev-app--claude-worktrees-fix"),
              "/home/dev/app/.claude/worktrees/fix");
    EXPECT_EQ(decode_claude_project_dir("-home-dev-app"), "/home/dev/app");
    // An uppercase letter followed by "--" is read as a drive, giving a backslash path. The later
    // "--" in "D--a--b" again opens a hidden folder, ".b".
    EXPECT_EQ(decode_claude_project_dir("C--Users-dev-app"), "C:\\Users\\dev\\app");
    EXPECT_EQ(decode_claude_project_dir("D--a--b"), "D:\\a\\.b");
    // A lowercase letter before "--" is not taken as a drive, and a name with no leading dash
    // stays as it is.
    EXPECT_EQ(decode_claude_project_dir("c--x"), "c--x");
    EXPECT_EQ(decode_claude_project_dir("notes"), "notes");
}

TEST(ClaudeSessions, ReadsSessionFilesAsGenericValues) {
    TempHome home;
    struct Case {
        const char* file;
        std::string json;
        bool listed;
        bool running;
        std::string status;
    };
    // Only PID 100 is live. A case is listed only when its file ends in lowercase ".json", parses
    // as a JSON object and has a non-empty string sessionId. It counts as running only when pid is
    // a plain integer naming a live process. 100.0, 1e2 and "100" do not qualify, and a
    // not-running session reports status "unknown".
    const Case cases[] = {
        {"run.json", R"({"pid":100,"sessionId":"run","status":"busy"})", true, true, "busy"},
        {"zero.json", R"({"pid":0,"sessionId":"zero"})", true, false, "unknown"},
        {"neg.json", R"({"pid":-100,"sessionId":"neg"})", true, false, "unknown"},
        {"float.json", R"({"pid":100.0,"sessionId":"float"})", true, false, "unknown"},
        {"exp.json", R"({"pid":1e2,"sessionId":"exp"})", true, false, "unknown"},
        {"text.json", R"({"pid":"100","sessionId":"text","status":7})", true, false, "unknown"},
        {"gone.json", R"({"pid":999,"sessionId":"gone"})", true, false, "unknown"},
        {"noid.json", R"({"pid":100})", false, false, ""},
        {"emptyid.json", R"({"pid":100,"sessionId":""})", false, false, ""},
        {"numid.json", R"({"pid":100,"sessionId":5})", false, false, ""},
        {"upper.JSON", R"({"pid":100,"sessionId":"upper"})", false, false, ""},
        {"broken.json", R"({"pid":100,"sessionId":"broken")", false, false, ""},
        {"array.json", R"([1,2])", false, false, ""},
    };
    // All files are written before the single scan, so the cases are checked against one shared
    // result.
    for (const auto& c : cases) home.write(std::string(".claude/sessions/") + c.file, c.json);

    const auto result = scan(home, snapshot_with({100}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each listed case's sessionId equals its file stem, so the stem locates its entry.
        const std::string id = fs::path(c.file).stem().string();
        const auto it = std::find_if(result.activeSessions.begin(), result.activeSessions.end(),
                                     [&](const ActiveSession& s) { return s.sessionId == id; });
        ASSERT_EQ(it != result.activeSessions.end(), c.listed);
        if (!c.listed) continue;
        EXPECT_EQ(it->isRunning, c.running);
        EXPECT_EQ(it->status, c.status);
        EXPECT_EQ(it->app, AppId::claude);
        EXPECT_EQ(it->appLabel, "Claude");
    }
    // Seven cases have listed set. The total therefore also proves that nothing else is listed.
    EXPECT_EQ(result.activeSessions.size(), 7u);
}

TEST(ClaudeSessions, LiveFoldersAreKeyedWithoutTrailingSlash) {
    TempHome home;
    const std::string wt = home.path("dev/app/.claude/worktrees/fix").string();
    // Only sessions with a live pid contribute their cwd. b's trailing slash is dropped, so a and
    // b give one key. c's pid 999 is not in the snapshot, so /not/running is absent.
    home.write(".claude/sessions/a.json", R"({"pid":100,"sessionId":"a","cwd":")" + wt + R"("})");
    home.write(".claude/sessions/b.json", R"({"pid":200,"sessionId":"b","cwd":")" + wt + R"(/"})");
    home.write(".claude/sessions/c.json", R"({"pid":999,"sessionId":"c","cwd":"/not/running"})");
    const auto result = scan(home, snapshot_with({100, 200}));
    EXPECT_EQ(result.liveCwds, std::set<std::string>{wt});
    ASSERT_EQ(result.detectedPaths.size(), 1u);
    // The single detected path is the ~/.claude folder itself.
    EXPECT_EQ(result.detectedPaths[0].second, home.path(".claude").string());
}

TEST(ClaudeProjects, WorktreeSessionIsInactiveOrphanedOrActive) {
    TempHome home;
    const auto repo = home.mkdir("dev/app");
    const auto wt = home.mkdir("dev/app/.claude/worktrees/fix");
    // Appending "--claude-worktrees-fix" makes the name decode to <repo>/.claude/worktrees/fix.
    const std::string name = project_name(repo) + "--claude-worktrees-fix";
    const auto folder = home.write(".claude/projects/" + name + "/log.jsonl", "{}\n").parent_path();
    // The repository's own project folder yields no item, which is why items hold exactly one
    // entry below.
    home.write(".claude/projects/" + project_name(repo) + "/log.jsonl", "{}\n");  // no marker
    // The folder is 25 hours old, one hour past the 24-hour threshold.
    set_mtime(folder, NOW - 25 * 3600);

    {
        SCOPED_TRACE("worktree exists, nobody works there");
        const auto r = scan(home, ProcessSnapshot{});
        ASSERT_EQ(r.items.size(), 1u);
        const auto& item = r.items[0];
        EXPECT_EQ(item.id, "claude-proj::" + folder.string());
        EXPECT_EQ(item.name, "Claude worktree session: fix");
        EXPECT_EQ(item.category, ItemCategory::session_data);
        EXPECT_EQ(item.impactCode, "inactive_session");
        EXPECT_EQ(item.sessionState, SessionState::inactive_session);
        EXPECT_EQ(item.riskLevel, RiskLevel::history_old);
        EXPECT_TRUE(item.safeToAutoSelect);  // 25 hours against 24
        EXPECT_EQ(item.sessionNote, "Session history for " + wt.string());
        EXPECT_EQ(item.parentRepo, repo.string());
        EXPECT_EQ(item.sessionId, "fix");
        // Three bytes: the "{}\n" written to log.jsonl.
        EXPECT_EQ(item.sizeBytes, 3u);
        EXPECT_FALSE(item.isDirty);
        // The parent repository is recorded because it exists on disk.
        EXPECT_EQ(r.repos.size(), 1u);
        EXPECT_TRUE(r.repos.contains(repo));
    }
    {
        SCOPED_TRACE("younger than the threshold");
        // At 23 hours the item is still inactive but falls under the threshold, so it is not
        // auto-selected.
        set_mtime(folder, NOW - 23 * 3600);
        EXPECT_FALSE(scan(home, ProcessSnapshot{}).items[0].safeToAutoSelect);
    }
    {
        SCOPED_TRACE("a running session works in the worktree");
        // The cwd carries a trailing slash and still matches the worktree, as the live-folder test
        // shows.
        home.write(".claude/sessions/s.json",
                   R"({"pid":100,"sessionId":"s","cwd":")" + wt.string() + R"(/"})");
        const auto r = scan(home, snapshot_with({100}));
        const auto* item = find_item(r, "claude-proj::");
        ASSERT_TRUE(item);
        EXPECT_EQ(item->impactCode, "active_session");
        EXPECT_EQ(item->sessionState, SessionState::active);
        EXPECT_EQ(item->riskLevel, RiskLevel::protected_active);
        EXPECT_FALSE(item->safeToAutoSelect);
        EXPECT_EQ(item->activeReason, "Active Claude PID in this worktree");
    }
    {
        SCOPED_TRACE("the worktree was deleted");
        // The session file stays, but the snapshot is empty. Once the worktree is gone, the item
        // becomes orphaned and is auto-selectable whatever its age. The repository still exists,
        // so it stays in repos.
        fs::remove_all(wt);
        const auto r = scan(home, ProcessSnapshot{});
        const auto* item = find_item(r, "claude-proj::");
        ASSERT_TRUE(item);
        EXPECT_EQ(item->impactCode, "orphaned_session");
        EXPECT_EQ(item->sessionState, SessionState::orphaned);
        EXPECT_EQ(item->riskLevel, RiskLevel::safe_zero_loss);
        EXPECT_TRUE(item->safeToAutoSelect);
        EXPECT_EQ(item->sessionNote, "Original worktree no longer exists (" + wt.string() + ")");
        EXPECT_TRUE(r.repos.contains(repo));
    }
}

// Plain decoding of "my-app" would give dev/my/app. The scan instead finds the existing dev/my-app
// on disk and resolves both the repository and the worktree beneath it.
TEST(ClaudeProjects, NameWithDashesResolvesToTheExistingRepository) {
    TempHome home;
    const auto repo = home.mkdir("dev/my-app");
    const auto wt = home.mkdir("dev/my-app/.claude/worktrees/fix");
    const std::string name = project_name(repo) + "--claude-worktrees-fix";
    const auto folder = home.mkdir(".claude/projects/" + name);
    home.write(".claude/sessions/s.json",
               R"({"pid":100,"sessionId":"s","cwd":")" + wt.string() + R"("})");

    // The session file names the worktree, but no PID is live, so the item is inactive.
    const auto idle = scan(home, ProcessSnapshot{});
    ASSERT_EQ(idle.items.size(), 1u);
    EXPECT_EQ(idle.items[0].impactCode, "inactive_session");
    EXPECT_EQ(idle.items[0].parentRepo, repo.string());
    EXPECT_EQ(idle.items[0].sessionNote, "Session history for " + wt.string());
    EXPECT_TRUE(idle.repos.contains(repo));

    const auto live = scan(home, snapshot_with({100}));
    ASSERT_EQ(live.items.size(), 1u);
    EXPECT_EQ(live.items[0].impactCode, "active_session");
    EXPECT_FALSE(live.items[0].safeToAutoSelect);
}

// No folder on disk matches, so the plain decoding dev/my/app is kept. Since that path does not
// exist, the item is orphaned and repos stays empty.
TEST(ClaudeProjects, NameThatMatchesNoFolderKeepsThePlainDecoding) {
    TempHome home;
    home.mkdir("dev");
    const std::string name = project_name(home.path("dev/my-app")) + "--claude-worktrees-fix";
    home.mkdir(".claude/projects/" + name);
    const auto r = scan(home, ProcessSnapshot{});
    ASSERT_EQ(r.items.size(), 1u);
    const std::string decodedRepo = home.path("dev/my/app").string();
    EXPECT_EQ(r.items[0].impactCode, "orphaned_session");
    EXPECT_EQ(r.items[0].parentRepo, decodedRepo);
    EXPECT_EQ(r.items[0].sessionNote,
              "Original worktree no longer exists (" + decodedRepo + "/.claude/worktrees/fix)");
    EXPECT_TRUE(r.repos.empty());
}

// Here the repository exists but its worktree does not. parentRepo takes the real dashed path, and
// the note names the missing worktree under it.
TEST(ClaudeProjects, ExistingRepositoryWithDeletedWorktreeIsNamedByItsRealPath) {
    TempHome home;
    const auto repo = home.mkdir("dev/my-app");
    home.mkdir(".claude/projects/" + project_name(repo) + "--claude-worktrees-fix");
    const auto r = scan(home, ProcessSnapshot{});
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].impactCode, "orphaned_session");
    EXPECT_EQ(r.items[0].parentRepo, repo.string());
    EXPECT_EQ(r.items[0].sessionNote,
              "Original worktree no longer exists (" + repo.string() + "/.claude/worktrees/fix)");
    EXPECT_TRUE(r.repos.contains(repo));
}

// The name encodes <home>/.x/a/b/c, where that worktree exists. Another repository,
// <home>/!x/a/b/c, encodes the same and is found first; then 600 more folders that begin to
// match use up the listing budget before <home>/.x is reached.
TEST(ClaudeProjects, SearchCutShortByItsBudgetKeepsThePlainDecoding) {
    TempHome home;
    const fs::path H = home.home();
    const auto repo = home.mkdir(".x/a/b/c");
    const auto wt = home.mkdir(".x/a/b/c/.claude/worktrees/wt");
    const auto other = home.mkdir("!x/a/b/c");
    // Each middle is the two-byte UTF-8 form of a code point from 0x100 to 0x35F. For c = 0x100
    // that is 0xC4 0x80. This makes 600 distinct folders of the form !x/a<char>b.
    for (char32_t c = 0x100; c < 0x100 + 600; ++c) {
        const std::string middle{static_cast<char>(0xC0 | (c >> 6)),
                                 static_cast<char>(0x80 | (c & 0x3F))};
        home.mkdir("!x/a" + middle + "b");
    }
    const std::string name = project_name(H) + "--x-a-b-c--claude-worktrees-wt";
    home.mkdir(".claude/projects/" + name);

    // Calling the resolver directly shows the cut. complete is false because the budget ran out,
    // and dirs holds only the match found before that.
    const ClaudeDirMatches matches = resolve_claude_encoded_dirs(project_name(H) + "--x-a-b-c");
    EXPECT_FALSE(matches.complete);
    EXPECT_EQ(matches.dirs, std::vector<fs::path>{other});

    // The scan still reports the worktree, because the plain decoding <home>/.x/a/b/c exists.
    const auto r = scan(home, ProcessSnapshot{});
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].impactCode, "inactive_session");
    EXPECT_EQ(r.items[0].sessionState, SessionState::inactive_session);
    EXPECT_EQ(r.items[0].parentRepo, repo.string());
    EXPECT_EQ(r.items[0].sessionNote, "Session history for " + wt.string());
    EXPECT_TRUE(r.repos.contains(repo));

    {
        SCOPED_TRACE("the worktree really is gone: the plain decoding says so");
        // With the worktree removed, the note falls back to the plain-decoded worktree path.
        fs::remove_all(wt);
        const auto gone = scan(home, ProcessSnapshot{});
        ASSERT_EQ(gone.items.size(), 1u);
        EXPECT_EQ(gone.items[0].impactCode, "orphaned_session");
        EXPECT_EQ(gone.items[0].sessionNote,
                  "Original worktree no longer exists (" + wt.string() + ")");
    }
    {
        SCOPED_TRACE("found in a repository seen before the budget ran out");
        // The .x worktree is already gone, so the only worktree now lies under the repository the
        // resolver found before its budget ran out. The scan reports that one.
        const auto found = home.mkdir("!x/a/b/c/.claude/worktrees/wt");
        const auto seen = scan(home, ProcessSnapshot{});
        ASSERT_EQ(seen.items.size(), 1u);
        EXPECT_EQ(seen.items[0].impactCode, "inactive_session");
        EXPECT_EQ(seen.items[0].parentRepo, other.string());
        EXPECT_EQ(seen.items[0].sessionNote, "Session history for " + found.string());
    }
}

TEST(ClaudeSessionData, EntriesAreNamedByLabelAndFirstTwelveCharacters) {
    TempHome home;
    home.write(".claude/tasks/empty", "");
    // Fifteen two-byte characters; the name below keeps twelve characters, not twelve bytes. The
    // file itself is the entry, while the empty file beside it yields no item.
    const auto task = home.write(".claude/tasks/ééééééééééééééé", "data");
    const auto live = home.write(".claude/file-history/s1/a", "data");
    const auto old = home.write(".claude/session-env/old/a", "data");
    set_mtime(task, NOW - 25 * 3600);
    set_mtime(old, NOW - 23 * 3600);
    // The file and its folder are both set to 23 hours, so the entry is under the threshold
    // whichever of the two times is read.
    set_mtime(old.parent_path(), NOW - 23 * 3600);
    // Session s1 has live PID 100, which makes the file-history entry for s1 active.
    home.write(".claude/sessions/s.json", R"({"pid":100,"sessionId":"s1"})");

    const auto r = scan(home, snapshot_with({100}));
    ASSERT_EQ(r.items.size(), 3u);
    std::map<std::string, const ScanItem*> byPath;
    // Items are indexed by path because their order is not asserted.
    for (const auto& item : r.items) byPath[item.path] = &item;

    const auto* t = byPath.at(task.string());
    EXPECT_EQ(t->id, "claude-sess::" + task.string());
    EXPECT_EQ(t->name, "Tasks Claude: éééééééééééé");
    EXPECT_EQ(t->sessionId, "ééééééééééééééé");
    EXPECT_EQ(t->impactCode, "inactive_session");
    EXPECT_EQ(t->sessionNote, "Sessão encerrada sem processo ativo");
    EXPECT_TRUE(t->safeToAutoSelect);
    // Session data entries carry no parent repository.
    EXPECT_FALSE(t->parentRepo);

    const auto* l = byPath.at(live.parent_path().string());
    EXPECT_EQ(l->name, "File History Claude: s1");
    EXPECT_EQ(l->impactCode, "active_session");
    EXPECT_EQ(l->sessionState, SessionState::active);
    EXPECT_EQ(l->sessionNote, "Sessão em execução");
    EXPECT_EQ(l->activeReason, "PID ativo em ~/.claude/sessions");

    const auto* o = byPath.at(old.parent_path().string());
    EXPECT_EQ(o->name, "Session Env Claude: old");
    EXPECT_FALSE(o->safeToAutoSelect);
}

TEST(ClaudeScanner, CacheTargetsOfClaudeCodeAndTheDesktopApp) {
    TempHome home;
    // Both config entries name one folder. Nine targets come from the single log folder plus the
    // config entries.
    const std::vector<fs::path> config = {home.path("cfg/Claude"), home.path("cfg/Claude")};
    const std::vector<fs::path> logs = {home.path("data/Claude/logs")};

    // Nothing exists on disk, yet targets are still listed. There are no detected paths, items or
    // sessions, even though PID 1 is in the snapshot.
    const auto absent = scan_claude(home.home(), config, logs, STALE, snapshot_with({1}), NOW);
    EXPECT_TRUE(absent.detectedPaths.empty());
    EXPECT_TRUE(absent.items.empty());
    EXPECT_TRUE(absent.activeSessions.empty());
    ASSERT_EQ(absent.cacheTargets.size(), 9u);
    EXPECT_EQ(absent.cacheTargets[0].name, "Claude Desktop Logs");
    EXPECT_EQ(absent.cacheTargets[0].path, logs[0]);
    EXPECT_EQ(absent.cacheTargets[1].path, config[0] / "Cache");
    EXPECT_EQ(absent.cacheTargets[2].name, "Claude Code Cache");
    EXPECT_EQ(absent.cacheTargets[3].path, config[0] / "GPUCache");
    EXPECT_EQ(absent.cacheTargets[8].name, "Claude Logs");
    for (const auto& t : absent.cacheTargets) {
        // The snapshot has Claude running here. In the second scan below it does not, and every
        // target there is unlocked.
        EXPECT_TRUE(t.lockFlag);
        EXPECT_EQ(t.description, "Cache/logs regeneráveis do Claude Desktop");
    }

    home.mkdir(".claude");
    const auto present = scan_claude(home.home(), {}, {}, STALE, ProcessSnapshot{}, NOW);
    // With ~/.claude present and no desktop roots, the three targets lie under ~/.claude and have
    // no minimum age.
    ASSERT_EQ(present.cacheTargets.size(), 3u);
    EXPECT_EQ(present.cacheTargets[0].name, "Claude Shell Snapshots");
    EXPECT_EQ(present.cacheTargets[0].path, home.path(".claude/shell-snapshots"));
    EXPECT_EQ(present.cacheTargets[2].description, "Logs de telemetria locais");
    for (const auto& t : present.cacheTargets) {
        EXPECT_FALSE(t.lockFlag);
        EXPECT_EQ(t.idPrefix, "cache");
        EXPECT_EQ(t.kind, "cache_regenerable");
        EXPECT_TRUE(t.safeDefault);
        EXPECT_FALSE(t.minAgeHours);
        EXPECT_EQ(t.sessionState, SessionState::safe_cache);
    }
}

}  // namespace
}  // namespace kestrom
