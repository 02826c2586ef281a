#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <span>
#include <string>

#include "desktop/assets/app_manifest.hpp"
#include "desktop/gtk/asset_scheme.hpp"
#include "desktop/gtk/main_queue.hpp"
#include "desktop/gtk/page_bridge.hpp"

namespace kestrom::desktop::gtk {

// What the window reports to the desktop logic, on the main thread.
struct WindowHooks {
    std::function<void()> on_close_requested;  // the close itself is already cancelled
    std::function<void()> on_focus_gained;
};

#if KESTROM_AUTOMATION
// How the window is built in a build with automation: `automation` (the "--automation"
// argument) lets a WebDriver session drive the main view, which is then built as controlled by
// automation.
struct WindowMode {
    bool automation = false;
};
#endif

inline constexpr double ENGINE_STABLE_SECONDS = 30;
inline constexpr unsigned ENGINE_RELOAD_MAX_DELAY = 60;

// The pause in seconds before the page is loaded again after its web process ended: none the
// first time (`seconds_since_reload` < 0: never reloaded) and when the last reload lived
// `ENGINE_STABLE_SECONDS` or more; else 1 s, then twice the previous pause, at most
// `ENGINE_RELOAD_MAX_DELAY`. Pure.
unsigned engine_reload_delay(unsigned previous_delay, double seconds_since_reload);

struct MainWindow {
    GtkWindow* window;
    WebKitWebView* view;
};

// Builds the window from `config`: title, default size, centred, the minimum size as geometry
// hints, resizable, the 32x32 RGBA icon; inside it a web view in a context of its own that
// serves `assets` on kestrom://localhost/, carries the page bridge and refuses every other
// address. Window and view paint the page's background colour until the page does. When the
// page's web process ends (a crash, its memory limit) the page is loaded again, with growing
// pauses when it keeps ending. Starts loading the page and leaves the window unmapped. Fails when
// the icon has the wrong size. Main thread, after gtk_init.
[[nodiscard]] std::expected<MainWindow, std::string> create_main_window(
    const WindowConfig& config, std::span<const unsigned char> icon_rgba, AssetSource assets,
    const MainQueue& queue, CommandDispatch dispatch, WindowHooks hooks
#if KESTROM_AUTOMATION
    ,
    WindowMode mode = {}
#endif
);

}  // namespace kestrom::desktop::gtk
