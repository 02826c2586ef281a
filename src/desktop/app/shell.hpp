#pragma once

#include <string>

namespace kestrom::desktop {

// What the desktop logic needs of the window system. Implemented by the GTK shell
// (src/desktop/gtk) and by a fake in tests.
// Every method may be called from any thread; the GTK implementation carries the call to the GTK
// main thread and waits for it (when called on the main thread it runs at once). Failures are
// ignored by callers, so methods return only what callers read.
class Shell {
  public:
    virtual ~Shell() = default;
    virtual bool has_main_window() = 0;  // the window "main" exists
    virtual void show_window() = 0;
    virtual void hide_window() = 0;
    virtual void unminimize_window() = 0;
    virtual void focus_window() = 0;
    virtual bool window_visible() = 0;  // mapped; minimized still counts as visible; error -> false
    virtual void set_tray_tooltip(const std::string& text) = 0;
    // e.g. "status"
    virtual void set_menu_entry_text(const std::string& entry_id, const std::string& text) = 0;
    // To every web view; payload is compact JSON text.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
    // Flush stdio and _exit: no static destructors under live threads.
    [[noreturn]] virtual void exit_app(int status) = 0;
    // Replaces the process with the program's resolved path (taken at start-up) and the original
    // arguments. Returns only on failure, with the cause.
    virtual std::string restart_app() = 0;
};

}  // namespace kestrom::desktop
