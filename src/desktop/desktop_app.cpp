/*
 * Holds the shell and settings the desktop logic acts on, and answers the window and tray events
 * that start-up wires in. A close request hides the window, and setup hides it when the session
 * starts minimized. The other events do nothing, and every page command is answered false.
 */
#include "desktop/desktop_app.hpp"

namespace kestrom::desktop {

class DesktopApp {
  public:
    DesktopApp(Shell& shell, AppSettings settings) : shell(shell), settings(std::move(settings)) {}
    Shell& shell;
    AppSettings settings;
};

std::unique_ptr<DesktopApp> make_desktop_app(Shell& shell, AppSettings settings) {
    return std::make_unique<DesktopApp>(shell, std::move(settings));
}

// The settings decide first; otherwise any argument equal to "--minimized" byte for byte starts
// the session in the tray.
bool compute_start_minimized(const AppSettings& settings, const std::vector<std::string>& argv) {
    if (settings.startMinimizedToTray) return true;
    for (const std::string& arg : argv)
        if (arg == "--minimized") return true;
    return false;
}

bool invoke_handler(DesktopApp&, const std::string&, const std::optional<std::string>&, Responder) {
    return false;
}

void on_setup_done(DesktopApp& app, bool start_minimized) {
    // has_main_window is asked first, so nothing happens before a window has been attached.
    if (start_minimized && app.shell.has_main_window()) app.shell.hide_window();
}
void on_window_close_requested(DesktopApp& app) {
    app.shell.hide_window();
}
void on_window_focus_gained(DesktopApp&) {}
void on_tray_menu_event(DesktopApp&, const std::string&) {}
void on_tray_icon_left_click_released(DesktopApp&) {}

}  // namespace kestrom::desktop
