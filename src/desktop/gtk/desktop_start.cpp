#include "desktop/gtk/desktop_start.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "desktop/app/app_context.hpp"
#include "desktop/app/desktop_app.hpp"
#include "desktop/assets/app_manifest.hpp"
#include "desktop/gtk/gtk_shell.hpp"
#include "desktop/gtk/main_window.hpp"
#include "desktop/gtk/single_instance.hpp"
#include "desktop/gtk/tray_indicator.hpp"
#include "desktop/net/update_installer.hpp"
#include "process/program_path.hpp"
#include "records/settings.hpp"

namespace kestrom::desktop {

namespace {

constexpr int FAILED_START = 101;

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

int fail_start(const std::string& cause) {
    std::fprintf(stderr, "error while running Kestrom: %s\n", cause.c_str());
    return FAILED_START;
}

[[noreturn]] void fail_setup(const std::string& cause) {
    std::fprintf(stderr, "Failed to setup app: %s\n", cause.c_str());
    std::fflush(stderr);
    std::fflush(stdout);
    ::_exit(FAILED_START);
}

#if KESTROM_AUTOMATION
// Automation only: SIGUSR1 restarts the program as an installed update does, from a thread of
// its own as the update command's is.
gboolean on_restart_signal(gpointer shell) {
    std::thread([shell] {
        std::string cause = static_cast<gtk::GtkShell*>(shell)->restart_app();
        std::fprintf(stderr, "[update] %s\n", cause.c_str());
    }).detach();
    return G_SOURCE_CONTINUE;
}
#endif

}  // namespace

int run_desktop(const std::vector<std::string>& args) {
    // What a restart executes, and what the autostart entry and the integration info name:
    // resolved now, before anything can replace the program file (a fresh look would then name
    // the deleted one), since the path it was started by may be relative.
    const std::string program_path = running_program_path().value_or(std::string());
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        return fail_start("no graphical display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    // WebKit's DMA-BUF renderer paints nothing where the GPU path fails (no GPU, some drivers
    // and compositors). It must be off before GTK and WebKit start, and only when the user has
    // not chosen: an explicit value, "0" included, is kept.
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    try {
        g_set_prgname("kestrom");
        g_set_application_name(std::string(app_name()).c_str());
        // Before anything reads or writes a file: a second start only hands over.
        gtk::SingleInstance* instance = gtk::SingleInstance::claim(app_identifier());
        if (instance == nullptr) return 0;
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display =
                std::getenv(set("WAYLAND_DISPLAY") ? "WAYLAND_DISPLAY" : "DISPLAY");
            return fail_start(std::string("cannot open the display ") + display);
        }

        AppSettings settings = load_settings();
        bool start_minimized = compute_start_minimized(settings, args);

        // These live until the process ends, which is always through _exit: they are never
        // destroyed, so no destructor runs under the threads that use them.
        auto* queue = new gtk::MainQueue();
        auto* shell = new gtk::GtkShell(*queue, program_path, args);
        DesktopApp* app = make_desktop_app(*shell, std::move(settings)).release();

        gtk::CommandDispatch dispatch = [app](const std::string& command,
                                              const std::optional<std::string>& args_json,
                                              Responder respond) {
            return invoke_handler(*app, command, args_json, std::move(respond));
        };
        gtk::WindowHooks hooks{
            [app] { on_window_close_requested(*app); },
            [app] { on_window_focus_gained(*app); },
        };
        auto window = gtk::create_main_window(
            main_window_config(), window_icon_rgba(), gtk::embedded_asset_source(), *queue,
            std::move(dispatch), std::move(hooks)
#if KESTROM_AUTOMATION
                                     ,
            gtk::WindowMode{std::ranges::find(args, "--automation") != args.end()}
#endif
        );
        if (!window) fail_setup(window.error());
        auto tray = gtk::TrayIndicator::create(
            tray_icon_png(), [app](const std::string& id) { on_tray_menu_event(*app, id); });
        if (!tray) fail_setup(tray.error());
        shell->attach(window->window, window->view, std::move(*tray));

        // A window that starts in the tray is never mapped, so it does not flash on screen.
        if (main_window_config().visible && !start_minimized) {
            gtk_widget_show(GTK_WIDGET(window->window));
        }
        // An update that restarted into this program kept the old one beside it until now.
        discard_previous_program(program_path);
        on_setup_done(*app, start_minimized);
#if KESTROM_AUTOMATION
        if (std::ranges::find(args, "--automation") != args.end())
            g_unix_signal_add(SIGUSR1, on_restart_signal, shell);
#endif
        // Main thread, like the tray's "Abrir Painel".
        instance->on_activate([app] { on_tray_menu_event(*app, "open"); });
        gtk_main();
        shell->exit_app(0);
    } catch (const std::exception& e) {
        // Threads may already run: end here rather than unwind into static destructors.
        fail_start(e.what());
        std::fflush(stderr);
        ::_exit(FAILED_START);
    }
}

}  // namespace kestrom::desktop
