/*
 * Tests for scan_hermes, which takes the home, the data folder, the candidate Hermes homes
 * (data-folder home first, then cache-folder home) and a process snapshot, and returns cache
 * targets, detected paths and active sessions. Fixture lays out both candidate homes under a
 * TempHome. Each test writes folders or a sessions.json, scans with Hermes running or not, and
 * checks targets by name. The tests cover which home is chosen, the six fixed targets, session
 * counting, profile targets, how cache subfolders are classified, and how a running Hermes locks
 * or reclassifies targets.
 */
#include "scanner/hermes_scanner.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

ProcessSnapshot hermes_running(bool running) {
    ProcessSnapshot snapshot;
    snapshot.hermesRunning = running;
    return snapshot;
}

// dataHome precedes cacheHome in the list passed to scan_hermes, which is the order
// DataFolderHomeWinsOverCacheFolderHome checks.
struct Fixture {
    TempHome th;
    fs::path data = th.path(".local/share");
    fs::path dataHome = data / "hermes";
    fs::path cacheHome = th.path(".cache/hermes");

    AgentScanResult scan(bool running) {
        return scan_hermes(th.home(), data, {dataHome, cacheHome}, hermes_running(running));
    }
};

std::vector<std::string> target_names(const AgentScanResult& r) {
    std::vector<std::string> names;
    for (const auto& t : r.cacheTargets) names.push_back(t.name);
    return names;
}

