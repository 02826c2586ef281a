#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/scan_item.hpp"

namespace kestrom {

// The running processes at one moment, and which agents are among them.
struct ProcessSnapshot {
    std::set<uint32_t> pids;
    bool claudeRunning = false;
    bool cursorRunning = false;
    bool antigravityRunning = false;
    bool codexRunning = false;
    bool hermesRunning = false;
};

// The flag that belongs to `app`; always false for git_workspace. Pure.
bool process_running(const ProcessSnapshot& snapshot, AppId app);

// Adds one process to the snapshot: its id, and the flags its name and command-line arguments
// (raw bytes, lower-cased here) turn on. Flags already set stay set. Pure.
void add_process(ProcessSnapshot& snapshot, uint32_t pid, std::string_view name,
                 const std::vector<std::string>& args);

// Reads the process table once from /proc (every numeric entry's "comm" and "cmdline").
// Never fails: a process whose name or command line cannot be read adds what could be read.
// The scanning process never counts as an agent, nor does a child of it whose command line is
// still its own (started, not yet replaced by its program): their ids are listed, no flag is set.
ProcessSnapshot capture_processes();

// The same from a /proc-like folder, with `self_pid` standing for the scanning process (0: none),
// so that tests can build a table by hand.
ProcessSnapshot capture_processes_from(const std::string& proc_root, uint32_t self_pid);

}  // namespace kestrom
