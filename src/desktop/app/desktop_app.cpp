/*
 * Builds the desktop application object and answers the GTK shell's hooks. on_setup_done starts
 * the rescan thread once, and the destructor stops and joins it. The tray's scan entry hands a
 * scan to the task runtime, which runs it through run_scan_async.
 */
#include "desktop/app/desktop_app.hpp"

#include <cstdio>

#include "desktop/app/app_context.hpp"
#include "desktop/app/rescan_loop.hpp"
#include "desktop/app/scan_routine.hpp"
#include "desktop/app/tray_texts.hpp"
#include "desktop/app/window_actions.hpp"
#include "records/settings_slot.hpp"

namespace kestrom::desktop {

DesktopApp::DesktopApp(Shell& shell, AppSettings settings, DesktopServices services,
                       RuntimeSize size)
    : shell(shell), services(std::move(services)), state(std::move(settings)), runtime(size) {}

DesktopApp::~DesktopApp() {
    {
        // stopping is set under stop_mutex so that the rescan thread's wait predicate sees it. The
        // notify comes after the lock is dropped. Members are destroyed only after the join,
        // runtime first.
        std::lock_guard<std::mutex> lock(stop_mutex);
        stopping = true;
    }
    stop_signal.notify_all();
    if (rescan_thread.joinable()) rescan_thread.join();
}

std::unique_ptr<DesktopApp> make_desktop_app(Shell& shell, AppSettings settings,
                                             DesktopServices services, RuntimeSize size) {
    return std::make_unique<DesktopApp>(shell, std::move(settings), std::move(services), size);
}

std::unique_ptr<DesktopApp> make_desktop_app(Shell& shell, AppSettings settings) {
    return make_desktop_app(shell, std::move(settings), system_desktop_services());
}

bool compute_start_minimized(const AppSettings& settings, const std::vector<std::string>& argv) {
    if (settings.startMinimizedToTray) return true;
    // Only an exact "--minimized" argument counts, in any position of argv.
    for (const std::string& arg : argv)
        if (arg == "--minimized") return true;
    return false;
}

void on_setup_done(DesktopApp& app, bool start_minimized) {
    // The window is hidden before the status id is stored. A failed status lock leaves the id
    // unset, but setup goes on.
    if (start_minimized && app.shell.has_main_window()) app.shell.hide_window();
    {
        auto status = app.state.status_item.lock();
        if (!status.failed()) *status = std::string(STATUS_ENTRY_ID);
    }
    if (app.rescan_thread.joinable()) return;  // set up once only
    // A thread that cannot start ends the program with code 101, after its message is written to
    // stderr.
    if (auto started = start_rescan_thread(app); !started) {
        std::string line = started.error() + "\n";
        std::fputs(line.c_str(), stderr);
        app.shell.exit_app(101);
    }
}

void on_window_close_requested(DesktopApp& app) {
    app.shell.hide_window();
}

void on_window_focus_gained(DesktopApp& app) {
    auto settings = reload_settings(app.state.settings);
    // A settings read that fails emits nothing.
    if (settings) app.shell.emit("settings-updated", app_settings_compact(*settings));
}

void on_tray_menu_event(DesktopApp& app, const std::string& entry_id) {
    // Any other entry id does nothing.
    if (entry_id == "open") {
        show_main_window(app.shell);
    } else if (entry_id == "scan") {
        // Nothing waits for the tray's scan or looks at its result.
        (void)app.runtime.spawn("scan", [&app] {
            // The callback ignores both the result and any exception. The task holds app by
            // reference.
            run_scan_async(app, [](std::expected<ScanReport, std::string>, std::exception_ptr) {});
        });
    } else if (entry_id == "quit") {
        app.shell.exit_app(0);
    }
}

void on_tray_icon_left_click_released(DesktopApp& app) {
    toggle_main_window(app.shell);
}

}  // namespace kestrom::desktop
