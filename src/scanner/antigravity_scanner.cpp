/*
 * Finds what Antigravity leaves under ~/.gemini/antigravity and its desktop folders and turns it
 * into scan results. Worktree checkouts become worktree candidates. Brain folders are classified
 * in parallel into items and active sessions. Fixed cache folders and the desktop shell's cache
 * folders become cache targets, which are measured later. A conversation is recent only when
 * Antigravity is running and its latest activity is under two hours old; latest activity is the
 * newest modification time among the folder, the conversation file, the side files and the
 * transcripts. Nothing is written, and unreadable entries are skipped.
 */
#include "scanner/antigravity_scanner.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "base/utf8.hpp"
#include "scanner/repo_discovery.hpp"
#include "scanner/scan_fs.hpp"
#include "scanner/scan_primitives.hpp"
#include "scanner/work_pool.hpp"

namespace kestrom {
namespace {

// Worktrees and brains both use this limit, and always together with the running flag.
constexpr double RECENT_HOURS = 2.0;
// Brains of 10240 bytes or less give no item, so nearly empty folders are not reported.
constexpr uint64_t BRAIN_SIZE_FLOOR = 10240;
constexpr const char* ACTIVE_REASON = "Antigravity em execução com conversa recente";

// The desktop folders Antigravity's Electron shell rebuilds, in the order they are reported.
constexpr const char* DESKTOP_CACHE_DIRS[] = {
    "Cache",           "Code Cache",  "GPUCache", "DawnGraphiteCache",
    "DawnWebGPUCache", "ShaderCache", "Crashpad", "logs"};

// A timestamp at or after now gives 0, so a future mtime counts as newest; now 7200 seconds after
// last gives 2.0, which is not below RECENT_HOURS.
double activity_age_hours(int64_t now, int64_t last) {
    return now > last ? static_cast<double>(now - last) / 3600.0 : 0.0;
}

// The title a plan file gives: its first "# " heading, unless that heading is empty or
// "task". Nothing when the file is unusable or its first heading does not qualify.
std::optional<std::string> heading_title(const std::filesystem::path& file) {
    // A failed read or invalid UTF-8 gives no title, so describe_brain moves on to the next plan
    // file.
    const auto content = read_whole_file(file);
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    std::string_view rest = *content;
    while (true) {
        const size_t nl = rest.find('\n');
        // Leading blanks are dropped, so an indented heading still counts; a "## Sub" line does
        // not start with "# " and is passed over.
        std::string_view line = trim_space_start(rest.substr(0, nl));
        if (line.starts_with("# ")) {
            while (line.starts_with("# ")) line.remove_prefix(2);
            const std::string_view text = trim_space(line);
            // An empty heading or "task" in any case ends the search with nothing; later headings
            // are never looked at.
            if (text.empty() || equals_ascii_nocase(text, "task")) return std::nullopt;
            return std::string(text);
        }
        // The last line has no newline, so reaching it without a heading gives nothing.
        if (nl == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(nl + 1);
    }
}

// Every Antigravity target is a regenerable cache; lockFlag makes cache_item treat it as held by
// the running app.
void add_cache_target(AgentScanResult& result, std::string name, std::filesystem::path path,
                      const char* description, bool lockFlag) {
    result.cacheTargets.push_back(safe_cache_target(AppId::antigravity, std::move(name),
                                                    std::move(path), IMPACT_CACHE_REGENERABLE,
                                                    description, lockFlag));
}

void add_worktrees(const std::filesystem::path& root, const std::filesystem::path& conversations,
                   const ProcessSnapshot& snapshot, int64_t now, AgentScanResult& result) {
    const auto worktrees = root / "worktrees";
    // A missing or unreadable worktrees folder yields no candidates.
    const auto names = list_dir_names(worktrees);
    if (!names) return;
    for (const auto& raw : *names) {
        const auto entry = worktrees / raw;
        if (!is_dir_followed(entry)) continue;
        // Each worktree folder is named by its conversation id; its activity, recency and note are
        // worked out once and shared by all its checkouts.
        const std::string id = lossy_utf8(raw);
        const auto conversation = find_conversation_file(conversations, id);
        const int64_t last = conversation_last_activity(conversations, id, conversation, entry);
        const bool recent =
            snapshot.antigravityRunning && activity_age_hours(now, last) < RECENT_HOURS;
        const std::string note = "Swarm/worktree da conversa " + truncate_scalars(id, 8) + " (" +
                                 (conversation ? "conversa salva" : "conversa ausente") + ")";

        // Every subfolder of a worktree folder is treated as one checkout.
        const auto checkouts = list_dir_names(entry);
        if (!checkouts) continue;
        for (const auto& checkoutName : *checkouts) {
            const auto checkout = entry / checkoutName;
            if (!is_dir_followed(checkout)) continue;
            WorktreeCandidate candidate;
            candidate.id = "agy-wt::" + path_key(checkout);
            candidate.name = lossy_utf8(checkoutName);
            candidate.path = path_text(checkout);
            candidate.note = note;
            // The parent repository is found from the checkout's gitdir and is also added to the
            // repository set of the full scan.
            candidate.parentRepo = read_gitdir(checkout);
            if (candidate.parentRepo) result.repos.insert(*candidate.parentRepo);
            candidate.sessionId = id;
            if (recent) candidate.activeReason = ACTIVE_REASON;
            candidate.agentActive = recent;
            // A checkout is marked orphaned when its worktree has no .db or .pb conversation,
            // whether or not it is recent.
            candidate.orphaned = !conversation;
            candidate.app = AppId::antigravity;
            result.worktreeCandidates.push_back(std::move(candidate));
        }
    }
}

}  // namespace

std::optional<std::filesystem::path> find_conversation_file(
    const std::filesystem::path& conversations, const std::string& id) {
    // .db is checked before .pb, so when both exist the .db file wins.
    for (const char* ext : {".db", ".pb"}) {
        auto file = conversations / (id + ext);
        if (stat_exists(file)) return file;
    }
    return std::nullopt;
}

int64_t conversation_last_activity(const std::filesystem::path& conversations,
                                   const std::string& id,
                                   const std::optional<std::filesystem::path>& conversationFile,
                                   const std::filesystem::path& folder) {
    // The folder's own mtime is the starting point; the result is the maximum over all sources.
    uint64_t last = modified_secs(folder);
    if (conversationFile) last = std::max(last, modified_secs(*conversationFile));
    const auto logs = folder / ".system_generated" / "logs";
    const std::filesystem::path sideFiles[] = {
        conversations / (id + ".db-wal"), conversations / (id + ".db-shm"),
        logs / "transcript.jsonl", logs / "transcript_full.jsonl"};
    for (const auto& file : sideFiles) {
        // A missing side file reads as 0 and so never raises the maximum.
        last = std::max(last, modified_secs(file));
    }
    // The unsigned maximum is clamped to INT64_MAX before the signed return.
    return last > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(last);
}

std::string describe_brain(const std::filesystem::path& brain, const std::string& id,
                           bool conversationExists) {
    // Every title shows at most the first 8 scalars of the id.
    const std::string shortId = truncate_scalars(id, 8);
    std::optional<std::string> title;
    // Plan files are tried in this order and the first qualifying heading wins; a plan titled
    // "Refactor parser" gives "Brain: Refactor parser (" plus the short id and ")".
    for (const char* file : {"implementation_plan.md", "walkthrough.md", "task.md"}) {
        if (auto heading = heading_title(brain / file)) {
            title = "Brain: " + truncate_scalars(*heading, 48) + " (" + shortId + ")";
            break;
        }
    }
    if (!title) {
        // Without a heading, the brain is named after the first listed entry that is neither
        // hidden nor "scratch".
        if (const auto names = list_dir_names(brain)) {
            for (const auto& raw : *names) {
                const std::string name = lossy_utf8(raw);
                if (name.starts_with(".") || name == "scratch") continue;
                title = "Brain " + truncate_scalars(name, 36) + " (" + shortId + ")";
                break;
            }
        }
    }
    if (!title) title = "Brain: " + shortId;
    // A bare or nearly bare title of a brain without its conversation says so instead.
    if (!conversationExists && title->starts_with("Brain: ") && title->size() >= 7 &&
        title->size() <= 20) {
        title = "Brain órfão: " + shortId;
    }
    return *title;
}

AntigravityBrainResult scan_antigravity_brain_dir(const AntigravityBrain& brain,
                                                  const std::filesystem::path& conversations,
                                                  const ProcessSnapshot& snapshot,
                                                  double staleHours, int64_t now) {
    AntigravityBrainResult out;
    const std::string& id = brain.name;
    const auto conversation = find_conversation_file(conversations, id);
    const int64_t last = conversation_last_activity(conversations, id, conversation, brain.path);
    // Age is measured from the latest activity, not from the folder's own mtime.
    const double age = activity_age_hours(now, last);
    const bool recent = snapshot.antigravityRunning && age < RECENT_HOURS;
    // A brain that is neither recent nor stale is dropped before the costly size walk; with
    // staleHours 24, an idle brain 5 hours old gives nothing. A recent brain is kept whatever its
    // age.
    if (!recent && age < staleHours) return out;
    const uint64_t size = dir_size(brain.path);
    // The floor also applies to recent brains, so a small active brain yields neither an item nor
    // a session.
    if (size <= BRAIN_SIZE_FLOOR) return out;
    const std::string title = describe_brain(brain.path, id, conversation.has_value());

    ScanItem item;
    item.id = "agy-brain::" + path_key(brain.path);
    item.app = AppId::antigravity;
    item.appLabel = std::string(app_label(AppId::antigravity));
    item.category = ItemCategory::session_data;
    item.name = title;
    item.path = path_text(brain.path);
    item.sizeBytes = size;
    item.lastModifiedEpoch = last;
    item.ageHours = age;
    item.sessionId = id;
    // The cases are checked in order: recent (protected, and also reported as an active session),
    // then no conversation file (orphan, auto-selectable), then old history.
    if (recent) {
        item.impactCode = IMPACT_ACTIVE_SESSION;
        item.sessionState = SessionState::active;
        item.riskLevel = RiskLevel::protected_active;
        item.safeToAutoSelect = false;
        item.sessionNote = "Sessão Antigravity ativa neste momento";
        item.activeReason = ACTIVE_REASON;

        ActiveSession session;
        session.app = AppId::antigravity;
        session.appLabel = item.appLabel;
        session.sessionId = id;
        // The session's cwd is the brain folder itself.
        session.cwd = item.path;
        session.name = title;
        session.status = "active";
        session.isRunning = true;
        out.session = std::move(session);
    } else if (!conversation) {
        item.impactCode = IMPACT_ORPHANED_BRAIN;
        item.sessionState = SessionState::orphaned;
        item.riskLevel = RiskLevel::safe_zero_loss;
        item.safeToAutoSelect = true;
        item.sessionNote = "Pasta brain órfã sem arquivo de conversa (.db/.pb) correspondente";
    } else {
        item.impactCode = IMPACT_INACTIVE_SESSION;
        item.sessionState = SessionState::inactive_session;
        item.riskLevel = RiskLevel::history_old;
        item.safeToAutoSelect = true;
        item.sessionNote = "Artefatos/mídia locais de conversa antiga do Antigravity";
    }
    out.item = std::move(item);
    return out;
}

AgentScanResult scan_antigravity(const std::filesystem::path& home,
                                 const std::vector<std::filesystem::path>& desktopRoots,
                                 const ProcessSnapshot& snapshot, double staleHours, int64_t now) {
    const auto start = std::chrono::steady_clock::now();
    AgentScanResult result = new_agent_scan_result();

    const auto root = home / ".gemini" / "antigravity";
    // Without this folder, only the desktop roots are checked.
    if (is_dir_followed(root)) {
        result.detectedPaths.emplace_back(AppId::antigravity, path_text(root));
        const auto conversations = root / "conversations";
        // Worktrees are listed one by one; only the brains below are scanned in parallel.
        add_worktrees(root, conversations, snapshot, now, result);

        std::vector<AntigravityBrain> brains;
        const auto brainRoot = root / "brain";
        if (const auto names = list_dir_names(brainRoot)) {
            for (const auto& raw : *names) {
                const auto entry = brainRoot / raw;
                if (is_dir_followed(entry)) brains.push_back({entry, lossy_utf8(raw)});
            }
        }
        // Each brain is scanned on its own; the results are then split, so a recent brain adds
        // both a session and an item.
        auto scanned = parallel_map(brains, [&](const AntigravityBrain& brain) {
            return scan_antigravity_brain_dir(brain, conversations, snapshot, staleHours, now);
        });
        for (auto& one : scanned) {
            if (one.session) result.activeSessions.push_back(std::move(*one.session));
            if (one.item) result.items.push_back(std::move(*one.item));
        }

        const char* localDescription = "Cache/temporários locais do Antigravity";
        // These three targets are added whether or not the folders exist, and never carry the lock
        // flag; existence and size are checked later in cache_item.
        add_cache_target(result, "Antigravity Cache", root / "cache", localDescription, false);
        add_cache_target(result, "Antigravity Crashes", root / "crashes", localDescription, false);
        add_cache_target(result, "Antigravity Scratch", root / "scratch", localDescription, false);
    }

    for (const auto& desktop : desktopRoots) {
        // Each desktop root that is a folder, following links, is reported as detected and offers
        // all eight cache folders; these are locked while Antigravity runs.
        if (!is_dir_followed(desktop)) continue;
        result.detectedPaths.emplace_back(AppId::antigravity, path_text(desktop));
        for (const char* sub : DESKTOP_CACHE_DIRS) {
            add_cache_target(result, std::string("Antigravity ") + sub, desktop / sub,
                             "Cache Electron/GPU/Logs do Antigravity", snapshot.antigravityRunning);
        }
    }

    // The time covers listing and brain classification only; cache targets are measured later.
    result.elapsedMs = elapsed_ms_since(start);
    return result;
}

// Only the antigravityAppDirs list of the shared roots is used.
AgentScanResult antigravity_scanner_task(const AgentScanInputs& inputs) {
    return scan_antigravity(inputs.home, inputs.roots.antigravityAppDirs, inputs.snapshot,
                            inputs.staleHours, inputs.now);
}

}  // namespace kestrom
