#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/shell.hpp"
#include "records/settings.hpp"

namespace kestrom::desktop {

// ok: compact JSON result ("null" for none); !ok: a JSON string holding the error text.
struct CommandAnswer {
    bool ok;
    std::string json;
};
// Called exactly once, from any thread.
using Responder = std::function<void(CommandAnswer)>;

// Owns AppState (the one shared state), the task runtime (worker + blocking pools), a Shell&.
class DesktopApp;

// Created once by the GTK start-up; lives until the process ends (never destroyed: exit is via
// _exit). Starts the runtime's threads; touches no file.
std::unique_ptr<DesktopApp> make_desktop_app(Shell& shell, AppSettings settings);

// `start_minimized` as the start-up computes it from the settings and argv (pure).
bool compute_start_minimized(const AppSettings& settings, const std::vector<std::string>& argv);

// The dispatcher. Returns false for a name outside the command table (the shell then rejects the
// call with its own not-found message). args_json is the argument object's JSON text, or
// std::nullopt when the page sent raw bytes. Argument-type rejections are answered through
// `respond` with ok=false and the shell-style message.
bool invoke_handler(DesktopApp& app, const std::string& command,
                    const std::optional<std::string>& args_json, Responder respond);

// Hooks the GTK shell calls on its main thread.
// After the GTK side has created menu + tray: hides the window when start_minimized, stores the
// status entry id "status" in AppState, starts the background rescan thread.
void on_setup_done(DesktopApp& app, bool start_minimized);
// GTK cancels the close itself, then calls this: hides the window.
void on_window_close_requested(DesktopApp& app);
// reload_settings, emit "settings-updated".
void on_window_focus_gained(DesktopApp& app);
// "open" / "scan" / "quit" / other.
void on_tray_menu_event(DesktopApp& app, const std::string& entry_id);
// toggle_main_window.
void on_tray_icon_left_click_released(DesktopApp& app);

}  // namespace kestrom::desktop
