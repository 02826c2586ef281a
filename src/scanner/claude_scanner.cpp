/*
 * Builds the Claude scan result in a fixed order: session files under ~/.claude/sessions come
 * first, because the session ids and working folders of running processes they yield are what
 * later marks worktree sessions and session-data entries as active. Worktree project folders and
 * session-data entries are then turned into items on the work pool, and cache targets for Claude
 * Code and the desktop app are listed last. Project folder names encode a path with dashes. The
 * worktree behind one is found by matching encoded names against existing folders, and only when
 * that fails by plain decoding.
 */
#include "scanner/claude_scanner.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "scanner/cache_target.hpp"
#include "scanner/scan_fs.hpp"
#include "scanner/scan_primitives.hpp"
#include "scanner/work_pool.hpp"

namespace kestrom {
namespace {

// Splits a project folder name into repository part and worktree name, being the encoding of
// "/.claude/worktrees/"; e.g. "-home-u-repo--claude-worktrees-feat" gives "-home-u-repo" and
// "feat".
constexpr std::string_view WORKTREE_MARKER = "--claude-worktrees-";

// Listings allowed while matching one encoded name against the disk; a name can only match
// along existing folders, so real names stay far below this.
constexpr size_t RESOLVE_LISTING_BUDGET = 512;

// Scans left to right, so each "--" pair becomes `doubled` and each lone dash `single`; e.g.
// "a--b-c" with "/." and '/' gives "a/.b/c", and "---" gives `doubled` then `single`.
std::string replace_dashes(std::string_view s, std::string_view doubled, char single) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            out += doubled;
            ++i;
        } else if (s[i] == '-') {
            out += single;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Tests bytes, not characters: every byte of a multibyte UTF-8 character is 0x80 or above and
// fails, which encode_claude_path_text relies on.
bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Depth-first match of `rest` against the entries of `dir`; each call spends one listing from
// `budget`, shared by the whole search. Because encoding is lossy, several entries can match a
// prefix (both "home" and "home-u" match "home-u-repo"), so every match is explored and each full
// match that is a folder is collected.
void resolve_from(const std::filesystem::path& dir, std::string_view rest, size_t& budget,
                  ClaudeDirMatches& found) {
    // An exhausted budget leaves folders unsearched, so the result can no longer be called
    // complete.
    if (budget == 0) {
        found.complete = false;
        return;
    }
    --budget;
    auto names = list_dir_names(dir);
    // An unlistable folder may hold a match, so the result is marked incomplete rather than empty.
    if (!names) {
        found.complete = false;
        return;
    }
    // Sorting makes the order of `found.dirs` stable between runs, which is what lets callers take
    // its front.
    std::sort(names->begin(), names->end());
    for (const auto& name : *names) {
        const std::string enc = encode_claude_path_text(lossy_utf8(name));
        // A prefix alone is not enough; the next character must be the dash that encodes "/",
        // checked below, or the text must end here.
        if (!rest.starts_with(enc)) continue;
        const auto child = dir / name;
        if (rest.size() == enc.size()) {
            if (is_dir_followed(child)) found.dirs.push_back(child);
        } else if (rest[enc.size()] == '-' && is_dir_followed(child)) {
            resolve_from(child, rest.substr(enc.size() + 1), budget, found);
        }
    }
}

// Where a worktree session folder points, as far as the disk can tell.
struct ProjectTarget {
    std::filesystem::path repo;
    std::filesystem::path target;
    // Set on every return of locate_project_target; true means the worktree folder was not found
    // on disk.
    bool missing = true;
    bool resolved = false;  // the repository was matched against an existing folder
};

// Tries the disk first when the repository part is an absolute encoded path: for each matching
// repository, in sorted order, the first entry of ".claude/worktrees" whose encoded name equals
// the worktree name wins. Otherwise it falls back to plain decoding with `resolved` false.
ProjectTarget locate_project_target(std::string_view repoPart, std::string_view worktreeName) {
    ProjectTarget t;
    if (repoPart.starts_with('-')) {
        const ClaudeDirMatches repos = resolve_claude_encoded_dirs(repoPart);
        for (const auto& repo : repos.dirs) {
            const auto dir = repo / ".claude" / "worktrees";
            // The name ended right at the marker, so the worktrees folder itself is the target.
            if (worktreeName.empty()) {
                if (stat_exists(dir / "")) return {repo, dir / "", false, true};
                continue;
            }
            // A candidate without a listable worktrees folder is skipped and the next repository
            // is tried.
            auto names = list_dir_names(dir);
            if (!names) continue;
            std::sort(names->begin(), names->end());
            for (const auto& name : *names) {
                // Compared in encoded form because the session folder name holds only the
                // encoding; e.g. a worktree folder "feat.x" encodes to "feat-x".
                if (encode_claude_path_text(lossy_utf8(name)) != worktreeName) continue;
                if (stat_exists(dir / name)) return {repo, dir / name, false, true};
            }
        }
        // Only a search that saw every candidate may call the worktree gone; after a partial
        // one the repository that holds it may be among those not seen.
        if (!repos.dirs.empty() && repos.complete) {
            // The first repository in sorted traversal order stands for all of them when no
            // worktree was found.
            const auto& repo = repos.dirs.front();
            const auto target = repo / ".claude" / "worktrees" / std::string(worktreeName);
            return {repo, target, !stat_exists(target), true};
        }
    }
    // Reached when the repository part is not absolute, nothing matched, or the search was
    // partial. Decoding is lossy: "-home-my-repo" becomes "/home/my/repo" even when the folder is
    // "/home/my-repo".
    t.repo = std::filesystem::path(decode_claude_project_dir(repoPart));
    t.target = t.repo / ".claude" / "worktrees" / std::string(worktreeName);
    t.missing = !stat_exists(t.target);
    return t;
}

// Fills the fields shared by worktree sessions and session-data entries, with age taken from the
// path's modification time; callers add id, name, size and classification.
ScanItem claude_session_item_base(const std::filesystem::path& path, int64_t now) {
    ScanItem item;
    item.app = AppId::claude;
    item.appLabel = app_label(AppId::claude);
    item.category = ItemCategory::session_data;
    item.path = path_text(path);
    const uint64_t mtime = modified_secs(path);
    item.lastModifiedEpoch = static_cast<int64_t>(mtime);
    item.ageHours = age_hours(now, mtime);
    item.heavyArtifactsBytes = 0;
    item.isPinned = false;
    item.isPermanentBranch = false;
    return item;
}

// Auto-selected only once old enough; e.g. with staleHours 48, an age of 50 hours selects it and
// 40 does not.
void classify_inactive(ScanItem& item, double staleHours) {
    item.impactCode = "inactive_session";
    item.sessionState = SessionState::inactive_session;
    item.riskLevel = RiskLevel::history_old;
    item.safeToAutoSelect = item.ageHours >= staleHours;
}

// Active sessions are protected and never auto-selected, whatever their age.
void classify_active(ScanItem& item, std::string reason) {
    item.impactCode = "active_session";
    item.sessionState = SessionState::active;
    item.riskLevel = RiskLevel::protected_active;
    item.safeToAutoSelect = false;
    item.activeReason = std::move(reason);
}

// A session file as Claude Code writes it; nothing when it is not readable UTF-8 JSON.
std::optional<ActiveSession> read_session_file(const std::filesystem::path& file,
                                               const ProcessSnapshot& snapshot) {
    // Files that cannot be read or are not valid UTF-8 are dropped before parsing.
    const auto content = read_whole_file(file);
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    // The `false` argument turns off exceptions, so bad JSON yields a discarded value instead of
    // throwing.
    const auto doc = nlohmann::json::parse(*content, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;

    // Only string values count; a document that is not an object yields nothing for every key, so
    // its empty session id makes scan_claude skip it.
    auto text_of = [&](const char* key) -> std::optional<std::string> {
        if (!doc.is_object()) return std::nullopt;
        const auto it = doc.find(key);
        if (it == doc.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };

    ActiveSession s;
    s.app = AppId::claude;
    s.appLabel = app_label(AppId::claude);
    if (doc.is_object()) {
        const auto it = doc.find("pid");
        // Integer literals only: nlohmann keeps 12.0 and 1e3 as floats.
        if (it != doc.end() && it->is_number_unsigned()) {
            s.pid = static_cast<uint32_t>(it->get<uint64_t>());
        }
    }
    // A missing session id becomes empty, which scan_claude treats as no session.
    s.sessionId = text_of("sessionId").value_or("");
    s.cwd = text_of("cwd");
    s.name = text_of("name");
    s.status = text_of("status").value_or("unknown");
    // Running needs a nonzero pid present in the process snapshot; pid 0 never counts.
    s.isRunning = s.pid && *s.pid != 0 && snapshot.pids.contains(*s.pid);
    return s;
}

// Every Claude cache target is a regenerable cache under the "cache" prefix, auto-selectable at
// any age; only `lockFlag` varies between callers.
CacheTarget claude_cache_target(std::string name, std::filesystem::path path,
                                std::string description, bool lockFlag) {
    CacheTarget t;
    t.minAgeHours = std::nullopt;
    t.name = std::move(name);
    t.path = std::move(path);
    t.idPrefix = "cache";
    t.kind = "cache_regenerable";
    t.description = std::move(description);
    t.safeDefault = true;
    t.lockFlag = lockFlag;
    t.riskLevel = RiskLevel::safe_zero_loss;
    t.category = ItemCategory::cache;
    t.app = AppId::claude;
    t.sessionState = SessionState::safe_cache;
    return t;
}

}  // namespace

// E.g. "C--Users-me-repo" gives "C:\Users\me\repo", "-home-u--cfg" gives "/home/u/.cfg", and a
// name with neither prefix comes back unchanged.
std::string decode_claude_project_dir(std::string_view name) {
    if (name.empty()) return "";
    for (const char* drive : {"C--", "F--", "D--"}) {
        if (name.size() >= 3 && name.starts_with(drive)) {
            return std::string(1, drive[0]) + ":\\" + replace_dashes(name.substr(3), "\\.", '\\');
        }
    }
    if (name.starts_with('-')) return "/" + replace_dashes(name.substr(1), "/.", '/');
    return std::string(name);
}

// E.g. "é-x.y" gives "--x-y": the two-byte "é" adds one dash for its lead byte and none for its
// continuation byte, and both "-" and "." become dashes.
std::string encode_claude_path_text(std::string_view text) {
    std::string out;
    for (unsigned char c : lossy_utf8(text)) {
        if (is_ascii_alnum(c)) {
            out += static_cast<char>(c);
        } else if ((c & 0xC0) != 0x80) {
            out += '-';  // one dash per character, not per byte
        }
    }
    return out;
}

ClaudeDirMatches resolve_claude_encoded_dirs(std::string_view encoded) {
    ClaudeDirMatches found;
    // Only absolute encodings can be matched from the root; anything else gives no folders while
    // staying complete.
    if (!encoded.starts_with('-')) return found;
    encoded.remove_prefix(1);
    // A lone "-" is the encoding of the root itself.
    if (encoded.empty()) {
        found.dirs.emplace_back("/");
        return found;
    }
    size_t budget = RESOLVE_LISTING_BUDGET;
    resolve_from("/", encoded, budget, found);
    return found;
}

// A running session whose working folder is the worktree wins over everything, even a missing
// worktree. Otherwise a missing worktree makes the session orphaned and auto-selectable at once,
// and an existing one makes it inactive, subject to staleHours.
ClaudeProjectResult scan_claude_project_dir(const ClaudeProjectDir& dir,
                                            const std::set<std::string>& liveCwds, int64_t now,
                                            double staleHours) {
    const std::string_view name = dir.name;
    std::string_view repoPart = name;
    std::string_view worktreeName;
    if (const size_t at = name.find(WORKTREE_MARKER); at != std::string_view::npos) {
        repoPart = name.substr(0, at);
        std::string_view after = name.substr(at + WORKTREE_MARKER.size());
        // The worktree name stops at a second marker if there is one; e.g.
        // "-r--claude-worktrees-a--claude-worktrees-b" gives "a".
        worktreeName = after.substr(0, after.find(WORKTREE_MARKER));
    }
    const ProjectTarget where = locate_project_target(repoPart, worktreeName);
    // Both sides go through path_key, since liveCwds holds path_key of each running session's cwd.
    const std::string targetKey = path_key(where.target);
    const bool live = !liveCwds.empty() && liveCwds.contains(targetKey);

    ClaudeProjectResult result;
    // The repository is reported only when it exists as a folder, even though parentRepo below is
    // always filled.
    if (is_dir_followed(where.repo)) result.repo = where.repo;

    ScanItem& item = result.item;
    item = claude_session_item_base(dir.path, now);
    item.id = "claude-proj::" + path_key(dir.path);
    item.name = "Claude worktree session: " + std::string(worktreeName);
    item.sizeBytes = dir_size(dir.path);
    item.sessionId = std::string(worktreeName);
    item.parentRepo = path_text(where.repo);
    if (where.missing) {
        item.sessionNote = "Original worktree no longer exists (" + path_text(where.target) + ")";
    } else {
        // An unresolved target was built from the decoded repository part only, so the note
        // decodes the whole folder name instead.
        const std::string full =
            where.resolved ? path_text(where.target) : decode_claude_project_dir(name);
        item.sessionNote = "Session history for " + full;
    }
    if (live) {
        classify_active(item, "Active Claude PID in this worktree");
    } else if (where.missing) {
        item.impactCode = "orphaned_session";
        item.sessionState = SessionState::orphaned;
        item.riskLevel = RiskLevel::safe_zero_loss;
        item.safeToAutoSelect = true;
    } else {
        classify_inactive(item, staleHours);
    }
    return result;
}

std::optional<ScanItem> scan_claude_session_file(const ClaudeSessionEntry& entry,
                                                 const std::set<std::string>& liveSessions,
                                                 int64_t now, double staleHours) {
    // A size of 0 drops the entry, so empty folders and files are not reported.
    const uint64_t size = dir_size(entry.path);
    if (size == 0) return std::nullopt;
    // Entries are matched by name against the running session ids, so only entries named after a
    // running session are active.
    const bool live = !liveSessions.empty() && liveSessions.contains(entry.name);

    ScanItem item = claude_session_item_base(entry.path, now);
    item.id = "claude-sess::" + path_key(entry.path);
    // The session id is cut to 12 scalars to keep the label short.
    item.name = entry.label + ": " + truncate_scalars(entry.name, 12);
    item.sizeBytes = size;
    item.sessionId = entry.name;
    if (live) {
        classify_active(item, "PID ativo em ~/.claude/sessions");
        item.sessionNote = "Sessão em execução";
    } else {
        classify_inactive(item, staleHours);
        item.sessionNote = "Sessão encerrada sem processo ativo";
    }
    return item;
}

AgentScanResult scan_claude(const std::filesystem::path& home,
                            const std::vector<std::filesystem::path>& configRoots,
                            const std::vector<std::filesystem::path>& logRoots, double staleHours,
                            const ProcessSnapshot& snapshot, int64_t now) {
    const auto start = std::chrono::steady_clock::now();
    AgentScanResult result = new_agent_scan_result();
    std::set<std::string> liveSessions;
    const auto claudeDir = home / ".claude";

    if (is_dir_followed(claudeDir)) {
        result.detectedPaths.emplace_back(AppId::claude, path_text(claudeDir));

        const auto sessionsDir = claudeDir / "sessions";
        if (const auto names = list_dir_names(sessionsDir)) {
            for (const auto& name : *names) {
                const std::filesystem::path file = sessionsDir / name;
                // Only ".json" files are read as session files.
                if (file.extension().native() != ".json") continue;
                auto session = read_session_file(file, snapshot);
                if (!session || session->sessionId.empty()) continue;
                // Every session with an id is reported, but only running ones feed the live sets
                // used by the passes below.
                if (session->isRunning) {
                    liveSessions.insert(session->sessionId);
                    if (session->cwd) result.liveCwds.insert(path_key(*session->cwd));
                }
                result.activeSessions.push_back(std::move(*session));
            }
        }

        std::vector<ClaudeProjectDir> projects;
        const auto projectsDir = claudeDir / "projects";
        if (const auto names = list_dir_names(projectsDir)) {
            for (const auto& name : *names) {
                std::string text = lossy_utf8(name);
                // Only project folders naming a worktree session are scanned; other project
                // histories are left out.
                if (text.find(WORKTREE_MARKER) == std::string::npos) continue;
                const auto path = projectsDir / name;
                if (!is_dir_followed(path)) continue;
                projects.push_back({path, std::move(text)});
            }
        }
        // Bound before the parallel pass; the live sets are not written again while workers read
        // them.
        const auto& liveCwds = result.liveCwds;
        auto projectResults = parallel_map(projects, [&](const ClaudeProjectDir& dir) {
            return scan_claude_project_dir(dir, liveCwds, now, staleHours);
        });
        for (auto& r : projectResults) {
            if (r.repo) result.repos.insert(*r.repo);
            result.items.push_back(std::move(r.item));
        }

        static constexpr std::pair<const char*, const char*> SESSION_DATA[] = {
            {"file-history", "File History Claude"},
            {"session-env", "Session Env Claude"},
            {"tasks", "Tasks Claude"}};
        std::vector<ClaudeSessionEntry> entries;
        for (const auto& [folder, label] : SESSION_DATA) {
            const auto dir = claudeDir / folder;
            const auto names = list_dir_names(dir);
            if (!names) continue;
            // Every entry counts, file or folder; scan_claude_session_file measures it and drops
            // the empty ones.
            for (const auto& name : *names)
                entries.push_back({dir / name, lossy_utf8(name), label});
        }
        auto sessionItems = parallel_map(entries, [&](const ClaudeSessionEntry& entry) {
            return scan_claude_session_file(entry, liveSessions, now, staleHours);
        });
        for (auto& item : sessionItems) {
            if (item) result.items.push_back(std::move(*item));
        }

        // Claude Code's own caches are never locked, unlike the desktop targets below.
        result.cacheTargets.push_back(claude_cache_target(
            "Claude Shell Snapshots", claudeDir / "shell-snapshots",
            "Snapshots temporários de shell criados por sessões antigas", false));
        result.cacheTargets.push_back(claude_cache_target(
            "Claude Cache", claudeDir / "cache", "Cache de modelos/dados do Claude Code", false));
        result.cacheTargets.push_back(claude_cache_target(
            "Claude Telemetry", claudeDir / "telemetry", "Logs de telemetria locais", false));
    }

    const std::string desktopNote = "Cache/logs regeneráveis do Claude Desktop";
    // Desktop targets are added even when ~/.claude is absent, and are locked while the snapshot
    // sees Claude running.
    const bool locked = snapshot.claudeRunning;
    for (const auto& root : logRoots) {
        result.cacheTargets.push_back(
            claude_cache_target("Claude Desktop Logs", root, desktopNote, locked));
    }
    static constexpr std::pair<const char*, const char*> DESKTOP_FOLDERS[] = {
        {"Claude AppData Cache", "Cache"},
        {"Claude Code Cache", "Code Cache"},
        {"Claude GPU Cache", "GPUCache"},
        {"Claude Logs", "logs"}};
    for (const auto& root : configRoots) {
        for (const auto& [name, folder] : DESKTOP_FOLDERS) {
            result.cacheTargets.push_back(
                claude_cache_target(name, root / folder, desktopNote, locked));
        }
    }

    result.elapsedMs = elapsed_ms_since(start);
    return result;
}

// The desktop folders become configRoots and the desktop log folders become logRoots.
AgentScanResult claude_scanner_task(const AgentScanInputs& inputs) {
    return scan_claude(inputs.home, inputs.roots.claudeDesktopDirs,
                       inputs.roots.claudeDesktopLogDirs, inputs.staleHours, inputs.snapshot,
                       inputs.now);
}

}  // namespace kestrom
