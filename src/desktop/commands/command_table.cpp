/*
 * Dispatches the page's commands by name. COMMANDS pairs each name with a body and a Runs mode.
 * invoke_handler finds the entry, runs at_once bodies on the calling thread, and otherwise spawns
 * a task on the runtime. In that task a scan command goes through run_scan_async, and a
 * task_then_rescan command holds its successful answer until the following rescan ends. answer_of,
 * failed_answer and to_answer turn a body's result or an escaped exception into a CommandAnswer,
 * and deliver hands it to the responder, logging a responder that throws instead of letting it
 * escape.
 */
#include "desktop/commands/command_table.hpp"

#include <cstdio>
#include <memory>

#include "desktop/app/app_context.hpp"
#include "desktop/app/scan_routine.hpp"
#include "desktop/commands/cleanup_commands.hpp"
#include "desktop/commands/desktop_helpers.hpp"
#include "desktop/commands/settings_commands.hpp"
#include "desktop/net/support_diagnostics.hpp"
#include "desktop/net/support_ticket.hpp"
#include "desktop/net/update_service.hpp"
#include "records/auto_clean_history.hpp"
#include "records/desktop_answers.hpp"
#include "records/json_forms.hpp"
#include "records/settings_slot.hpp"

namespace kestrom::desktop {

namespace {

// The answer of commands that have no result; to_answer passes it on as JSON null.
const std::string NULL_JSON = "null";

CommandResult get_settings(DesktopApp& app, const CommandArgs&) {
    auto settings = reload_settings(app.state.settings);
    if (!settings) return std::unexpected(settings.error());
    return app_settings_compact(*settings);
}

CommandResult get_last_scan(DesktopApp& app, const CommandArgs&) {
    std::optional<ScanReport> stored;
    {
        // The report is copied under the lock and serialized after the lock is released; with no
        // report yet, the answer is JSON null.
        auto last = app.state.last_report.lock();
        if (last.failed()) return std::unexpected(std::string("Erro ao ler última varredura"));
        stored = *last;
    }
    if (!stored) return NULL_JSON;
    return to_compact_text(*stored);
}

// Shared by scan_now and the dispatcher's callback for the scan command, so both give the same
// answer for the same report.
CommandResult scan_answer(const std::expected<ScanReport, std::string>& report) {
    if (!report) return std::unexpected(report.error());
    return to_compact_text(*report);
}

// The dispatcher runs the scan routine itself for this command, without holding a worker while
// it waits for the scan lock; the body is the same call made blocking.
CommandResult scan_now(DesktopApp& app, const CommandArgs&) {
    return scan_answer(run_scan(app));
}

CommandResult pick_workspace_folder(DesktopApp& app, const CommandArgs&) {
    auto folder = app.runtime.run_blocking([] { return pick_folder_dialog(); });
    // The outer failure is the job; a cancelled or empty choice answers null, and a chosen folder
    // goes out as a JSON string.
    if (!folder) return std::unexpected("Folder picker failed: " + folder.error());
    if (!*folder) return NULL_JSON;
    return write_json_compact(nlohmann::json(**folder));
}

CommandResult open_in_explorer_command(DesktopApp&, const CommandArgs& args) {
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());
    if (auto opened = open_in_explorer(*path); !opened) return std::unexpected(opened.error());
    return NULL_JSON;
}

CommandResult open_url_in_browser(DesktopApp&, const CommandArgs& args) {
    auto url = args.text("url");
    if (!url) return std::unexpected(url.error());
    if (auto opened = open_url(*url); !opened) return std::unexpected(opened.error());
    return NULL_JSON;
}

CommandResult open_recycle_bin_command(DesktopApp&, const CommandArgs&) {
    // Whether xdg-open started is not reported, so the answer is always null.
    open_recycle_bin();
    return NULL_JSON;
}

CommandResult get_auto_clean_history(DesktopApp&, const CommandArgs&) {
    std::string json = "[";
    for (const AutoCleanEntry& entry : load_auto_clean_history()) {
        // Anything past the opening bracket means an entry is already written: no entries give [],
        // two give [e1,e2].
        if (json.size() > 1) json += ',';
        json += auto_clean_entry_compact(entry);
    }
    return json + "]";
}

CommandResult get_agent_integration_info(DesktopApp&, const CommandArgs&) {
    return serialize_integration_info(build_integration_info());
}

// The diagnostics from the two numbers of the stored report and the held error text, each
// copied under its own lock (one after the other, never both); a failed lock gives nothing.
SupportDiagnostics current_diagnostics(DesktopApp& app) {
    std::optional<LastScanFacts> last_scan;
    {
        auto last = app.state.last_report.lock();
        if (!last.failed() && last->has_value())
            last_scan = LastScanFacts{(*last)->durationMs, (*last)->items.size()};
    }
    std::optional<std::string> last_error;
    {
        auto held = app.state.last_error.lock();
        if (!held.failed()) last_error = *held;
    }
    return build_support_diagnostics(running_app_version(), last_scan, last_error);
}

CommandResult get_support_diagnostics_preview(DesktopApp& app, const CommandArgs&) {
    return serialize_support_diagnostics(current_diagnostics(app));
}

CommandResult submit_support_ticket(DesktopApp& app, const CommandArgs& args) {
    // The arguments are read in this order, and the first one that fails is the answer.
    auto kind = args.text("kind");
    if (!kind) return std::unexpected(kind.error());
    auto message = args.text("message");
    if (!message) return std::unexpected(message.error());
    auto email = args.optional_text("email");
    if (!email) return std::unexpected(email.error());
    auto include = args.boolean("includeDiagnostics");
    if (!include) return std::unexpected(include.error());

    const std::string version = running_app_version();
    std::optional<SupportDiagnostics> diagnostics;
    // Diagnostics are taken here, on the worker, before the blocking job; the job receives only
    // copies and takes none of the state locks.
    if (*include) diagnostics = current_diagnostics(app);
    SupportTicketInput input{std::move(*kind), std::move(*message), std::move(*email)};
    auto joined = app.runtime.run_blocking(
        [input = std::move(input), diagnostics, version, endpoint = app.services.support] {
            return send_support_ticket(input, diagnostics, version, "linux", endpoint);
        });
    // support_job_outcome folds the job's failure and the sending's own result into one answer.
    auto answer = support_job_outcome(std::move(joined));
    if (!answer) return std::unexpected(answer.error());
    return write_json_compact(*answer);
}

CommandResult check_for_update_command(DesktopApp& app, const CommandArgs&) {
    auto joined = app.runtime.run_blocking(
        [config = app.services.updater] { return check_for_update(config); });
    // The outer layer is the job failing; the inner one is check_for_update's own error.
    if (!joined) return std::unexpected("Update check failed: " + joined.error());
    if (!*joined) return std::unexpected(joined->error());
    return serialize_update_check_result(**joined);
}

// Returns only when the update did not end in a restart.
CommandResult install_update_command(DesktopApp& app, const CommandArgs&) {
    // install_update gets a callback that restarts the application; app is captured by reference
    // inside the blocking job.
    auto joined = app.runtime.run_blocking([&app] {
        return install_update(app.services.updater, app.services.program_path,
                              [&app] { return app.shell.restart_app(); });
    });
    if (!joined) return std::unexpected("Failed to install update: " + joined.error());
    // Any text install_update returns is answered as an error, so this command has no success
    // answer.
    return std::unexpected(*joined);
}

// find_command takes the first entry with a matching name, so a repeated name would never be
// reached. The bodies that call run_blocking are all listed as task or task_then_rescan, and
// scan_now as scan; none of them runs at_once.
constexpr CommandEntry COMMANDS[] = {
    {"get_settings", Runs::at_once, get_settings},
    {"get_last_scan", Runs::at_once, get_last_scan},
    {"scan_now", Runs::scan, scan_now},
    {"save_app_settings", Runs::task_then_rescan, save_app_settings_command},
    {"toggle_pin_path", Runs::task_then_rescan, toggle_pin_path_command},
    {"delete_selected_items", Runs::task_then_rescan, delete_selected_items_command},
    {"diet_worktrees", Runs::task_then_rescan, diet_worktrees_command},
    {"inspect_item_contents", Runs::task, inspect_item_contents_command},
    {"pick_workspace_folder", Runs::task, pick_workspace_folder},
    {"open_in_explorer", Runs::at_once, open_in_explorer_command},
    {"open_url_in_browser", Runs::at_once, open_url_in_browser},
    {"open_recycle_bin", Runs::at_once, open_recycle_bin_command},
    {"get_auto_clean_history", Runs::at_once, get_auto_clean_history},
    {"get_agent_integration_info", Runs::at_once, get_agent_integration_info},
    {"get_support_diagnostics_preview", Runs::at_once, get_support_diagnostics_preview},
    {"submit_support_ticket", Runs::task, submit_support_ticket},
    {"check_for_update", Runs::task, check_for_update_command},
    {"install_update", Runs::task, install_update_command},
};

// The error answer for what escaped a command, with a line on standard error.
CommandAnswer failed_answer(const CommandEntry& entry, std::exception_ptr failure) {
    // The same cause goes to standard error with the command's name and to the page as "Command
    // failed: <cause>".
    std::string cause = describe_exception(failure);
    std::string line = "[command] " + std::string(entry.name) + " failed: " + cause + "\n";
    std::fputs(line.c_str(), stderr);
    return to_answer(std::unexpected("Command failed: " + cause));
}

// Runs a body and turns whatever it does into one answer; an escaping exception becomes an
// error answer (and a line on standard error) instead of a call never answered.
CommandAnswer answer_of(const CommandEntry& entry, DesktopApp& app, const CommandArgs& args) {
    try {
        // to_answer runs inside the try as well, so an exception from it is caught too.
        return to_answer(entry.body(app, args));
    } catch (...) {
        return failed_answer(entry, std::current_exception());
    }
}

void deliver(const Responder& respond, CommandAnswer answer) {
    try {
        // A responder that throws would otherwise escape into the caller or the worker task; here
        // the answer is lost and only logged.
        respond(std::move(answer));
    } catch (...) {
        std::string line =
            "[command] answer not delivered: " + describe_exception(std::current_exception()) +
            "\n";
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace

std::span<const CommandEntry> command_table() {
    return COMMANDS;
}

const CommandEntry* find_command(std::string_view name) {
    for (const CommandEntry& entry : COMMANDS)
        if (entry.name == name) return &entry;
    return nullptr;
}

CommandAnswer to_answer(const CommandResult& result) {
    // A success is already JSON text and goes out as it is; an error text is encoded as a JSON
    // string, so ERR_NO_SCAN becomes "ERR_NO_SCAN" with its quotes.
    if (result) return {true, *result};
    return {false, write_json_compact(nlohmann::json(result.error()))};
}

bool invoke_handler(DesktopApp& app, const std::string& command,
                    const std::optional<std::string>& args_json, Responder respond) {
    const CommandEntry* entry = find_command(command);
    // An unknown name returns false without calling respond, and answering it is left to the
    // caller.
    if (!entry) return false;

    if (entry->runs == Runs::at_once) {
        // at_once arguments are parsed here; the other modes parse them inside the task, on the
        // worker.
        CommandArgs args(command, args_json);
        deliver(respond, answer_of(*entry, app, args));
        return true;
    }

    // The task owns the call; a task that could not be queued never runs, so it is answered here.
    bool started = app.runtime.spawn(command, [&app, entry, command, args_json, respond] {
        // The scan command's body is not called here and its arguments are not parsed;
        // run_scan_async runs the scan, and its callback answers.
        if (entry->runs == Runs::scan) {
            run_scan_async(app, [entry, respond](std::expected<ScanReport, std::string> report,
                                                 std::exception_ptr failure) {
                deliver(respond,
                        failure ? failed_answer(*entry, failure) : to_answer(scan_answer(report)));
            });
            return;
        }
        CommandArgs args(command, args_json);
        CommandAnswer answer = answer_of(*entry, app, args);
        // Only a success waits for the rescan; an error answer is delivered at once, and no rescan
        // follows.
        if (entry->runs == Runs::task_then_rescan && answer.ok) {
            // The change is made; the answer waits for the rescan, whose result it ignores.
            run_scan_async(app, [entry, respond, answer](std::expected<ScanReport, std::string>,
                                                         std::exception_ptr failure) {
                // An exception from the rescan replaces the held success with an error answer.
                deliver(respond, failure ? failed_answer(*entry, failure) : answer);
            });
            return;
        }
        deliver(respond, std::move(answer));
    });
    if (!started)
        deliver(respond, to_answer(std::unexpected("Command failed: no thread to run " + command)));
    // true for any known command, even one answered with the queueing failure.
    return true;
}

}  // namespace kestrom::desktop
