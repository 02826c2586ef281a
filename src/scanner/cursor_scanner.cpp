/*
 * Reports Cursor data in four forms: cleanup remnants under ~/.cursor/projects as orphaned cache
 * targets, worktree checkouts as candidates, agent-store folders as session items measured on the
 * work pool, and desktop folders as cache targets. Activity is inferred, not read. A worktree or
 * store is active only while the snapshot sees Cursor running and it changed within RECENT_HOURS.
 * Desktop caches are locked whenever Cursor runs.
 */
#include "scanner/cursor_scanner.hpp"

#include <chrono>

#include "base/utf8.hpp"
#include "scanner/repo_discovery.hpp"
#include "scanner/scan_fs.hpp"
#include "scanner/scan_primitives.hpp"
#include "scanner/work_pool.hpp"

namespace kestrom {
namespace {

constexpr double RECENT_HOURS = 2.0;

// The desktop folders Cursor rebuilds on its own, in the order they are reported.
constexpr const char* DESKTOP_CACHE_DIRS[] = {
    "Cache",           "Code Cache",           "GPUCache", "DawnGraphiteCache",
    "DawnWebGPUCache", "CachedExtensionVSIXs", "Crashpad", "logs"};

// E.g. with Cursor running, a folder modified 1 hour ago is recent; with Cursor stopped nothing is
// recent.
bool is_recent(const ProcessSnapshot& snapshot, const std::filesystem::path& folder, int64_t now) {
    return snapshot.cursorRunning && age_hours(now, modified_secs(folder)) < RECENT_HOURS;
}

// Only folders whose names start with ".agent-data-cleanup" count; each becomes a safe cache
// target marked orphaned.
void add_cleanup_remnants(const std::filesystem::path& cursorDir, AgentScanResult& result) {
    const auto projects = cursorDir / "projects";
    const auto names = list_dir_names(projects);
    if (!names) return;
    for (const auto& raw : *names) {
        const auto entry = projects / raw;
        if (!raw.starts_with(".agent-data-cleanup") || !is_dir_followed(entry)) continue;
        CacheTarget target = safe_cache_target(
            AppId::cursor, "Cursor Cleanup Remnant (" + lossy_utf8(raw) + ")", entry,
            IMPACT_CACHE_REGENERABLE, "Sobras antigas de limpeza de dados de agente do Cursor");
        target.sessionState = SessionState::orphaned;
        result.cacheTargets.push_back(std::move(target));
    }
}

// The checkouts under one entry of ".cursor/worktrees": the entry itself when it holds
// ".git", else its children that do, else the entry itself.
std::vector<std::filesystem::path> checkouts_of(const std::filesystem::path& entry) {
    // An unlistable entry yields no checkouts at all, while a listable one without any ".git"
    // child is still reported as itself.
    if (stat_exists(entry / ".git")) return {entry};
    const auto names = list_dir_names(entry);
    if (!names) return {};
    std::vector<std::filesystem::path> found;
    for (const auto& raw : *names) {
        const auto child = entry / raw;
        // Children need both to be folders and to hold ".git"; plain files are ignored.
        if (is_dir_followed(child) && stat_exists(child / ".git")) found.push_back(child);
    }
    if (found.empty()) found.push_back(entry);
    return found;
}

void add_worktrees(const std::filesystem::path& cursorDir, const ProcessSnapshot& snapshot,
                   int64_t now, AgentScanResult& result) {
    const auto worktrees = cursorDir / "worktrees";
    const auto names = list_dir_names(worktrees);
    if (!names) return;
    for (const auto& raw : *names) {
        const auto entry = worktrees / raw;
        if (!is_dir_followed(entry)) continue;
        for (const auto& checkout : checkouts_of(entry)) {
            const bool recent = is_recent(snapshot, checkout, now);
            WorktreeCandidate candidate;
            candidate.id = "cursor-wt::" + path_key(checkout);
            // The name is the checkout folder's last component.
            candidate.name = lossy_utf8(checkout.filename().native());
            candidate.path = path_text(checkout);
            candidate.note = "Cursor worktree checkout";
            // A found parent repository is also added to the repositories set.
            candidate.parentRepo = read_gitdir(checkout);
            if (candidate.parentRepo) result.repos.insert(*candidate.parentRepo);
            if (recent) candidate.activeReason = "Cursor running with recent worktree";
            candidate.agentActive = recent;
            candidate.orphaned = false;
            candidate.app = AppId::cursor;
            result.worktreeCandidates.push_back(std::move(candidate));
        }
    }
}

// Every desktop folder is added without an existence check; cache_item later drops paths that
// cannot be read or hold under 4096 bytes.
void add_desktop_caches(const std::filesystem::path& root, const ProcessSnapshot& snapshot,
                        AgentScanResult& result) {
    for (const char* sub : DESKTOP_CACHE_DIRS) {
        result.cacheTargets.push_back(safe_cache_target(
            AppId::cursor, std::string("Cursor ") + sub, root / sub, IMPACT_CACHE_REGENERABLE,
            "Cache/logs regeneráveis do Cursor", snapshot.cursorRunning));
    }
}

}  // namespace

// Stores under 4096 bytes are dropped, the same floor cache_item applies to targets. Recent stores
// are active and protected; others are inactive and auto-selected only from staleHours of age.
std::optional<ScanItem> scan_cursor_agent_store(const CursorAgentStore& store, int64_t now,
                                                const ProcessSnapshot& snapshot,
                                                double staleHours) {
    const uint64_t size = dir_size(store.path);
    if (size < 4096) return std::nullopt;
    const uint64_t mtime = modified_secs(store.path);
    const double age = age_hours(now, mtime);
    const bool recent = snapshot.cursorRunning && age < RECENT_HOURS;

    ScanItem item;
    item.id = "cursor-store::" + path_key(store.path);
    item.app = AppId::cursor;
    item.appLabel = std::string(app_label(AppId::cursor));
    item.category = ItemCategory::session_data;
    item.name = "Cursor AgentStore " + truncate_scalars(store.name, 12);
    item.path = path_text(store.path);
    item.sizeBytes = size;
    item.lastModifiedEpoch = static_cast<int64_t>(mtime);
    item.ageHours = age;
    item.sessionId = store.name;
    item.sessionNote = "Store de agente local do Cursor";
    if (recent) {
        item.impactCode = IMPACT_ACTIVE_SESSION;
        item.sessionState = SessionState::active;
        item.riskLevel = RiskLevel::protected_active;
        item.safeToAutoSelect = false;
        item.activeReason = "Cursor em execução";
    } else {
        item.impactCode = IMPACT_INACTIVE_SESSION;
        item.sessionState = SessionState::inactive_session;
        item.riskLevel = RiskLevel::history_old;
        // E.g. with staleHours 72, a store 100 hours old is auto-selected.
        item.safeToAutoSelect = age >= staleHours;
    }
    return item;
}

AgentScanResult scan_cursor(const std::filesystem::path& home,
                            const std::vector<std::filesystem::path>& configRoots,
                            const std::vector<std::filesystem::path>& storeRoots,
                            const ProcessSnapshot& snapshot, double staleHours, int64_t now) {
    const auto start = std::chrono::steady_clock::now();
    AgentScanResult result = new_agent_scan_result();

    const auto cursorDir = home / ".cursor";
    if (is_dir_followed(cursorDir)) {
        result.detectedPaths.emplace_back(AppId::cursor, path_text(cursorDir));
        add_cleanup_remnants(cursorDir, result);
        add_worktrees(cursorDir, snapshot, now, result);
    }

    std::vector<CursorAgentStore> stores;
    for (const auto& root : storeRoots) {
        if (!is_dir_followed(root)) continue;
        result.detectedPaths.emplace_back(AppId::cursor, path_text(root));
        const auto names = list_dir_names(root);
        if (!names) continue;
        for (const auto& raw : *names) {
            const auto entry = root / raw;
            // Hidden entries and non-folders in a store root are not stores.
            if (raw.starts_with(".") || !is_dir_followed(entry)) continue;
            stores.push_back({entry, lossy_utf8(raw)});
        }
    }
    // Stores are measured on the work pool, since each needs a size walk; dropped stores leave no
    // item.
    auto storeItems = parallel_map(stores, [&](const CursorAgentStore& store) {
        return scan_cursor_agent_store(store, now, snapshot, staleHours);
    });
    for (auto& item : storeItems) {
        if (item) result.items.push_back(std::move(*item));
    }

    // Only existing config roots are reported and searched for desktop caches.
    for (const auto& root : configRoots) {
        if (!is_dir_followed(root)) continue;
        result.detectedPaths.emplace_back(AppId::cursor, path_text(root));
        add_desktop_caches(root, snapshot, result);
    }

    result.elapsedMs = elapsed_ms_since(start);
    return result;
}

// Desktop folders become configRoots and agent-store folders become storeRoots.
AgentScanResult cursor_scanner_task(const AgentScanInputs& inputs) {
    return scan_cursor(inputs.home, inputs.roots.cursorAppDirs, inputs.roots.cursorAgentStoreDirs,
                       inputs.snapshot, inputs.staleHours, inputs.now);
}

}  // namespace kestrom
