/*
 * Builds the main window: a WebKit view in a fresh web context that serves the embedded pages,
 * with guarded navigation and a page bridge, placed in a GTK toplevel with size limits, an icon
 * and a dark background. Closing the window runs the close hook and keeps the window alive, and
 * gaining focus runs the focus hook; each hook runs behind a guard that logs exceptions. When the
 * web process crashes or hits its memory limit, EngineRecovery, stored on the view, reloads the
 * page at once or after a pause that engine_reload_delay doubles while reloads keep failing soon
 * after they start. That state is freed with the view, which also cancels any pending timer.
 */
#include "desktop/gtk/main_window.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "desktop/gtk/navigation_guard.hpp"

namespace kestrom::desktop::gtk {

namespace {

// Side of the window icon in pixels; the RGBA buffer must hold 32 * 32 * 4 = 4096 bytes.
constexpr int ICON_SIDE = 32;

// The page's own background (its root colour), painted by the window and the view before the
// page's first frame so the window never flashes light.
constexpr const char* PAGE_BACKGROUND = "#0b0e14";
// Spells out the same colour as PAGE_BACKGROUND, so the two must change together.
constexpr const char* WINDOW_CSS = "window { background-color: #0b0e14; }";

// The page is loaded again when its web process ends; an engine that keeps dying is given
// growing pauses instead of being restarted in a loop.
struct EngineRecovery {
    std::string page;
    gint64 last_reload_us = 0;  // monotonic; 0 before the first reload
    // The pause chosen at the last termination, fed back into engine_reload_delay next time.
    unsigned delay_seconds = 0;
    // Source id of a pending reload, or 0 when none; the view's data destructor also removes it.
    guint timer = 0;
};

void reload_page(WebKitWebView* view, EngineRecovery& recovery) {
    // Stamped before loading, so the next termination can measure how long this reload lasted.
    recovery.last_reload_us = g_get_monotonic_time();
    webkit_web_view_load_uri(view, recovery.page.c_str());
}

gboolean on_reload_timer(gpointer view) {
    // Fetched from the view rather than passed as data, so the timer needs only the view pointer.
    auto* recovery =
        static_cast<EngineRecovery*>(g_object_get_data(G_OBJECT(view), "kestrom-engine-recovery"));
    // Cleared first because returning G_SOURCE_REMOVE ends the source, and the destructor must not
    // remove that id a second time.
    recovery->timer = 0;
    reload_page(WEBKIT_WEB_VIEW(view), *recovery);
    return G_SOURCE_REMOVE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    // Ended on purpose (the restart tears the engine down): nothing to bring back.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* recovery = static_cast<EngineRecovery*>(data);
    // A termination while a reload is pending is ignored, so repeated ends do not stack timers.
    if (recovery->timer != 0) return;  // a reload is already due
    // -1 marks that no reload has happened yet, which engine_reload_delay turns into a zero delay.
    const double since =
        recovery->last_reload_us == 0
            ? -1.0
            : static_cast<double>(g_get_monotonic_time() - recovery->last_reload_us) / 1e6;
    recovery->delay_seconds = engine_reload_delay(recovery->delay_seconds, since);
    std::fprintf(stderr, "[window] the web process ended (%s); the page is loaded again in %u s\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit",
                 recovery->delay_seconds);
    if (recovery->delay_seconds == 0) {
        reload_page(view, *recovery);
    } else {
        // The view goes in as data; if the view is destroyed first, its recovery destructor
        // removes this timer.
        recovery->timer = g_timeout_add_seconds(recovery->delay_seconds, on_reload_timer, view);
    }
}

// An empty hook is skipped, and exceptions are logged and swallowed so none reaches GTK's signal
// emission.
void run_hook(const std::function<void()>& hook, const char* what) {
    if (!hook) return;
    try {
        hook();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[window] %s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "[window] %s failed\n", what);
    }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    run_hook(static_cast<WindowHooks*>(data)->on_close_requested, "close request");
    return TRUE;  // the window is never destroyed: closing only hides it
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    run_hook(static_cast<WindowHooks*>(data)->on_focus_gained, "focus");
    // FALSE lets GTK's own focus handling continue.
    return FALSE;
}

#if KESTROM_AUTOMATION
// Every view a WebDriver session asks for is the main window's own.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "kestrom");
    webkit_application_info_set_version(info, KESTROM_VERSION_MAJOR, KESTROM_VERSION_MINOR,
                                        KESTROM_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), view);
}
#endif

}  // namespace

