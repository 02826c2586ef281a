/*
 * Builds the tray indicator: a fixed menu whose entries report their id to one handler, and an
 * icon that the indicator reads from a private file. create builds the menu, checks that the bytes
 * decode as PNG, writes the file and only then makes the indicator. On an early failure the
 * unique_ptr's destructor releases whatever parts were already set. set_tooltip and set_entry_text
 * change the live indicator and menu.
 */
#include "desktop/gtk/tray_indicator.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <exception>

namespace kestrom::desktop::gtk {

namespace {

struct MenuEntry {
    const char* id;  // nullptr for a separator
    const char* text;
    bool enabled;
};

// Entries with an id become labelled items in this order. "status" starts disabled, and only
// set_entry_text changes its label.
constexpr MenuEntry MENU[] = {
    {"status", "Varredura inicial em andamento...", false},
    {nullptr, nullptr, false},
    {"open", "Abrir Painel", true},
    {"scan", "Varrer Agora", true},
    {nullptr, nullptr, false},
    {"quit", "Sair", true},
};

std::expected<void, std::string> check_png(std::span<const unsigned char> png) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    bool ok =
        loader != nullptr && gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error) && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
    // Each later loader call is skipped once one fails, so the first GError is the one reported.
    // When there is no error but also no pixbuf, the cause is "no image".
    std::string cause = error != nullptr ? error->message : "no image";
    if (error != nullptr) g_error_free(error);
    if (loader != nullptr) {
        // A loader left unclosed by a failure is closed before release, and its error is ignored.
        if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
    }
    if (!ok) return std::unexpected("cannot decode the tray icon: " + cause);
    return {};
}

struct ActivateTarget {
    TrayMenuHandler* handler;
    std::string id;
};

// Exceptions stop here so they do not unwind through the GTK signal emission; they are only logged
// to stderr.
void on_activate(GtkMenuItem*, gpointer data) {
    auto* target = static_cast<ActivateTarget*>(data);
    try {
        (*target->handler)(target->id);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[tray] menu entry %s failed: %s\n", target->id.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "[tray] menu entry %s failed\n", target->id.c_str());
    }
}

void add_to_icon_search_path(const std::string& folder) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme == nullptr) return;
    gchar** path = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &path, &count);
    bool present = false;
    for (gint i = 0; i < count && !present; ++i) present = folder == path[i];
    g_strfreev(path);
    if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

}  // namespace

std::expected<std::unique_ptr<TrayIndicator>, std::string> TrayIndicator::create(
    std::span<const unsigned char> png, TrayMenuHandler on_entry) {
    std::unique_ptr<TrayIndicator> tray(new TrayIndicator());
    tray->on_entry_ = std::move(on_entry);

    tray->menu_ = gtk_menu_new();
    if (tray->menu_ == nullptr) return std::unexpected("cannot create the tray menu");
    // Sinking the floating reference makes this object the menu's owner until the destructor,
    // whether or not an indicator ever takes the menu.
    g_object_ref_sink(tray->menu_);
    for (const auto& entry : MENU) {
        GtkWidget* item = entry.id == nullptr ? gtk_separator_menu_item_new()
                                              : gtk_menu_item_new_with_label(entry.text);
        if (item == nullptr) return std::unexpected("cannot create a tray menu entry");
        if (entry.id != nullptr) {
            gtk_widget_set_sensitive(item, entry.enabled);
            // The target points at on_entry_ inside this object, which also owns the menu. The
            // destroy notify frees the target together with the handler.
            auto* target = new ActivateTarget{&tray->on_entry_, entry.id};
            g_signal_connect_data(
                item, "activate", G_CALLBACK(on_activate), target,
                [](gpointer p, GClosure*) { delete static_cast<ActivateTarget*>(p); },
                GConnectFlags(0));
            tray->entries_.push_back({entry.id, item});
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), item);
    }
    gtk_widget_show_all(tray->menu_);

    // Decoding first means bytes that are not a PNG are never written to disk.
    if (auto decoded = check_png(png); !decoded) return std::unexpected(decoded.error());
    auto file = write_tray_icon_file(png);
    if (!file) return std::unexpected(file.error());
    tray->icon_file_ = *file;

    std::string id(TRAY_ID);
    AppIndicator* indicator = app_indicator_new(id.c_str(), tray->icon_file_.path.c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) {
        tray->remove_icon_file();
        return std::unexpected("cannot create the tray icon");
    }
    tray->indicator_ = G_OBJECT(indicator);
    // With no StatusNotifierWatcher on the bus the indicator falls back to a GtkStatusIcon, and
    // that fallback looks for the theme path in the default icon theme's search path with a loop
    // that reads past the end of the list when the path is not there yet. Having it there first
    // ends that loop inside the list.
    add_to_icon_search_path(tray->icon_file_.folder);
    app_indicator_set_icon_theme_path(indicator, tray->icon_file_.folder.c_str());
    app_indicator_set_icon_full(indicator, tray->icon_file_.path.c_str(), tray->tooltip_.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(tray->menu_));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

TrayIndicator::~TrayIndicator() {
    // After an early return from create, any of these members may still be null or empty.
    // remove_icon_file does nothing on empty paths.
    if (indicator_ != nullptr) g_object_unref(indicator_);
    if (menu_ != nullptr) g_object_unref(menu_);
    remove_icon_file();
}

void TrayIndicator::set_tooltip(const std::string& text) {
    tooltip_ = text;
    // Before the indicator exists the text is only stored, and create passes tooltip_ along with
    // the icon.
    if (indicator_ == nullptr) return;
    app_indicator_set_icon_full(APP_INDICATOR(indicator_), icon_file_.path.c_str(), text.c_str());
}

void TrayIndicator::set_entry_text(const std::string& entry_id, const std::string& text) {
    for (const auto& entry : entries_) {
        // Every entry with this id is relabelled; an unknown id changes nothing.
        if (entry.id == entry_id) gtk_menu_item_set_label(GTK_MENU_ITEM(entry.item), text.c_str());
    }
}

void TrayIndicator::remove_icon_file() {
    remove_tray_icon_file(icon_file_);
    // Clearing the paths makes a second call, such as the one from the destructor, remove nothing.
    icon_file_ = {};
}

}  // namespace kestrom::desktop::gtk
