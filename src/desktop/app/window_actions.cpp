/*
 * Window commands that first check for the main window and do nothing without it; toggling hides a
 * visible window and otherwise repeats show_main_window's three steps.
 */
#include "desktop/app/window_actions.hpp"

namespace kestrom::desktop {

void show_main_window(Shell& shell) {
    if (!shell.has_main_window()) return;
    shell.unminimize_window();
    shell.show_window();
    shell.focus_window();
}

void toggle_main_window(Shell& shell) {
    if (!shell.has_main_window()) return;
    if (shell.window_visible()) {
        shell.hide_window();
        return;
    }
    shell.unminimize_window();
    shell.show_window();
    shell.focus_window();
}

}  // namespace kestrom::desktop
