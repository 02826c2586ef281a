/*
 * Reports Codex worktree checkouts as worktree candidates, and Codex and ChatGPT desktop folders
 * as cache targets. Checkouts sit two levels below ~/.codex/worktrees, and the outer folder name
 * becomes the session id. A checkout counts as active only while Codex runs and its folder changed
 * within RECENT_HOURS. Archived sessions are reported as history needing review rather than as a
 * safe cache.
 */
#include "scanner/codex_scanner.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "base/utf8.hpp"
#include "scanner/repo_discovery.hpp"
#include "scanner/scan_fs.hpp"
#include "scanner/scan_primitives.hpp"

namespace kestrom {
namespace {

// E.g. with Codex running, a checkout modified 1.5 hours ago is active and one modified 3 hours
// ago is not.
constexpr double RECENT_HOURS = 2.0;

// The ChatGPT desktop folders, in the order they are reported.
constexpr const char* CHATGPT_CACHE_DIRS[] = {"Cache", "Code Cache", "GPUCache", "logs"};

// Every Codex and ChatGPT target starts as a safe, unlocked cache; callers adjust the fields that
// differ.
CacheTarget codex_target(std::string name, std::filesystem::path path, std::string_view kind,
                         const char* description) {
    return safe_cache_target(AppId::codex_chat_gpt, std::move(name), std::move(path), kind,
                             description);
}

void add_worktrees(const std::filesystem::path& codexDir, const ProcessSnapshot& snapshot,
                   int64_t now, AgentScanResult& result) {
    const auto worktrees = codexDir / "worktrees";
    const auto outerNames = list_dir_names(worktrees);
    if (!outerNames) return;
    for (const auto& outerRaw : *outerNames) {
        const auto outerDir = worktrees / outerRaw;
        if (!is_dir_followed(outerDir)) continue;
        const std::string outer = lossy_utf8(outerRaw);
        const auto innerNames = list_dir_names(outerDir);
        if (!innerNames) continue;
        for (const auto& innerRaw : *innerNames) {
            const auto innerDir = outerDir / innerRaw;
            if (!is_dir_followed(innerDir)) continue;
            const bool active =
                snapshot.codexRunning && age_hours(now, modified_secs(innerDir)) < RECENT_HOURS;
            WorktreeCandidate candidate;
            candidate.id = "codex-wt::" + path_key(innerDir);
            candidate.name = lossy_utf8(innerRaw) + " (" + outer + ")";
            candidate.path = path_text(innerDir);
            candidate.note = "Worktree isolada criada pelo Codex";
            // The parent repository comes from the checkout's git link and is also added to the
            // repositories set for later passes.
            candidate.parentRepo = read_gitdir(innerDir);
            if (candidate.parentRepo) result.repos.insert(*candidate.parentRepo);
            candidate.sessionId = outer;
            if (active) candidate.activeReason = "Codex / ChatGPT em execução recente";
            candidate.agentActive = active;
            // Codex worktrees are never marked orphaned here.
            candidate.orphaned = false;
            candidate.app = AppId::codex_chat_gpt;
            result.worktreeCandidates.push_back(std::move(candidate));
        }
    }
}

}  // namespace

AgentScanResult scan_codex(const std::filesystem::path& home,
                           const std::vector<std::filesystem::path>& chatGptRoots,
                           const ProcessSnapshot& snapshot, int64_t now) {
    const auto start = std::chrono::steady_clock::now();
    AgentScanResult result = new_agent_scan_result();

    const auto codexDir = home / ".codex";
    if (is_dir_followed(codexDir)) {
        result.detectedPaths.emplace_back(AppId::codex_chat_gpt, path_text(codexDir));
        add_worktrees(codexDir, snapshot, now, result);
        result.cacheTargets.push_back(codex_target(
            "Codex Cache", codexDir / "cache", IMPACT_CACHE_REGENERABLE, "Cache local do Codex"));
        result.cacheTargets.push_back(codex_target("Codex Temp (.tmp)", codexDir / ".tmp",
                                                   IMPACT_CACHE_REGENERABLE,
                                                   "Arquivos temporários do Codex"));
        const auto archived = codexDir / "archived_sessions";
        // Added only when the folder exists, unlike the cache folders above.
        if (stat_exists(archived)) {
            CacheTarget target = codex_target(
                "Codex Archived Sessions", archived, IMPACT_ARCHIVED_HISTORY,
                "Histórico compactado de sessões (.jsonl.zst) — revisar antes de apagar");
            // With safeDefault off, the target is auto-selectable only from 720 hours, that is 30
            // days, of age.
            target.minAgeHours = 720.0;
            target.safeDefault = false;
            target.riskLevel = RiskLevel::history_old;
            target.category = ItemCategory::archived_history;
            target.sessionState = SessionState::needs_review;
            result.cacheTargets.push_back(std::move(target));
        }
    }

    // ChatGPT roots are scanned even when ~/.codex is absent; each existing root adds all four
    // folders.
    for (const auto& root : chatGptRoots) {
        if (!is_dir_followed(root)) continue;
        result.detectedPaths.emplace_back(AppId::codex_chat_gpt, path_text(root));
        for (const char* sub : CHATGPT_CACHE_DIRS) {
            CacheTarget target =
                codex_target(std::string("ChatGPT ") + sub, root / sub, IMPACT_CACHE_REGENERABLE,
                             "Cache/logs do ChatGPT Desktop");
            // Locked while the snapshot sees Codex running.
            target.lockFlag = snapshot.codexRunning;
            result.cacheTargets.push_back(std::move(target));
        }
    }

    result.elapsedMs = elapsed_ms_since(start);
    return result;
}

// Passes the ChatGPT desktop folders as chatGptRoots.
AgentScanResult codex_scanner_task(const AgentScanInputs& inputs) {
    return scan_codex(inputs.home, inputs.roots.chatGptAppDirs, inputs.snapshot, inputs.now);
}

}  // namespace kestrom
