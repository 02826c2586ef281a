/*
 * Maps each command name to its body and to a rule for where it runs, and turns every outcome into
 * exactly one answer. invoke_handler finds the entry; Runs::at_once bodies run on the calling
 * thread, and Runs::task bodies are spawned on the runtime's workers. Either way answer_of turns
 * the body's result or exception into a CommandAnswer, and deliver hands it to the responder.
 */
#include "desktop/command_table.hpp"

#include <cstdio>
#include <memory>

#include "desktop/app_context.hpp"
#include "desktop/cleanup_commands.hpp"
#include "desktop/desktop_helpers.hpp"
#include "desktop/scan_routine.hpp"
#include "desktop/settings_commands.hpp"
#include "records/auto_clean_history.hpp"
#include "records/desktop_answers.hpp"
#include "records/json_forms.hpp"
#include "records/settings_slot.hpp"

namespace kestrom::desktop {

namespace {

// The answer text for commands that succeed with no value, or that find nothing stored.
const std::string NULL_JSON = "null";

CommandResult get_settings(DesktopApp& app, const CommandArgs&) {
    auto settings = reload_settings(app.state.settings);
    if (!settings) return std::unexpected(settings.error());
    return app_settings_compact(*settings);
}

CommandResult get_last_scan(DesktopApp& app, const CommandArgs&) {
    std::optional<ScanReport> stored;
    {
        // The report is copied out under the lock and serialized after the guard is gone, so the
        // lock is held only for the copy.
        auto last = app.state.last_report.lock();
        if (last.failed()) return std::unexpected(std::string("Erro ao ler última varredura"));
        stored = *last;
    }
    // When no scan is stored yet the answer is JSON null, not an error.
    if (!stored) return NULL_JSON;
    return to_compact_text(*stored);
}

CommandResult scan_now(DesktopApp& app, const CommandArgs&) {
    // run_scan blocks this thread until a scan ends, which is why scan_now is a task command run
    // on a worker and never on the caller's thread.
    auto report = run_scan(app);
    if (!report) return std::unexpected(report.error());
    return to_compact_text(*report);
}

CommandResult pick_workspace_folder(DesktopApp& app, const CommandArgs&) {
    // The dialog runs on the blocking pool. The outer expected fails only when the job threw or no
    // thread took it, while an empty inner optional means no folder came back and answers null.
    auto folder = app.runtime.run_blocking([] { return pick_folder_dialog(); });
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
    open_recycle_bin();
    return NULL_JSON;
}

CommandResult get_auto_clean_history(DesktopApp&, const CommandArgs&) {
    std::string json = "[";
    for (const AutoCleanEntry& entry : load_auto_clean_history()) {
        // A length above 1 means an entry already follows the opening bracket, so a comma is
        // needed; an empty history answers "[]".
        if (json.size() > 1) json += ',';
        json += auto_clean_entry_compact(entry);
    }
    return json + "]";
}

CommandResult get_agent_integration_info(DesktopApp&, const CommandArgs&) {
    return serialize_integration_info(build_integration_info());
}

// Support tickets and updates are built as separate pieces and not yet connected here.
CommandResult get_support_diagnostics_preview(DesktopApp&, const CommandArgs&) {
    return std::unexpected(std::string("Support diagnostics are not available in this build"));
}

CommandResult submit_support_ticket(DesktopApp&, const CommandArgs& args) {
    if (auto kind = args.text("kind"); !kind) return std::unexpected(kind.error());
    if (auto message = args.text("message"); !message) return std::unexpected(message.error());
    if (auto email = args.optional_text("email"); !email) return std::unexpected(email.error());
    if (auto include = args.boolean("includeDiagnostics"); !include)
        return std::unexpected(include.error());
    return std::unexpected(std::string("Support tickets are not available in this build"));
}

CommandResult check_for_update(DesktopApp&, const CommandArgs&) {
    return std::unexpected(std::string("Update checks are not available in this build"));
}

CommandResult install_update(DesktopApp&, const CommandArgs&) {
    return std::unexpected(std::string("Updates are not available in this build"));
}

// find_command searches in this order and takes the first match, so a repeated name would never be
// reached. at_once bodies hold up invoke_handler's caller for as long as they run.
constexpr CommandEntry COMMANDS[] = {
    {"get_settings", Runs::at_once, get_settings},
    {"get_last_scan", Runs::at_once, get_last_scan},
    {"scan_now", Runs::task, scan_now},
    {"save_app_settings", Runs::task, save_app_settings_command},
    {"toggle_pin_path", Runs::task, toggle_pin_path_command},
    {"delete_selected_items", Runs::task, delete_selected_items_command},
    {"diet_worktrees", Runs::task, diet_worktrees_command},
    {"inspect_item_contents", Runs::task, inspect_item_contents_command},
    {"pick_workspace_folder", Runs::task, pick_workspace_folder},
    {"open_in_explorer", Runs::at_once, open_in_explorer_command},
    {"open_url_in_browser", Runs::at_once, open_url_in_browser},
    {"open_recycle_bin", Runs::at_once, open_recycle_bin_command},
    {"get_auto_clean_history", Runs::at_once, get_auto_clean_history},
    {"get_agent_integration_info", Runs::at_once, get_agent_integration_info},
    {"get_support_diagnostics_preview", Runs::at_once, get_support_diagnostics_preview},
    {"submit_support_ticket", Runs::task, submit_support_ticket},
    {"check_for_update", Runs::task, check_for_update},
    {"install_update", Runs::task, install_update},
};

// Runs a body and turns whatever it does into one answer; an escaping exception becomes an
// error answer (and a line on standard error) instead of a call never answered.
CommandAnswer answer_of(const CommandEntry& entry, DesktopApp& app, const CommandArgs& args) {
    try {
        return to_answer(entry.body(app, args));
    } catch (...) {
        std::string cause = describe_exception(std::current_exception());
        std::string line = "[command] " + std::string(entry.name) + " failed: " + cause + "\n";
        std::fputs(line.c_str(), stderr);
        // The caller gets "Command failed: <cause>"; only the stderr line names the command.
        return to_answer(std::unexpected("Command failed: " + cause));
    }
}

void deliver(const Responder& respond, CommandAnswer answer) {
    try {
        // A throwing responder is caught here so it cannot escape into invoke_handler's caller or
        // out of the worker's task; its answer is lost and only the stderr line remains.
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
    if (result) return {true, *result};
    // Success text is passed on unchanged, so bodies must already return JSON; an error text such
    // as Bad "x" is sent as the JSON string "Bad \"x\"".
    return {false, write_json_compact(nlohmann::json(result.error()))};
}

bool invoke_handler(DesktopApp& app, const std::string& command,
                    const std::optional<std::string>& args_json, Responder respond) {
    const CommandEntry* entry = find_command(command);
    // An unknown name returns false without calling respond, leaving the answer to the caller.
    if (!entry) return false;

    if (entry->runs == Runs::at_once) {
        CommandArgs args(command, args_json);
        deliver(respond, answer_of(*entry, app, args));
        return true;
    }

    // The task owns the call; a task that could not be queued never runs, so it is answered here.
    bool started = app.runtime.spawn(command, [&app, entry, command, args_json, respond] {
        CommandArgs args(command, args_json);
        deliver(respond, answer_of(*entry, app, args));
    });
    // spawn returns false only when the task was not queued and so will never run, so this is the
    // only answer in that case, given on the calling thread.
    if (!started)
        deliver(respond, to_answer(std::unexpected("Command failed: no thread to run " + command)));
    return true;
}

}  // namespace kestrom::desktop
