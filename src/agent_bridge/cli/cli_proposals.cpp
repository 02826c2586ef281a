/*
 * Handles the propose and execute subcommands. cli_propose checks its options, scans and prints a
 * new proposal as JSON. cli_execute parses and confirms its options, reads the saved proposal,
 * then scans and runs it through cli_execute_proposal. An unknown option, a missing confirmation
 * or a caution-or-dirty proposal without --force each returns 2 before any scan. After a run,
 * add_running_agent_warnings adds a warning for removed items whose app the scan saw running.
 */
#include "agent_bridge/cli/cli_proposals.hpp"

#include <cstdio>

#include "agent_bridge/cleanup/proposals.hpp"
#include "agent_bridge/cli/cli_output.hpp"
#include "base/utf8.hpp"
#include "records/json_forms.hpp"
#include "records/settings.hpp"
#include "scanner/full_scan.hpp"

namespace kestrom {

namespace {

const char* PROPOSE_USAGE =
    "Usage: kestrom --cli propose [--preset express|recommended|deep] [--action delete|diet] "
    "[--item-ids id1,id2]";
const char* EXECUTE_USAGE =
    "Usage: kestrom --cli execute --proposal <id> --confirm [--mode recycle_bin|permanent] "
    "[--force]";

// Returns whatever follows the first match, so "--preset --action" gives preset "--action".
// Starting at index 0 means the subcommand is compared too.
std::optional<std::string> find_value(const std::vector<std::string>& args, const char* option) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) return args[i + 1];
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> find_preset_arg(const std::vector<std::string>& args) {
    return find_value(args, "--preset");
}
std::optional<std::string> find_action_arg(const std::vector<std::string>& args) {
    return find_value(args, "--action");
}
std::optional<std::string> find_item_ids_arg(const std::vector<std::string>& args) {
    return find_value(args, "--item-ids");
}

// Example: "a, b,,c " gives ["a","b","c"], while "" and "," give an empty list; each piece runs to
// the next comma, or to the end when none is left.
std::vector<std::string> parse_item_ids_list(const std::string& value) {
    std::vector<std::string> ids;
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(',', start);
        std::string piece(trim_white_space(std::string_view(value).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (!piece.empty()) ids.push_back(std::move(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ids;
}

std::expected<ExecuteOptions, std::string> parse_execute_args(
    const std::vector<std::string>& args) {
    ExecuteOptions opts;
    std::optional<std::string> proposal;
    std::optional<std::string> confirm_id;
    bool confirm_flag = false;
    // One pass reads the options; a repeated option keeps its last value, and any argument not
    // listed, a stray value included, is a usage error.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--proposal") {
            if (i + 1 >= args.size())
                return std::unexpected(std::string("Missing value after --proposal"));
            // ++i consumes the value so the next turn does not read it as an option.
            proposal = args[++i];
        } else if (a == "--confirm-proposal") {
            if (i + 1 >= args.size())
                return std::unexpected(std::string("Missing value after --confirm-proposal"));
            confirm_id = args[++i];
        } else if (a == "--mode") {
            if (i + 1 >= args.size())
                return std::unexpected(std::string("Missing value after --mode"));
            const std::string& m = args[++i];
            if (m == "recycle_bin") {
                opts.mode = DeleteMode::recycle_bin;
            } else if (m == "permanent") {
                opts.mode = DeleteMode::permanent;
            } else {
                return std::unexpected("Invalid mode '" + m +
                                       "'. Use 'recycle_bin' or 'permanent'.");
            }
        } else if (a == "--confirm") {
            confirm_flag = true;
        } else if (a == "--force") {
            opts.force = true;
        } else {
            return std::unexpected("Unknown option '" + a + "'. " + EXECUTE_USAGE);
        }
    }
    // Without --proposal there is nothing to run, so the usage text is the error.
    if (!proposal) return std::unexpected(std::string(EXECUTE_USAGE));
    opts.proposalId = *proposal;
    // --confirm-proposal confirms only when its id equals the --proposal id exactly, so
    // "--proposal p1 --confirm-proposal p2" parses but stays unconfirmed.
    opts.confirmed = confirm_flag || (confirm_id && *confirm_id == opts.proposalId);
    return opts;
}

void add_running_agent_warnings(ExecutionResult& result, const ScanReport& report) {
    // Only successful outcomes are checked, and an outcome whose id matches no report item gets no
    // warning.
    for (const auto& outcome : result.outcomes) {
        if (!outcome.success) continue;
        const ScanItem* item = nullptr;
        for (const auto& candidate : report.items) {
            if (candidate.id == outcome.id) {
                item = &candidate;
                break;
            }
        }
        if (item == nullptr) continue;
        bool running = false;
        // One app entry for the item's app with processRunning set is enough.
        for (const auto& app : report.apps) {
            if (app.app == item->app && app.processRunning) running = true;
        }
        // A non-worktree item qualifies whenever its app runs. A worktree item qualifies only when
        // it has an active session, protected_active risk or an active reason.
        bool qualifies = running && (item->category != ItemCategory::worktree ||
                                     item->sessionState == SessionState::active ||
                                     item->riskLevel == RiskLevel::protected_active ||
                                     item->activeReason.has_value());
        if (!qualifies) continue;
        bool already = false;
        // A warning that already contains this outcome's path as a substring suppresses a second
        // one for it.
        for (const auto& w : result.warnings) {
            if (w.find(outcome.path) != std::string::npos) already = true;
        }
        if (already) continue;
        result.warnings.push_back(item->appLabel + " was running while '" + item->name + "' (" +
                                  outcome.path +
                                  ") was removed \xE2\x80\x94 part of the active environment may "
                                  "have been deleted.");
    }
}

std::expected<ExecutionResult, std::string> cli_execute_proposal(
    const std::string& proposals_folder, const std::string& proposal_id, DeleteMode mode,
    bool force, const ScanReport& report) {
    auto proposal = read_proposal(proposals_folder, proposal_id);
    if (!proposal) return std::unexpected(proposal.error());
    // The caution-or-dirty refusal is repeated here, so this function refuses on its own whatever
    // its caller checked.
    if (proposal->hasCautionOrDirty && !force) {
        return std::unexpected("Refused: proposal '" + proposal_id +
                               "' has hasCautionOrDirty=true. Review its items and pass --force "
                               "with --confirm if intentional.");
    }
    // execute_proposal gets the fresh scan's items, and the warnings are added against the same
    // report.
    auto run = execute_proposal(proposals_folder, proposal_id, mode, report.items);
    if (!run) return std::unexpected(run.error());
    ExecutionResult result = std::move(run->result);
    add_running_agent_warnings(result, report);
    return result;
}

int cli_propose(const std::vector<std::string>& args) {
    // Starts at 1 to skip "propose". Any other argument starting with "--" ends the command with
    // code 2 before settings load, and option values are checked too, so "--preset --x" is
    // refused.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() >= 2 && a.compare(0, 2, "--") == 0 && a != "--preset" && a != "--action" &&
            a != "--item-ids") {
            cli_err("Unknown option '" + a + "'. " + PROPOSE_USAGE);
            return 2;
        }
    }
    std::optional<std::string> preset = find_preset_arg(args);
    // action defaults to "delete", while preset stays absent when not given. ids is set, possibly
    // to an empty list, only when --item-ids has a value.
    std::string action = find_action_arg(args).value_or("delete");
    std::optional<std::vector<std::string>> ids;
    if (auto raw = find_item_ids_arg(args)) ids = parse_item_ids_list(*raw);

    AppSettings settings = load_settings();
    FullScanResult scan = full_scan(settings);
    auto proposal = create_proposal(scan.report.items, preset, ids, action);
    if (!proposal) {
        cli_err(proposal.error());
        return 1;
    }
    auto text = cleanup_proposal_to_json_pretty(*proposal);
    if (!text) {
        cli_err(text.error());
        return 1;
    }
    cli_out(*text + "\n");
    return 0;
}

int cli_execute(const std::vector<std::string>& args) {
    // Drops the subcommand so parse_execute_args sees only options; an empty list stays empty.
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    auto opts = parse_execute_args(rest);
    if (!opts) {
        cli_err(opts.error());
        return 2;
    }
    // Checked before the proposal is read, so without confirmation nothing is read, scanned or
    // deleted.
    if (!opts->confirmed) {
        cli_err(
            "Confirmation required: --cli execute refuses to run without --confirm (or "
            "--confirm-proposal " +
            opts->proposalId + "). Nothing was deleted.");
        return 2;
    }
    const std::string folder = proposals_dir();
    auto proposal = read_proposal(folder, opts->proposalId);
    if (!proposal) {
        cli_err(proposal.error());
        return 1;
    }
    // This refusal comes before the scan; cli_execute_proposal checks it again.
    if (proposal->hasCautionOrDirty && !opts->force) {
        cli_err("Refused: proposal '" + opts->proposalId +
                "' contains caution or dirty items (hasCautionOrDirty=true). Pass --force together "
                "with --confirm after reviewing.");
        return 2;
    }
    AppSettings settings = load_settings();
    FullScanResult scan = full_scan(settings);
    auto result =
        cli_execute_proposal(folder, opts->proposalId, opts->mode, opts->force, scan.report);
    if (!result) {
        cli_err(result.error());
        return 1;
    }
    auto text = execution_result_to_json_pretty(*result);
    if (!text) {
        cli_err(text.error());
        return 1;
    }
    cli_out(*text + "\n");
    // Code 1 only when there were failures and no success; a partial success, or a run with
    // neither counted, gives 0.
    return result->failed > 0 && result->succeeded == 0 ? 1 : 0;
}

}  // namespace kestrom
