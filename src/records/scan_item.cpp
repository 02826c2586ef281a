/*
 * Gives the scan enums their JSON names and display labels, decides which items count as
 * reclaimable and safe, and builds a ScanItem's JSON. The name tables are indexed by each enum's
 * underlying value. The value form, the compact text and the pretty text are all derived from the
 * one ordered tree that to_ordered_json builds. read_risk_level parses with the same table it
 * writes with, so names round-trip.
 */
#include "records/scan_item.hpp"

#include <array>

#include "records/json_forms.hpp"

namespace kestrom {
namespace {

// Entry i must be the name of the enum value whose underlying value is i. For example,
// codex_chat_gpt is 3, so it maps to "codex_chat_gpt" and its label is "Codex / ChatGPT".
// Reordering either the enum or the table breaks that match.
constexpr std::array<std::string_view, 6> APP_ID_NAMES = {
    "claude", "cursor", "antigravity", "codex_chat_gpt", "hermes", "git_workspace"};
constexpr std::array<std::string_view, 6> APP_LABELS = {
    "Claude", "Cursor", "Antigravity", "Codex / ChatGPT", "Hermes", "Git / Workspace"};
constexpr std::array<std::string_view, 5> CATEGORY_NAMES = {
    "worktree", "orphaned_git_meta", "session_data", "archived_history", "cache"};
constexpr std::array<std::string_view, 6> SESSION_STATE_NAMES = {
    "active", "orphaned", "inactive_session", "safe_cache", "needs_review", "protected"};
constexpr std::array<std::string_view, 4> RISK_LEVEL_NAMES = {"safe_zero_loss", "history_old",
                                                              "caution_backup", "protected_active"};

template <std::size_t N, class E>
std::string_view name_of(const std::array<std::string_view, N>& names, E v) {
    // A value outside the table, such as a cast integer, gives an empty view instead of reading
    // past the array.
    const auto i = static_cast<std::size_t>(v);
    return i < N ? names[i] : std::string_view{};
}

// Copies the view into an owned string so the JSON node stores a string value.
std::string text_of(std::string_view s) {
    return std::string(s);
}

}  // namespace

std::string_view to_text(AppId v) {
    return name_of(APP_ID_NAMES, v);
}
std::string_view to_text(ItemCategory v) {
    return name_of(CATEGORY_NAMES, v);
}
std::string_view to_text(SessionState v) {
    return name_of(SESSION_STATE_NAMES, v);
}
std::string_view to_text(RiskLevel v) {
    return name_of(RISK_LEVEL_NAMES, v);
}
std::string_view app_label(AppId app) {
    return name_of(APP_LABELS, app);
}

bool is_reclaimable(SessionState state) {
    // Only active and protected_ are left out.
    return state == SessionState::orphaned || state == SessionState::inactive_session ||
           state == SessionState::safe_cache || state == SessionState::needs_review;
}

bool is_safe_item(const ScanItem& item) {
    // All four conditions must hold. A safe_zero_loss, auto-selectable, orphaned item that is
    // pinned is still not safe.
    return item.riskLevel == RiskLevel::safe_zero_loss && item.safeToAutoSelect &&
           is_reclaimable(item.sessionState) && !item.isPinned;
}

nlohmann::ordered_json to_ordered_json(const ScanItem& item) {
    // ordered_json keeps insertion order, so the keys appear in this sequence in both text forms.
    // appLabel is taken from the stored field, not from app_label(item.app).
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = item.id;
    j["app"] = text_of(to_text(item.app));
    j["appLabel"] = item.appLabel;
    j["category"] = text_of(to_text(item.category));
    j["sessionState"] = text_of(to_text(item.sessionState));
    j["riskLevel"] = text_of(to_text(item.riskLevel));
    j["impactCode"] = item.impactCode;
    j["name"] = item.name;
    j["path"] = item.path;
    j["sizeBytes"] = json_u64(item.sizeBytes);
    j["lastModifiedEpoch"] = json_i64(item.lastModifiedEpoch);
    j["ageHours"] = json_f64(item.ageHours);
    j["sessionId"] = json_optional(item.sessionId);
    j["sessionNote"] = item.sessionNote;
    j["parentRepo"] = json_optional(item.parentRepo);
    j["branch"] = json_optional(item.branch);
    j["isDirty"] = json_optional(item.isDirty);
    j["isMerged"] = json_optional(item.isMerged);
    j["unpushedCommits"] = json_optional(item.unpushedCommits);
    j["githubRepo"] = json_optional(item.githubRepo);
    j["prNumber"] = json_optional(item.prNumber);
    j["prState"] = json_optional(item.prState);
    j["prTitle"] = json_optional(item.prTitle);
    j["prUrl"] = json_optional(item.prUrl);
    j["heavyArtifactsBytes"] = json_u64(item.heavyArtifactsBytes);
    j["isPinned"] = item.isPinned;
    j["isPermanentBranch"] = item.isPermanentBranch;
    j["safeToAutoSelect"] = item.safeToAutoSelect;
    j["activeReason"] = json_optional(item.activeReason);
    return j;
}

nlohmann::json to_value(const ScanItem& item) {
    // Converting to nlohmann::json drops the insertion order, because its objects keep their keys
    // sorted.
    return to_value(to_ordered_json(item));
}
std::string to_compact_text(const ScanItem& item) {
    return write_json_compact(to_ordered_json(item));
}
std::string to_pretty_text(const ScanItem& item) {
    return write_json_pretty(to_ordered_json(item));
}

ReadResult<RiskLevel> read_risk_level(const JsonNode& node) {
    // Uses the same RISK_LEVEL_NAMES table as to_text, so every name that is written can be read
    // back.
    return read_enum<RiskLevel>(node, "RiskLevel", RISK_LEVEL_NAMES);
}

}  // namespace kestrom
