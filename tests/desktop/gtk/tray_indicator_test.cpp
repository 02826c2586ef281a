// The tray indicator on a session bus with no StatusNotifierWatcher, where it falls back to a
// GtkStatusIcon drawn from the icon theme's search path.
#include "desktop/gtk/tray_indicator.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrom::desktop::gtk {
namespace {

std::vector<unsigned char> small_png() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    std::vector<unsigned char> png(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return png;
}

int times_in_search_path(const std::string& folder) {
    gchar** path = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &path, &count);
    int times = 0;
    for (gint i = 0; i < count; ++i) times += folder == path[i];
    g_strfreev(path);
    return times;
}

TEST(TrayIndicator, FallsBackWithoutAWatcherWithItsIconFolderOnceInTheSearchPath) {
    if (::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    char runtime[] = "/tmp/kestrom-tray-test-XXXXXX";
    ASSERT_NE(::mkdtemp(runtime), nullptr);
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);

    auto tray = TrayIndicator::create(small_png(), [](const std::string&) {});
    ASSERT_TRUE(tray.has_value()) << tray.error();
    const std::string folder = (*tray)->icon_file().folder;
    EXPECT_EQ(times_in_search_path(folder), 1);

    // Long enough for the indicator to give up on the watcher and build its fallback icon, which
    // walks the search path, and to redo it after a new tooltip.
    auto spin = [](std::chrono::milliseconds how_long) {
        auto until = std::chrono::steady_clock::now() + how_long;
        while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    };
    spin(std::chrono::milliseconds(800));
    (*tray)->set_tooltip("Kestrom — 2 itens");
    spin(std::chrono::milliseconds(300));
    EXPECT_EQ(times_in_search_path(folder), 1);

    tray->reset();
    ::rmdir(runtime);
}

}  // namespace
}  // namespace kestrom::desktop::gtk
