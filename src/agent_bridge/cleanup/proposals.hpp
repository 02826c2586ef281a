#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "fs/fs_calls.hpp"
#include "records/cleanup_records.hpp"
#include "records/scan_item.hpp"

namespace kestrom {

// <config dir>/proposals. Creates nothing.
std::string proposals_dir();

// Selections by the eligibility table; each keeps report order and takes an item once.
std::vector<ScanItem> select_items_by_ids(const std::vector<ScanItem>& items,
                                          const std::string& action,
                                          const std::vector<std::string>& ids);
std::vector<ScanItem> select_express_items(const std::vector<ScanItem>& items,
                                           const std::string& action);
std::vector<ScanItem> select_recommended_items(const std::vector<ScanItem>& items,
                                               const std::string& action);
std::vector<ScanItem> select_deep_items(const std::vector<ScanItem>& items,
                                        const std::string& action);

ProposalItemPreview proposal_item_preview(const ScanItem& item);

// <folder>/<id>.json, or "Invalid proposal_id format" when the id is not [A-Za-z0-9_-]+.
[[nodiscard]] std::expected<std::string, std::string> proposal_file_path(const std::string& folder,
                                                                         const std::string& id);

// Selects, purges proposals older than a day and stores a new proposal file (never replacing
// another one). Writes to the proposals folder; fails with a message text.
[[nodiscard]] std::expected<CleanupProposal, std::string> create_proposal(
    const std::vector<ScanItem>& items, const std::optional<std::string>& preset,
    const std::optional<std::vector<std::string>>& item_ids, const std::string& action,
    const FsCalls& calls = system_fs_calls());

// The stored proposal; the id is validated before any file access. Reads only.
[[nodiscard]] std::expected<CleanupProposal, std::string> read_proposal(const std::string& folder,
                                                                        const std::string& id);

// A copy of the items in which the proposal's worktrees carry a fresh dirty state
// (with_fresh_worktree_state; runs git).
std::vector<ScanItem> recheck_proposed_items(const std::vector<ScanItem>& items,
                                             const CleanupProposal& proposal);

struct ProposalRun {
    CleanupProposal proposal;
    ExecutionResult result;
};

// Runs a stored proposal against a fresh scan's items: removes or diets the still-eligible
// items (those that pass recheck_refusal too), deletes the file after a success and adds the
// freed bytes to the settings' totals. The whole run holds an exclusive lock on the proposal
// file, so a second run of the same proposal waits, then finds it executed.
[[nodiscard]] std::expected<ProposalRun, std::string> execute_proposal(
    const std::string& folder, const std::string& id, DeleteMode mode,
    const std::vector<ScanItem>& items);

}  // namespace kestrom
