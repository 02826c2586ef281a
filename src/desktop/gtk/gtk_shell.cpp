#include "desktop/gtk/gtk_shell.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop/gtk/page_bridge.hpp"

namespace kestrom::desktop::gtk {

GtkShell::GtkShell(const MainQueue& queue, std::string program_path, std::vector<std::string> args)
    : queue_(queue), program_path_(std::move(program_path)), args_(std::move(args)) {}

void GtkShell::attach(GtkWindow* window, WebKitWebView* view, std::unique_ptr<TrayIndicator> tray) {
    window_ = window;
    view_ = view;
    tray_ = std::move(tray);
    if (tray_) icon_file_ = tray_->icon_file();
}

bool GtkShell::has_main_window() {
    bool exists = false;
    queue_.run([&] { exists = window_ != nullptr; });
    return exists;
}

void GtkShell::show_window() {
    queue_.run([&] {
        if (window_ != nullptr) gtk_widget_show(GTK_WIDGET(window_));
    });
}

void GtkShell::hide_window() {
    queue_.run([&] {
        if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
    });
}

void GtkShell::unminimize_window() {
    queue_.run([&] {
        if (window_ != nullptr) gtk_window_deiconify(window_);
    });
}

void GtkShell::focus_window() {
    queue_.run([&] {
        if (window_ != nullptr) gtk_window_present(window_);
    });
}

bool GtkShell::window_visible() {
    // Shown counts, minimized included: a window manager unmaps an iconified window, but GTK
    // keeps it visible.
    bool visible = false;
    queue_.run(
        [&] { visible = window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_)); });
    return visible;
}

void GtkShell::set_tray_tooltip(const std::string& text) {
    queue_.run([&] {
        if (tray_) tray_->set_tooltip(text);
    });
}

void GtkShell::set_menu_entry_text(const std::string& entry_id, const std::string& text) {
    queue_.run([&] {
        if (tray_) tray_->set_entry_text(entry_id, text);
    });
}

void GtkShell::emit(const std::string& event, const std::string& payload_json) {
    queue_.run([&] {
        if (view_ != nullptr) emit_page_event(view_, event, payload_json);
    });
}

void GtkShell::exit_app(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    remove_tray_icon_file(icon_file_);
    ::_exit(status);
}

std::string GtkShell::restart_app() {
    if (program_path_.empty()) return "the program's path is unknown";
    std::vector<char*> argv;
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    // The new process writes an icon file of its own.
    remove_tray_icon_file(icon_file_);
    ::execv(program_path_.c_str(), argv.data());
    return std::string("cannot start ") + program_path_ + ": " + std::strerror(errno);
}

}  // namespace kestrom::desktop::gtk