// Returns the first target with that name, or nullptr when none has it.
const CacheTarget* target_named(const AgentScanResult& r, const std::string& name) {
    for (const auto& t : r.cacheTargets) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

// The six targets expected whenever a Hermes home is detected, in the order they are produced.
const std::vector<std::string> FIXED_NAMES = {"Hermes Audio Cache",     "Hermes Image Cache",
                                              "Hermes Bootstrap Cache", "Hermes Logs",
                                              "Hermes State Snapshots", "Hermes Terminal Sessions"};

TEST(HermesScanner, NothingPresentGivesEmptyResult) {
    Fixture f;
    // With no Hermes folders at all, nothing is found, even with Hermes running.
    const auto r = f.scan(true);
    EXPECT_TRUE(r.cacheTargets.empty());
    EXPECT_TRUE(r.detectedPaths.empty());
    EXPECT_TRUE(r.activeSessions.empty());
}

TEST(HermesScanner, MarkerFolderAloneGivesFixedTargetsUnderMissingDataHome) {
    Fixture f;
    // Only ~/.hermes exists. It becomes the detected path, but the fixed targets point under
    // dataHome, which does not exist.
    const auto marker = f.th.mkdir(".hermes");
    f.th.mkdir(".hermes/cache/web");
    f.th.write(".hermes/sessions/sessions.json", R"({"a":1,"b":2,"c":3})");
    f.th.mkdir(".hermes/profiles/work");

    for (bool running : {false, true}) {
        SCOPED_TRACE(running);
        const auto r = f.scan(running);
        ASSERT_EQ(r.detectedPaths.size(), 1u);
        EXPECT_EQ(r.detectedPaths[0].first, AppId::hermes);
        EXPECT_EQ(r.detectedPaths[0].second, marker.string());
        EXPECT_TRUE(r.activeSessions.empty());
        // The marker's cache subfolder, its three-key sessions.json and its profile add nothing:
        // only the fixed names appear, and there is no session even while running.
        EXPECT_EQ(target_names(r), FIXED_NAMES);

        struct Row {
            const char* dir;
            const char* kind;
            bool safe;
            RiskLevel risk;
            SessionState state;
            bool lock;
        };
        const Row rows[] = {
            {"audio_cache", "cache_regenerable", true, RiskLevel::safe_zero_loss,
             SessionState::safe_cache, false},
            {"image_cache", "cache_regenerable", true, RiskLevel::safe_zero_loss,
             SessionState::safe_cache, false},
            {"bootstrap-cache", "cache_regenerable", true, RiskLevel::safe_zero_loss,
             SessionState::safe_cache, false},
            {"logs", "cache_regenerable", true, RiskLevel::safe_zero_loss, SessionState::safe_cache,
             running},
            {"state-snapshots", "hermes_snapshots", false, RiskLevel::caution_backup,
             SessionState::needs_review, false},
            {"terminal-sessions", "cache_regenerable", true, RiskLevel::safe_zero_loss,
             SessionState::safe_cache, false},
        };
        // Rows are checked by index, since targets come in the same order as FIXED_NAMES.
        for (size_t i = 0; i < 6; ++i) {
            const auto& t = r.cacheTargets[i];
            EXPECT_EQ(t.path, f.dataHome / rows[i].dir);
            EXPECT_EQ(t.kind, rows[i].kind);
            EXPECT_EQ(t.safeDefault, rows[i].safe);
            EXPECT_EQ(t.riskLevel, rows[i].risk);
            EXPECT_EQ(t.sessionState, rows[i].state);
            EXPECT_EQ(t.lockFlag, rows[i].lock);
            EXPECT_EQ(t.description, "Cache/logs/snapshots do Hermes");
            EXPECT_EQ(t.idPrefix, "cache");
            EXPECT_EQ(t.category, ItemCategory::cache);
            EXPECT_EQ(t.app, AppId::hermes);
            EXPECT_FALSE(t.minAgeHours.has_value());
        }
    }
}

// With only the cache-folder home present, it is used and its cache/web subfolder becomes a
// target. Once an empty data-folder home exists, that home wins, and the cache-folder home's
// subfolder is no longer listed.
TEST(HermesScanner, DataFolderHomeWinsOverCacheFolderHome) {
    Fixture f;
    f.th.mkdir(".cache/hermes/cache/web");
    auto r = f.scan(false);
    // Only the cache-folder home exists: it is the home.
    ASSERT_EQ(r.detectedPaths.size(), 1u);
    EXPECT_EQ(r.detectedPaths[0].second, f.cacheHome.string());
    ASSERT_NE(target_named(r, "Hermes Cache / web"), nullptr);
    EXPECT_EQ(target_named(r, "Hermes Logs")->path, f.cacheHome / "logs");

    fs::create_directories(f.dataHome);
    r = f.scan(false);
    ASSERT_EQ(r.detectedPaths.size(), 1u);
    EXPECT_EQ(r.detectedPaths[0].second, f.dataHome.string());
    EXPECT_EQ(target_named(r, "Hermes Cache / web"), nullptr);
    EXPECT_EQ(target_named(r, "Hermes Logs")->path, f.dataHome / "logs");
}

TEST(HermesScanner, GatewaySessionNeedsTwoMappedKeysWhileRunning) {
    struct Case {
        const char* content;
        bool running;
        std::optional<std::string> sessionId;
    };
    // The count is keys minus one: 5 keys give 4 and 2 give 1, whatever the value types. A scan
    // while not running gives no session, and so do one key, an array, truncated JSON and a key
    // with a stray escaped byte.
    const Case cases[] = {
        {R"({"a":1,"b":{},"c":[],"d":null,"e":"x"})", true, "4 sessões mapeadas"},
        {R"({"a":1,"b":2})", true, "1 sessões mapeadas"},
        {R"({"a":1,"b":2,"c":3})", false, std::nullopt},
        {R"({"a":1})", true, std::nullopt},
        {R"([1,2,3])", true, std::nullopt},
        {R"({"a":1,"b":)", true, std::nullopt},
        {"{\"a\":1,\"b\xff\":2}", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        Fixture f;
        f.th.write(".local/share/hermes/sessions/sessions.json", c.content);
        const auto r = f.scan(c.running);
        if (!c.sessionId) {
            EXPECT_TRUE(r.activeSessions.empty());
            continue;
        }
        ASSERT_EQ(r.activeSessions.size(), 1u);
        const auto& s = r.activeSessions[0];
        EXPECT_EQ(s.app, AppId::hermes);
        EXPECT_EQ(s.appLabel, "Hermes");
        EXPECT_EQ(s.sessionId, *c.sessionId);
        EXPECT_FALSE(s.pid.has_value());
        // The session has no pid and takes the chosen home as its cwd.
        EXPECT_EQ(s.cwd, std::optional<std::string>(f.dataHome.string()));
        EXPECT_EQ(s.name, std::optional<std::string>("Hermes Gateway / Agent"));
        EXPECT_EQ(s.status, "active");
        EXPECT_TRUE(s.isRunning);
    }
}

TEST(HermesScanner, ProfilesGiveCacheAndFixedTargetsInOrder) {
    Fixture f;
    f.th.mkdir(".local/share/hermes/profiles/.deleted/old");
    f.th.mkdir(".local/share/hermes/profiles/.hidden/cache/web");
    f.th.mkdir(".local/share/hermes/profiles/work/cache/web");
    f.th.write(".local/share/hermes/profiles/readme", "x");

    // .hidden is skipped along with its cache, and the plain file readme is ignored.
    const auto r = f.scan(false);

    std::vector<std::string> expected = {"Perfis Deletados (.deleted)"};
    expected.insert(expected.end(), FIXED_NAMES.begin(), FIXED_NAMES.end());
    for (const char* n : {"Hermes [work] Cache / web", "Hermes [work] Audio Cache",
                          "Hermes [work] Image Cache", "Hermes [work] Terminal Sessions"}) {
        expected.push_back(n);
    }
    // Order: the .deleted target, the six fixed targets, then each profile's cache subfolders
    // followed by its three profile targets.
    EXPECT_EQ(target_names(r), expected);

    const auto& deleted = r.cacheTargets[0];
    EXPECT_EQ(deleted.path, f.dataHome / "profiles/.deleted");
    EXPECT_EQ(deleted.kind, "orphaned_session");
    EXPECT_EQ(deleted.description, "Perfis Hermes removidos aguardando limpeza");
    EXPECT_TRUE(deleted.safeDefault);
    EXPECT_EQ(deleted.riskLevel, RiskLevel::safe_zero_loss);
    EXPECT_EQ(deleted.category, ItemCategory::session_data);
    EXPECT_EQ(deleted.sessionState, SessionState::orphaned);

    const auto work = f.dataHome / "profiles/work";
    // Index 7 is the first profile target, after .deleted at 0 and the fixed targets at 1 to 6.
    EXPECT_EQ(r.cacheTargets[7].path, work / "cache/web");
    const char* dirs[] = {"audio_cache", "image_cache", "terminal-sessions"};
    for (size_t i = 0; i < 3; ++i) {
        const auto& t = r.cacheTargets[8 + i];
        EXPECT_EQ(t.path, work / dirs[i]);
        EXPECT_EQ(t.description, "Cache interno do perfil Hermes");
        EXPECT_EQ(t.kind, "cache_regenerable");
        EXPECT_TRUE(t.safeDefault);
        EXPECT_EQ(t.sessionState, SessionState::safe_cache);
    }
}

TEST(HermesScanner, CacheSubfoldersAreClassifiedByLowerCasedName) {
    struct Case {
        const char* dir;
        const char* kind;
        RiskLevel risk;
        SessionState state;
        bool safe;
        std::optional<double> minAge;
        const char* description;
    };
    const char* ephemeral = "Cache temporário efêmero do Hermes (seguro limpar)";
    const char* backup = "Pasta de backup/forensics no cache Hermes — revisar antes de apagar";
    const Case cases[] = {
        {"Web", "cache_regenerable", RiskLevel::safe_zero_loss, SessionState::safe_cache, true,
         std::nullopt, ephemeral},
        {"terminal-output", "cache_regenerable", RiskLevel::safe_zero_loss,
         SessionState::safe_cache, true, std::nullopt, ephemeral},
        {"Backup-2024", "hermes_backup", RiskLevel::caution_backup, SessionState::needs_review,
         false, std::nullopt, backup},
        {"old-forensics-run", "hermes_backup", RiskLevel::caution_backup,
         SessionState::needs_review, false, std::nullopt, backup},
        {"Images", "hermes_artifact", RiskLevel::history_old, SessionState::needs_review, false,
         720.0, "Imagens salvas/geradas no cache Hermes — só auto-seleciona após 30 dias"},
        {"pnpm", "pkg_cache_redownload", RiskLevel::safe_zero_loss, SessionState::safe_cache, true,
         std::nullopt,
         "Cache de pacotes (uv/pnpm) — seguro limpar, será baixado de novo só se precisar"},
        {"domain-research", "hermes_artifact", RiskLevel::history_old, SessionState::needs_review,
         false, 720.0, "Artefatos gerados/documentos no cache Hermes — revisar antes de apagar"},
        {"notes", "hermes_artifact", RiskLevel::caution_backup, SessionState::needs_review, false,
         std::nullopt, "Subpasta de cache do Hermes — revisar antes de apagar"},
    };
    Fixture f;
    for (const auto& c : cases) f.th.mkdir(std::string(".local/share/hermes/cache/") + c.dir);
    // A plain file beside the folders produces no target: the count check below allows only the
    // eight folders plus the fixed six.
    f.th.write(".local/share/hermes/cache/web", "a plain file is ignored");

    const auto r = f.scan(false);

    EXPECT_EQ(r.cacheTargets.size(), std::size(cases) + FIXED_NAMES.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        const auto* t = target_named(r, std::string("Hermes Cache / ") + c.dir);
        ASSERT_NE(t, nullptr);
        // Names keep their case in the target while classification uses the lower-cased name, so
        // Web, Backup-2024 and Images match.
        EXPECT_EQ(t->path, f.dataHome / "cache" / c.dir);
        EXPECT_EQ(t->kind, c.kind);
        EXPECT_EQ(t->riskLevel, c.risk);
        EXPECT_EQ(t->sessionState, c.state);
        EXPECT_EQ(t->safeDefault, c.safe);
        // 720 hours is the 30 days named in the image and artifact descriptions; the other cases
        // have no minimum age.
        EXPECT_EQ(t->minAgeHours, c.minAge);
        EXPECT_EQ(t->description, c.description);
        EXPECT_FALSE(t->lockFlag);
        EXPECT_EQ(t->category, ItemCategory::cache);
        EXPECT_EQ(t->idPrefix, "cache");
    }
}

TEST(HermesScanner, RunningHermesLocksUvAndMakesOtherCacheFoldersLive) {
    Fixture f;
    for (const char* dir : {"uv", "pnpm", "web"}) {
        f.th.mkdir(std::string(".local/share/hermes/cache/") + dir);
    }
    f.th.mkdir(".local/share/hermes/profiles/work/cache/images");

    // Hermes running changes these targets, so they are read by name rather than by position.
    const auto r = f.scan(true);

    const auto* uv = target_named(r, "Hermes Cache / uv");
    ASSERT_NE(uv, nullptr);
    // uv keeps its package-cache kind but gets the lock flag.
    EXPECT_TRUE(uv->lockFlag);
    EXPECT_EQ(uv->kind, "pkg_cache_redownload");
    EXPECT_EQ(uv->sessionState, SessionState::safe_cache);
    for (const char* name :
         {"Hermes Cache / pnpm", "Hermes Cache / web", "Hermes [work] Cache / images"}) {
        SCOPED_TRACE(name);
        const auto* t = target_named(r, name);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->lockFlag);
        // pnpm, web and a profile's images become live runtime for review, without the lock flag.
        EXPECT_EQ(t->kind, "app_live_runtime");
        EXPECT_EQ(t->riskLevel, RiskLevel::caution_backup);
        EXPECT_EQ(t->sessionState, SessionState::needs_review);
        EXPECT_FALSE(t->safeDefault);
        EXPECT_FALSE(t->minAgeHours.has_value());
        EXPECT_EQ(t->description, "Em uso agora pelo agente — feche o agente antes de limpar");
    }
    // Running Hermes locks Logs but neither the home's nor the profile's audio cache.
    EXPECT_TRUE(target_named(r, "Hermes Logs")->lockFlag);
    EXPECT_FALSE(target_named(r, "Hermes Audio Cache")->lockFlag);
    EXPECT_FALSE(target_named(r, "Hermes [work] Audio Cache")->lockFlag);
}

}  // namespace
}  // namespace kestrom
