/*
 * Declares ScanItem, the record of one scan finding, together with its enums, their text and label
 * functions, the impact-code strings and the JSON forms. Each enum's declaration order is
 * significant, because scan_item.cpp indexes its name tables by the underlying value.
 * is_reclaimable and is_safe_item filter items on the state, the risk, the auto-select flag and
 * the pin.
 */
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "records/json_reader.hpp"

namespace kestrom {

// The source an item belongs to.
enum class AppId { claude, cursor, antigravity, codex_chat_gpt, hermes, git_workspace };

// The order must match CATEGORY_NAMES in scan_item.cpp.
enum class ItemCategory { worktree, orphaned_git_meta, session_data, archived_history, cache };

// The order must match SESSION_STATE_NAMES, where index 5 is written as "protected".
enum class SessionState {
    active,
    orphaned,
    inactive_session,
    safe_cache,
    needs_review,
    // The trailing underscore is there because protected is a C++ keyword; the JSON name has no
    // underscore.
    protected_
};

// The order must match RISK_LEVEL_NAMES, which read_risk_level also parses against.
enum class RiskLevel { safe_zero_loss, history_old, caution_backup, protected_active };

// The JSON names of the values (also their plain text for comparisons).
std::string_view to_text(AppId v);
// Each result views a static table, so it stays valid for the whole program. An out-of-range value
// gives an empty view.
std::string_view to_text(ItemCategory v);
std::string_view to_text(SessionState v);
std::string_view to_text(RiskLevel v);

// The display label of a source: "Claude", ..., "Codex / ChatGPT", "Git / Workspace".
std::string_view app_label(AppId app);

// "orphaned", "inactive_session", "safe_cache" and "needs_review".
bool is_reclaimable(SessionState state);

// The impact-code vocabulary.
inline constexpr std::string_view IMPACT_CACHE_REGENERABLE = "cache_regenerable";
// impactCode is a plain std::string that to_ordered_json copies unchanged, so these spellings are
// what appears in the JSON.
inline constexpr std::string_view IMPACT_PKG_CACHE_REDOWNLOAD = "pkg_cache_redownload";
inline constexpr std::string_view IMPACT_GIT_META_ORPHAN = "git_meta_orphan";
inline constexpr std::string_view IMPACT_ORPHANED_BRAIN = "orphaned_brain";
inline constexpr std::string_view IMPACT_ORPHANED_SESSION = "orphaned_session";
inline constexpr std::string_view IMPACT_INACTIVE_SESSION = "inactive_session";
inline constexpr std::string_view IMPACT_ACTIVE_SESSION = "active_session";
inline constexpr std::string_view IMPACT_ARCHIVED_HISTORY = "archived_history";
inline constexpr std::string_view IMPACT_HERMES_SNAPSHOTS = "hermes_snapshots";
inline constexpr std::string_view IMPACT_HERMES_ARTIFACT = "hermes_artifact";
inline constexpr std::string_view IMPACT_HERMES_BACKUP = "hermes_backup";
inline constexpr std::string_view IMPACT_APP_RUNNING_LOCK = "app_running_lock";
inline constexpr std::string_view IMPACT_APP_LIVE_RUNTIME = "app_live_runtime";
inline constexpr std::string_view IMPACT_PINNED = "pinned";
inline constexpr std::string_view IMPACT_PERMANENT_BRANCH = "permanent_branch";
inline constexpr std::string_view IMPACT_PR_OPEN = "pr_open";
inline constexpr std::string_view IMPACT_DIRTY_WORKTREE = "dirty_worktree";
inline constexpr std::string_view IMPACT_UNPUSHED_COMMITS = "unpushed_commits";
inline constexpr std::string_view IMPACT_PR_MERGED_CLEAN = "pr_merged_clean";
inline constexpr std::string_view IMPACT_BRANCH_MERGED_LOCAL = "branch_merged_local";
inline constexpr std::string_view IMPACT_INACTIVE_WORKTREE = "inactive_worktree";

// One finding of a scan.
struct ScanItem {
    std::string id;
    // A default-constructed item is claude, cache, active and safe_zero_loss. Because active is
    // not reclaimable, is_safe_item is false for it.
    AppId app = AppId::claude;
    // Stored separately from app, and written as given, so it can differ from app_label(app).
    std::string appLabel;
    ItemCategory category = ItemCategory::cache;
    SessionState sessionState = SessionState::active;
    RiskLevel riskLevel = RiskLevel::safe_zero_loss;
    std::string impactCode;
    std::string name;
    std::string path;
    std::uint64_t sizeBytes = 0;
    std::int64_t lastModifiedEpoch = 0;
    // A double, so fractional hours such as 1.5 are kept.
    double ageHours = 0.0;
    // Leaving an optional empty keeps "unknown" distinct from an empty string or from false.
    std::optional<std::string> sessionId;
    std::string sessionNote;
    std::optional<std::string> parentRepo;
    std::optional<std::string> branch;
    std::optional<bool> isDirty;
    std::optional<bool> isMerged;
    // A 32-bit count, unlike the 64-bit byte and PR-number fields.
    std::optional<std::uint32_t> unpushedCommits;
    std::optional<std::string> githubRepo;
    std::optional<std::uint64_t> prNumber;
    std::optional<std::string> prState;
    std::optional<std::string> prTitle;
    std::optional<std::string> prUrl;
    std::uint64_t heavyArtifactsBytes = 0;
    bool isPinned = false;
    bool isPermanentBranch = false;
    // One of the four conditions is_safe_item checks; setting it alone does not make an item safe.
    bool safeToAutoSelect = false;
    std::optional<std::string> activeReason;
};

// Risk "safe_zero_loss", safeToAutoSelect, a reclaimable state and not pinned.
bool is_safe_item(const ScanItem& item);

// The three forms of an item. Pure.
nlohmann::ordered_json to_ordered_json(const ScanItem& item);
// All three forms start from to_ordered_json, so a member added there appears in each of them.
nlohmann::json to_value(const ScanItem& item);
std::string to_compact_text(const ScanItem& item);
std::string to_pretty_text(const ScanItem& item);

// A risk level from its name or from {"name": null}; other names fail with "unknown variant".
ReadResult<RiskLevel> read_risk_level(const JsonNode& node);

}  // namespace kestrom
