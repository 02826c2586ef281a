#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/app/shell.hpp"
#include "desktop/gtk/main_queue.hpp"
#include "desktop/gtk/tray_indicator.hpp"

namespace kestrom::desktop::gtk {

// The window system as the desktop logic sees it. Every call may come from any thread and is
// carried to the main thread, which the caller waits for (at once when already there). Before
// `attach` the shell has no window and no tray, and the calls do nothing.
// The arguments a restart executes: `args` (program name first) with every exact "--minimized"
// after the program name removed when the window is visible. Pure.
std::vector<std::string> restart_arguments(std::vector<std::string> args, bool window_visible);

class GtkShell final : public Shell {
  public:
    // `program_path` is the resolved path of this program, `args` the original arguments with
    // the program name first: what a restart executes.
    GtkShell(const MainQueue& queue, std::string program_path, std::vector<std::string> args);

    // Main thread, once, after the window and the tray have been built.
    void attach(GtkWindow* window, WebKitWebView* view, std::unique_ptr<TrayIndicator> tray);

    bool has_main_window() override;
    void show_window() override;
    void hide_window() override;
    void unminimize_window() override;
    void focus_window() override;
    bool window_visible() override;
    void set_tray_tooltip(const std::string& text) override;
    void set_menu_entry_text(const std::string& entry_id, const std::string& text) override;
    void emit(const std::string& event, const std::string& payload_json) override;
    // Flushes the standard streams, removes the tray icon file and ends the process at once,
    // from any thread: no static destructor runs while other threads still work.
    [[noreturn]] void exit_app(int status) override;
    // Executes the program again, with the original arguments less "--minimized" when the
    // window is visible. First it ends the web engine (the window and its view are destroyed) and
    // reaps the engine's processes, bounded, so none stays behind as a child of the new image.
    // Returns when the program cannot be executed, before anything was torn down; a failure of
    // the exec itself, after the teardown, puts back the old program an update kept beside it
    // (a regular file at previous_program_path) and ends the process with status 101.
    std::string restart_app() override;

  private:
    void end_engine();

    const MainQueue& queue_;
    std::string program_path_;
    std::vector<std::string> args_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<TrayIndicator> tray_;
    // Copied at attach so the exit path needs no main-thread state.
    TrayIconFile icon_file_;
};

}  // namespace kestrom::desktop::gtk
