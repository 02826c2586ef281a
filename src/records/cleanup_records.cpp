/*
 * Turns cleanup proposals, their item previews and run results into declaration-ordered JSON
 * trees, and reads proposals and delete modes back from JSON. Every text and value form of a
 * record comes from the one tree its to_ordered_json builds, so key order and null rules match
 * across forms. Readers open a node against a fixed field-name table, fill each member by its
 * index in that table, and check for failure once at the end.
 */
#include "records/cleanup_records.hpp"

#include <array>

#include "records/json_forms.hpp"

namespace kestrom {
namespace {

// Indexed by the enum's underlying value, so this order must follow DeleteMode's enumerators:
// recycle_bin is 0, permanent is 1.
constexpr std::array<std::string_view, 2> DELETE_MODE_NAMES = {"recycle_bin", "permanent"};

// The index of a name here is the number passed to required() in read_cleanup_proposal; reordering
// this table without renumbering those calls would read fields into the wrong members.
constexpr std::array<std::string_view, 7> PROPOSAL_FIELDS = {
    "proposalId",   "createdAtEpoch", "action",           "itemIds",
    "itemsPreview", "totalBytes",     "hasCautionOrDirty"};

// The same index rule holds for read_proposal_item_preview: isDirty is 7 and prState is 8.
constexpr std::array<std::string_view, 9> PREVIEW_FIELDS = {
    "id",        "name",    "appLabel", "path", "sizeBytes", "heavyArtifactsBytes",
    "riskLevel", "isDirty", "prState"};

}  // namespace

std::string_view to_text(DeleteMode mode) {
    // A value outside the table, such as an integer 2 cast to DeleteMode, gives an empty view
    // instead of reading past the end.
    const auto i = static_cast<std::size_t>(mode);
    return i < DELETE_MODE_NAMES.size() ? DELETE_MODE_NAMES[i] : std::string_view{};
}

nlohmann::ordered_json to_ordered_json(const ProposalItemPreview& p) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    j["appLabel"] = p.appLabel;
    j["path"] = p.path;
    j["sizeBytes"] = json_u64(p.sizeBytes);
    j["heavyArtifactsBytes"] = json_u64(p.heavyArtifactsBytes);
    // The risk level is written by its text name, and an absent isDirty or prState is written as
    // null rather than left out.
    j["riskLevel"] = std::string(to_text(p.riskLevel));
    j["isDirty"] = json_optional(p.isDirty);
    j["prState"] = json_optional(p.prState);
    return j;
}

nlohmann::ordered_json to_ordered_json(const CleanupProposal& p) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["proposalId"] = p.proposalId;
    j["createdAtEpoch"] = json_i64(p.createdAtEpoch);
    j["action"] = p.action;
    j["itemIds"] = json_strings(p.itemIds);
    nlohmann::ordered_json previews = nlohmann::ordered_json::array();
    for (const ProposalItemPreview& preview : p.itemsPreview) {
        previews.push_back(to_ordered_json(preview));
    }
    j["itemsPreview"] = std::move(previews);
    j["totalBytes"] = json_u64(p.totalBytes);
    j["hasCautionOrDirty"] = p.hasCautionOrDirty;
    return j;
}

nlohmann::ordered_json to_ordered_json(const ItemOutcome& o) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = o.id;
    j["path"] = o.path;
    j["success"] = o.success;
    j["freedBytes"] = json_u64(o.freedBytes);
    j["error"] = json_optional(o.error);
    return j;
}

nlohmann::ordered_json to_ordered_json(const ExecutionResult& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["totalRequested"] = json_u64(r.totalRequested);
    j["succeeded"] = json_u64(r.succeeded);
    j["failed"] = json_u64(r.failed);
    j["totalFreedBytes"] = json_u64(r.totalFreedBytes);
    nlohmann::ordered_json outcomes = nlohmann::ordered_json::array();
    for (const ItemOutcome& outcome : r.outcomes) outcomes.push_back(to_ordered_json(outcome));
    j["outcomes"] = std::move(outcomes);
    // Only warnings is dropped when empty; an empty outcomes list is still written as [].
    if (!r.warnings.empty()) j["warnings"] = json_strings(r.warnings);
    return j;
}

// The value form is the ordered tree with its keys re-sorted, so a generic value built from a
// record carries the same members as its texts.
nlohmann::json to_value(const CleanupProposal& p) {
    return to_value(to_ordered_json(p));
}
nlohmann::json to_value(const ExecutionResult& r) {
    return to_value(to_ordered_json(r));
}

std::expected<std::string, std::string> cleanup_proposal_to_json_pretty(const CleanupProposal& p) {
    return write_json_pretty(to_ordered_json(p));
}

std::expected<std::string, std::string> execution_result_to_json(const ExecutionResult& r) {
    return write_json_compact(to_ordered_json(r));
}

std::expected<std::string, std::string> execution_result_to_json_pretty(const ExecutionResult& r) {
    return write_json_pretty(to_ordered_json(r));
}

ReadResult<ProposalItemPreview> read_proposal_item_preview(const JsonNode& node) {
    auto fields = RecordFields::open(node, "ProposalItemPreview", PREVIEW_FIELDS);
    if (!fields) return std::unexpected(std::move(fields.error()));
    ProposalItemPreview p;
    fields->required(0, p.id, read_string);
    fields->required(1, p.name, read_string);
    fields->required(2, p.appLabel, read_string);
    fields->required(3, p.path, read_string);
    fields->required(4, p.sizeBytes, read_u64);
    fields->required(5, p.heavyArtifactsBytes, read_u64);
    fields->required(6, p.riskLevel, read_risk_level);
    fields->optional(7, p.isDirty, read_bool);
    fields->optional(8, p.prState, read_string);
    // Every field reader above runs before this single check, so a failure in an early field does
    // not skip the later calls.
    if (fields->failed()) return std::unexpected(fields->error());
    return p;
}

ReadResult<CleanupProposal> read_cleanup_proposal(const JsonNode& node) {
    auto fields = RecordFields::open(node, "CleanupProposal", PROPOSAL_FIELDS);
    if (!fields) return std::unexpected(std::move(fields.error()));
    CleanupProposal p;
    fields->required(0, p.proposalId, read_string);
    fields->required(1, p.createdAtEpoch, read_i64);
    fields->required(2, p.action, read_string);
    fields->required(3, p.itemIds, read_string_list);
    // Wrapped in a lambda because read_list takes the element reader as a second argument.
    fields->required(4, p.itemsPreview, [](const JsonNode& n) {
        return read_list<ProposalItemPreview>(n, read_proposal_item_preview);
    });
    fields->required(5, p.totalBytes, read_u64);
    fields->required(6, p.hasCautionOrDirty, read_bool);
    if (fields->failed()) return std::unexpected(fields->error());
    return p;
}

std::expected<CleanupProposal, std::string> deserialize_cleanup_proposal(std::string_view text) {
    return read_json_text<CleanupProposal>(text, read_cleanup_proposal);
}

ReadResult<DeleteMode> read_delete_mode(const JsonNode& node) {
    return read_enum<DeleteMode>(node, "DeleteMode", DELETE_MODE_NAMES);
}

std::expected<DeleteMode, std::string> delete_mode_from_value(const nlohmann::json& value) {
    ReadResult<DeleteMode> mode = read_delete_mode(json_node_from_value(value));
    // Only the error's text() is passed on, turning the structured read error into a plain string.
    if (!mode) return std::unexpected(mode.error().text());
    return *mode;
}

}  // namespace kestrom
