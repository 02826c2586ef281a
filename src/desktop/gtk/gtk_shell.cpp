#include "desktop/gtk/gtk_shell.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/gtk/page_bridge.hpp"
#include "desktop/gtk/single_instance.hpp"
#include "desktop/net/update_installer.hpp"

namespace kestrom::desktop::gtk {

namespace {

// How long the web engine's processes get to end by themselves before they are killed.
constexpr auto ENGINE_END_BOUND = std::chrono::seconds(3);

// The children of this process whose name says they are the web engine's (its web and network
// processes), read from /proc.
std::vector<pid_t> engine_children() {
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9') continue;
        std::ifstream file(std::string("/proc/") + name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long ppid = 0;
        if (!(rest >> state >> ppid) || ppid != self) continue;
        if (stat.compare(open + 1, 6, "WebKit") != 0) continue;
        found.push_back(static_cast<pid_t>(std::strtol(name, nullptr, 10)));
    }
    ::closedir(proc);
    return found;
}

// Waits, bounded, for each process to end and reaps it; one still there at the bound is killed
// and then reaped. A child that the main loop's own watch reaped first counts as ended.
void reap_engine(std::vector<pid_t> children) {
    const auto deadline = std::chrono::steady_clock::now() + ENGINE_END_BOUND;
    for (;;) {
        std::erase_if(children, [](pid_t pid) {
            const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
            return done == pid || (done < 0 && errno == ECHILD);
        });
        if (children.empty() || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (pid_t pid : children) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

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

std::vector<std::string> restart_arguments(std::vector<std::string> args, bool window_visible) {
    // The window the user is looking at stays on screen, whatever the session was started with.
    if (window_visible && !args.empty())
        args.erase(std::remove(args.begin() + 1, args.end(), std::string("--minimized")),
                   args.end());
    return args;
}

void GtkShell::end_engine() {
    std::vector<pid_t> children = engine_children();
    queue_.run([&] {
        if (view_ != nullptr) webkit_web_view_terminate_web_process(view_);
        // The view goes with its window, and its web context with it: WebKit ends its network
        // process when no context is left.
        if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
        window_ = nullptr;
        view_ = nullptr;
    });
    reap_engine(std::move(children));
}

std::string GtkShell::restart_app() {
    if (program_path_.empty()) return "the program's path is unknown";
    if (::access(program_path_.c_str(), X_OK) != 0)
        return std::string("cannot start ") + program_path_ + ": " + std::strerror(errno);
    std::vector<std::string> args = restart_arguments(args_, window_visible());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The old engine's processes would stay behind as children of the new image.
    end_engine();
    // The new image claims the session's one instance again.
    SingleInstance::release_name();
    std::fflush(stdout);
    std::fflush(stderr);
    // The new process writes an icon file of its own.
    remove_tray_icon_file(icon_file_);
    ::execv(program_path_.c_str(), argv.data());
    // The window is gone by now: a process without it could not be used, so it ends.
    std::fprintf(stderr, "[update] cannot start %s: %s\n", program_path_.c_str(),
                 std::strerror(errno));
    // An update keeps the old program beside the new one until the restart has happened; the
    // restart did not happen, so the old one, which did start, goes back before the end.
    const std::string kept = previous_program_path(program_path_);
    struct stat info {};
    if (::lstat(kept.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        std::expected<void, std::string> restored =
            restore_previous_program(InstalledUpdate{program_path_, kept});
        if (!restored)
            std::fprintf(stderr, "[update] the old program could not be put back: %s\n",
                         restored.error().c_str());
    }
    exit_app(101);
}

}  // namespace kestrom::desktop::gtk
