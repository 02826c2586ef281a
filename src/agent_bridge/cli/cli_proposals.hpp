#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "records/cleanup_records.hpp"
#include "records/scan_report.hpp"

namespace kestrom {

struct ExecuteOptions {
    std::string proposalId;
    DeleteMode mode = DeleteMode::recycle_bin;
    bool confirmed = false;
    bool force = false;
};

// Option finders of `propose`: the argument that follows the first occurrence of the option
// anywhere in the list (subcommand included); an option standing last counts as absent.
std::optional<std::string> find_preset_arg(const std::vector<std::string>& args);
std::optional<std::string> find_action_arg(const std::vector<std::string>& args);
std::optional<std::string> find_item_ids_arg(const std::vector<std::string>& args);
// Splits at commas, trims Unicode white space (NBSP, U+2003, ...) off each piece, drops empty
// pieces. Pure.
std::vector<std::string> parse_item_ids_list(const std::string& value);

// The arguments after `execute` to options, or the usage message to print.
[[nodiscard]] std::expected<ExecuteOptions, std::string> parse_execute_args(
    const std::vector<std::string>& args);

// Reads the proposal again, runs it against the report's items and adds the running-agent
// warnings. Removes files; fails with the proposal layer's text.
[[nodiscard]] std::expected<ExecutionResult, std::string> cli_execute_proposal(
    const std::string& proposals_folder, const std::string& proposal_id, DeleteMode mode,
    bool force, const ScanReport& report);

// Appends the running-agent warnings for the successful outcomes of `result`.
void add_running_agent_warnings(ExecutionResult& result, const ScanReport& report);

// The `propose` and `execute` subcommands on the argument list after "--cli" (element 0 is
// the subcommand). Return 0, 1 or 2; refusals happen before any scan.
int cli_propose(const std::vector<std::string>& args);
int cli_execute(const std::vector<std::string>& args);

}  // namespace kestrom