unsigned engine_reload_delay(unsigned previous_delay, double seconds_since_reload) {
    // With no earlier reload, or one that lasted at least ENGINE_STABLE_SECONDS, the result is 0
    // and the page reloads now. Otherwise the pause goes 0 to 1, then 2, 4, 8 and so on, capped at
    // ENGINE_RELOAD_MAX_DELAY.
    if (seconds_since_reload < 0 || seconds_since_reload >= ENGINE_STABLE_SECONDS) return 0;
    if (previous_delay == 0) return 1;
    return std::min(previous_delay * 2, ENGINE_RELOAD_MAX_DELAY);
}

std::expected<MainWindow, std::string> create_main_window(
    const WindowConfig& config, std::span<const unsigned char> icon_rgba, AssetSource assets,
    const MainQueue& queue, CommandDispatch dispatch, WindowHooks hooks
#if KESTROM_AUTOMATION
    ,
    WindowMode mode
#endif
) {
    // Checked before anything is built, so a bad icon leaves no context or widgets behind.
    if (icon_rgba.size() != ICON_SIDE * ICON_SIDE * 4) {
        return std::unexpected("the window icon is not 32x32 RGBA");
    }

    WebKitWebContext* context = webkit_web_context_new();
    // Registered before the view exists and before any load, as the scheme requires.
    register_asset_scheme(context, std::move(assets));
#if KESTROM_AUTOMATION
    // Whether a view is controlled by automation is fixed when it is built.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "is-controlled-by-automation",
                                              mode.automation ? TRUE : FALSE, nullptr));
    if (mode.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
    }
#else
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
#endif
    g_object_unref(context);  // the view keeps it
    guard_navigation(view);
    attach_page_bridge(view, queue, std::move(dispatch));

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    std::string title(config.title);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    // Only the minimum size is passed as a hint; with GDK_HINT_MIN_SIZE the other geometry fields
    // are not read.
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, config.resizable);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

    // g_bytes_new copies the span, so the caller's buffer need not outlive the window.
    GBytes* pixels = g_bytes_new(icon_rgba.data(), icon_rgba.size());
    // Wraps the copied bytes with 8 bits per channel, alpha on, and a rowstride of 32 * 4 = 128
    // bytes; the pixbuf holds its own reference to them.
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, ICON_SIDE,
                                                ICON_SIDE, ICON_SIDE * 4);
    g_bytes_unref(pixels);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);

    GdkRGBA background;
    gdk_rgba_parse(&background, PAGE_BACKGROUND);
    webkit_web_view_set_background_color(view, &background);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, WINDOW_CSS, -1, nullptr);
    // Added to the window's own style context at application priority, so it overrides the theme's
    // background.
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    // One heap copy serves both signals; the window's data slot deletes it when the window is
    // destroyed, after which neither signal can fire.
    auto* owned_hooks = new WindowHooks(std::move(hooks));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), owned_hooks);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), owned_hooks);
    g_object_set_data_full(G_OBJECT(window), "kestrom-window-hooks", owned_hooks,
                           [](gpointer p) { delete static_cast<WindowHooks*>(p); });

    // The reload address is the app origin followed by the configured page, the same address
    // loaded below.
    auto* recovery = new EngineRecovery{std::string(APP_ORIGIN) + std::string(config.page)};
    g_object_set_data_full(G_OBJECT(view), "kestrom-engine-recovery", recovery, [](gpointer p) {
        auto* owned = static_cast<EngineRecovery*>(p);
        if (owned->timer != 0) g_source_remove(owned->timer);
        delete owned;
    });
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     recovery);
    // This first load leaves last_reload_us at 0, so a termination before any reload counts as
    // unmeasured and reloads at once.
    webkit_web_view_load_uri(view, recovery->page.c_str());
    return MainWindow{window, view};
}

}  // namespace kestrom::desktop::gtk
