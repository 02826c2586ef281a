/*
 * Finds the agent's home folder and turns its cache, log and snapshot folders into cache targets
 * for later measuring, plus one active session while the agent runs. scan_hermes takes the first
 * existing root; if only the ~/.hermes marker exists, it uses data/hermes, and if neither is
 * present it stops early. classify_hermes_cache_dir gives each sub-folder of a cache folder a
 * class from classify_name, which a running agent can override. The fixed targets are listed
 * whether or not their folders exist.
 */
#include "scanner/hermes_scanner.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/utf8.hpp"
#include "scanner/scan_fs.hpp"

namespace kestrom {
namespace {

// Sub-folders of a Hermes cache folder that Hermes rebuilds at will.
constexpr std::string_view EPHEMERAL_NAMES[] = {
    "web",         "exec",        "audio",        "videos",         "vision",
    "scratch",     "terminal",    "partials",     "spillover",      "delegation",
    "screenshots", "browser-use", "computer_use", "terminal-output"};

// The class a cache sub-folder gets: minAgeHours, when set, is carried to the target as its age
// bound, and description becomes the target's text.
struct HermesClass {
    std::string_view kind;
    RiskLevel riskLevel;
    SessionState sessionState;
    bool safeDefault;
    std::optional<double> minAgeHours;
    const char* description;
};

// Takes a lowercased name; rules are tried in order and the first match wins. Any name that
// matches none falls to the final review class.
HermesClass classify_name(const std::string& n) {
    for (auto name : EPHEMERAL_NAMES) {
        if (n == name) {
            return {IMPACT_CACHE_REGENERABLE,
                    RiskLevel::safe_zero_loss,
                    SessionState::safe_cache,
                    true,
                    std::nullopt,
                    "Cache temporário efêmero do Hermes (seguro limpar)"};
        }
    }
    // 720 hours is 30 days.
    if (n == "images") {
        return {IMPACT_HERMES_ARTIFACT,
                RiskLevel::history_old,
                SessionState::needs_review,
                false,
                720.0,
                "Imagens salvas/geradas no cache Hermes — só auto-seleciona após 30 dias"};
    }
    if (n == "uv" || n == "pnpm") {
        return {IMPACT_PKG_CACHE_REDOWNLOAD,
                RiskLevel::safe_zero_loss,
                SessionState::safe_cache,
                true,
                std::nullopt,
                "Cache de pacotes (uv/pnpm) — seguro limpar, será baixado de novo só se precisar"};
    }
    // Prefix and substring matches, unlike the exact names above: "backup_old" and "old-forensics"
    // both land here.
    if (n.starts_with("backup") || n.find("forensics") != std::string::npos) {
        return {IMPACT_HERMES_BACKUP,
                RiskLevel::caution_backup,
                SessionState::needs_review,
                false,
                std::nullopt,
                "Pasta de backup/forensics no cache Hermes — revisar antes de apagar"};
    }
    if (n == "documents" || n == "generated" || n == "domain-research") {
        return {IMPACT_HERMES_ARTIFACT,
                RiskLevel::history_old,
                SessionState::needs_review,
                false,
                720.0,
                "Artefatos gerados/documentos no cache Hermes — revisar antes de apagar"};
    }
    // Any other name needs review and is never selected by default.
    return {IMPACT_HERMES_ARTIFACT,
            RiskLevel::caution_backup,
            SessionState::needs_review,
            false,
            std::nullopt,
            "Subpasta de cache do Hermes — revisar antes de apagar"};
}

// True when a folder above `sub` is named "cache" in any ASCII case; a name that is not
// valid UTF-8 never matches.
bool has_cache_ancestor(const std::filesystem::path& sub) {
    // Only the parts of parent_path are checked, so the sub-folder's own name never counts.
    for (const auto& part : sub.parent_path()) {
        const std::string& name = part.native();
        if (is_valid_utf8(name) && equals_ascii_nocase(name, "cache")) return true;
    }
    return false;
}

// Every target starts as a safe regenerable cache of AppId::hermes; callers then override fields.
CacheTarget hermes_target(std::string name, std::filesystem::path path, const char* description) {
    return safe_cache_target(AppId::hermes, std::move(name), std::move(path),
                             IMPACT_CACHE_REGENERABLE, description);
}

// The gateway session: present when the session map has two keys or more while Hermes runs.
std::optional<ActiveSession> gateway_session(const std::filesystem::path& hermesHome) {
    // A missing, non-UTF-8 or unparsable sessions file gives no session.
    const auto file = hermesHome / "sessions" / "sessions.json";
    const auto content = read_whole_file(file);
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    // With exceptions off, bad input yields a discarded value instead of throwing.
    const auto value = nlohmann::json::parse(*content, nullptr, false);
    // The map must be an object of two keys or more; the session id counts one less than the keys,
    // so five keys read as 4.
    if (value.is_discarded() || !value.is_object() || value.size() < 2) return std::nullopt;
    ActiveSession session;
    session.app = AppId::hermes;
    session.appLabel = std::string(app_label(AppId::hermes));
    session.sessionId = std::to_string(value.size() - 1) + " sessões mapeadas";
    session.cwd = path_text(hermesHome);
    session.name = "Hermes Gateway / Agent";
    session.status = "active";
    session.isRunning = true;
    return session;
}

}  // namespace

void classify_hermes_cache_dir(const std::filesystem::path& folder, const std::string& label,
                               bool hermesRunning, std::vector<CacheTarget>& targets) {
    // A folder that cannot be listed adds no targets.
    const auto names = list_dir_names(folder);
    if (!names) return;
    for (const auto& raw : *names) {
        const auto sub = folder / raw;
        // Links are followed, so a link to a folder becomes a target too; plain files are skipped.
        if (!is_dir_followed(sub)) continue;
        const std::string name = lossy_utf8(raw);
        // The class is matched on the lowercased name, while the label keeps the original text.
        const std::string n = utf8_lower(name);
        HermesClass cls = classify_name(n);
        bool lock = false;
        if (hermesRunning) {
            // While running, uv keeps its class but is locked. Both callers pass a folder named
            // cache, so every other sub-folder takes the live class.
            if (n == "uv") {
                lock = true;
            } else if (has_cache_ancestor(sub)) {
                cls = {IMPACT_APP_LIVE_RUNTIME,
                       RiskLevel::caution_backup,
                       SessionState::needs_review,
                       false,
                       std::nullopt,
                       "Em uso agora pelo agente — feche o agente antes de limpar"};
            }
        }
        CacheTarget target = hermes_target(label + " Cache / " + name, sub, cls.description);
        target.kind = cls.kind;
        target.riskLevel = cls.riskLevel;
        target.sessionState = cls.sessionState;
        target.safeDefault = cls.safeDefault;
        target.minAgeHours = cls.minAgeHours;
        // lock stays false whenever the agent is not running.
        target.lockFlag = lock;
        targets.push_back(std::move(target));
    }
}

AgentScanResult scan_hermes(const std::filesystem::path& home, const std::filesystem::path& data,
                            const std::vector<std::filesystem::path>& hermesRoots,
                            const ProcessSnapshot& snapshot) {
    const auto start = std::chrono::steady_clock::now();
    AgentScanResult result = new_agent_scan_result();
    const bool running = snapshot.hermesRunning;

    // The first existing root in list order wins.
    std::optional<std::filesystem::path> found;
    for (const auto& root : hermesRoots) {
        if (is_dir_followed(root)) {
            found = root;
            break;
        }
    }
    // Without a found root, data/hermes serves as the home even though only the marker exists.
    const std::filesystem::path hermesHome = found ? *found : data / "hermes";
    const auto marker = home / ".hermes";
    const bool markerExists = is_dir_followed(marker);
    // Neither folder exists: the result stays empty apart from its elapsed time.
    if (!found && !markerExists) {
        result.elapsedMs = elapsed_ms_since(start);
        return result;
    }

    // Each existing folder is reported as detected, so both may appear.
    if (found) result.detectedPaths.emplace_back(AppId::hermes, path_text(hermesHome));
    if (markerExists) result.detectedPaths.emplace_back(AppId::hermes, path_text(marker));

    // The session map is read only when the snapshot shows the agent running.
    if (running) {
        if (auto session = gateway_session(hermesHome)) {
            result.activeSessions.push_back(std::move(*session));
        }
    }

    auto& targets = result.cacheTargets;
    const auto profiles = hermesHome / "profiles";
    const auto deleted = profiles / ".deleted";
    // Only this target is checked for existence first; it is marked as orphaned session data.
    if (is_dir_followed(deleted)) {
        CacheTarget target = hermes_target("Perfis Deletados (.deleted)", deleted,
                                           "Perfis Hermes removidos aguardando limpeza");
        target.kind = IMPACT_ORPHANED_SESSION;
        target.category = ItemCategory::session_data;
        target.sessionState = SessionState::orphaned;
        targets.push_back(std::move(target));
    }

    classify_hermes_cache_dir(hermesHome / "cache", "Hermes", running, targets);

    const char* fixedDescription = "Cache/logs/snapshots do Hermes";
    targets.push_back(
        hermes_target("Hermes Audio Cache", hermesHome / "audio_cache", fixedDescription));
    targets.push_back(
        hermes_target("Hermes Image Cache", hermesHome / "image_cache", fixedDescription));
    targets.push_back(
        hermes_target("Hermes Bootstrap Cache", hermesHome / "bootstrap-cache", fixedDescription));
    CacheTarget logs = hermes_target("Hermes Logs", hermesHome / "logs", fixedDescription);
    // Logs are locked while the agent runs.
    logs.lockFlag = running;
    targets.push_back(std::move(logs));
    CacheTarget snapshots =
        hermes_target("Hermes State Snapshots", hermesHome / "state-snapshots", fixedDescription);
    snapshots.kind = IMPACT_HERMES_SNAPSHOTS;
    // Snapshots are off by default and need review, unlike the other fixed targets.
    snapshots.safeDefault = false;
    snapshots.riskLevel = RiskLevel::caution_backup;
    snapshots.sessionState = SessionState::needs_review;
    targets.push_back(std::move(snapshots));
    targets.push_back(hermes_target("Hermes Terminal Sessions", hermesHome / "terminal-sessions",
                                    fixedDescription));

    // Each profile folder gets its own cache classification and three fixed targets labelled with
    // its name; names starting with a dot, .deleted among them, are skipped.
    if (const auto names = list_dir_names(profiles)) {
        for (const auto& raw : *names) {
            const auto profile = profiles / raw;
            const std::string name = lossy_utf8(raw);
            if (name.starts_with(".") || !is_dir_followed(profile)) continue;
            const std::string label = "Hermes [" + name + "]";
            classify_hermes_cache_dir(profile / "cache", label, running, targets);
            const char* profileDescription = "Cache interno do perfil Hermes";
            targets.push_back(
                hermes_target(label + " Audio Cache", profile / "audio_cache", profileDescription));
            targets.push_back(
                hermes_target(label + " Image Cache", profile / "image_cache", profileDescription));
            targets.push_back(hermes_target(label + " Terminal Sessions",
                                            profile / "terminal-sessions", profileDescription));
        }
    }

    // Elapsed time covers the whole scan, including the session file read.
    result.elapsedMs = elapsed_ms_since(start);
    return result;
}

// Passes the shared inputs through; the configuration and store roots play no part here.
AgentScanResult hermes_scanner_task(const AgentScanInputs& inputs) {
    return scan_hermes(inputs.home, inputs.data, inputs.roots.hermesHomeDirs, inputs.snapshot);
}

}  // namespace kestrom
