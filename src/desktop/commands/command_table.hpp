#pragma once

#include <span>
#include <string_view>

#include "desktop/app/desktop_app.hpp"
#include "desktop/commands/command_args.hpp"

namespace kestrom::desktop {

class DesktopApp;

enum class Runs {
    at_once,  // on the calling (main) thread, before invoke_handler returns
    task,     // on a worker of the task runtime
    // On a worker: the scan routine's answer. While it waits for the scan lock it holds no
    // worker (run_scan_async).
    scan,
    // On a worker; a successful answer is given once the rescan that follows the change has
    // ended, and the rescan waits for the scan lock without holding a worker.
    task_then_rescan,
};

using CommandBody = CommandResult (*)(DesktopApp& app, const CommandArgs& args);

struct CommandEntry {
    std::string_view name;
    Runs runs;
    CommandBody body;
};

// The eighteen commands of the page. Pure.
std::span<const CommandEntry> command_table();

// The entry with exactly this name (byte for byte), or nullptr.
const CommandEntry* find_command(std::string_view name);

// The page's answer for a body's result: the JSON text itself, or the error text as a JSON
// string. Pure.
CommandAnswer to_answer(const CommandResult& result);

}  // namespace kestrom::desktop
