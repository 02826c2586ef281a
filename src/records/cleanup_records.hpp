#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_reader.hpp"
#include "records/scan_item.hpp"

namespace kestrom {

// How a removal or diet run gets rid of its targets.
enum class DeleteMode { recycle_bin, permanent };

std::string_view to_text(DeleteMode mode);

// The short form of one proposed item, copied from its ScanItem.
struct ProposalItemPreview {
    std::string id;
    std::string name;
    std::string appLabel;
    std::string path;
    std::uint64_t sizeBytes = 0;
    std::uint64_t heavyArtifactsBytes = 0;
    RiskLevel riskLevel = RiskLevel::safe_zero_loss;
    std::optional<bool> isDirty;
    std::optional<std::string> prState;

    bool operator==(const ProposalItemPreview&) const = default;
};

// One stored proposal.
struct CleanupProposal {
    std::string proposalId;
    std::int64_t createdAtEpoch = 0;
    std::string action;  // "delete" or "diet"
    std::vector<std::string> itemIds;
    std::vector<ProposalItemPreview> itemsPreview;
    std::uint64_t totalBytes = 0;
    bool hasCautionOrDirty = false;

    bool operator==(const CleanupProposal&) const = default;
};

// The outcome of one item in a run.
struct ItemOutcome {
    std::string id;
    std::string path;
    bool success = false;
    std::uint64_t freedBytes = 0;
    std::optional<std::string> error;
};

// The result of one removal or diet run. An empty `warnings` is left out of every form.
struct ExecutionResult {
    std::uint64_t totalRequested = 0;
    std::uint64_t succeeded = 0;
    std::uint64_t failed = 0;
    std::uint64_t totalFreedBytes = 0;
    std::vector<ItemOutcome> outcomes;
    std::vector<std::string> warnings;
};

// Declaration-order trees and value forms. Pure.
nlohmann::ordered_json to_ordered_json(const ProposalItemPreview& preview);
nlohmann::ordered_json to_ordered_json(const CleanupProposal& proposal);
nlohmann::ordered_json to_ordered_json(const ItemOutcome& outcome);
nlohmann::ordered_json to_ordered_json(const ExecutionResult& result);
nlohmann::json to_value(const CleanupProposal& proposal);
nlohmann::json to_value(const ExecutionResult& result);

// Pretty text of a proposal (the proposal file); fails only when the writer fails.
[[nodiscard]] std::expected<std::string, std::string> cleanup_proposal_to_json_pretty(
    const CleanupProposal& proposal);
// Compact and pretty text of a result; fail only when the writer fails.
[[nodiscard]] std::expected<std::string, std::string> execution_result_to_json(
    const ExecutionResult& result);
[[nodiscard]] std::expected<std::string, std::string> execution_result_to_json_pretty(
    const ExecutionResult& result);

// A proposal from JSON text; the error is the reader's message with its position. Pure.
[[nodiscard]] std::expected<CleanupProposal, std::string> deserialize_cleanup_proposal(
    std::string_view text);
ReadResult<CleanupProposal> read_cleanup_proposal(const JsonNode& node);
ReadResult<ProposalItemPreview> read_proposal_item_preview(const JsonNode& node);

// A mode from "recycle_bin" / "permanent" or {"permanent": null}; other names fail with
// "unknown variant", other JSON types with "invalid type".
ReadResult<DeleteMode> read_delete_mode(const JsonNode& node);
// The same from an already parsed value (no position in the error text).
[[nodiscard]] std::expected<DeleteMode, std::string> delete_mode_from_value(
    const nlohmann::json& value);

}  // namespace kestrom
