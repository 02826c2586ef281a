#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/gtk/tray_icon_file.hpp"

namespace kestrom::desktop::gtk {

inline constexpr std::string_view TRAY_ID = "main-tray";
inline constexpr std::string_view TRAY_START_TOOLTIP = "Kestrom — monitorando sessões e caches";

// Calls the menu hook with the chosen entry's id ("status", "open", "scan", "quit").
using TrayMenuHandler = std::function<void(const std::string& entry_id)>;

// The tray icon "main-tray" with its menu: status (disabled), separator, "Abrir Painel",
// "Varrer Agora", separator, "Sair". The indicator shows no tooltip and gives the program no
// click on the icon itself: a click opens the menu. The tooltip text is kept here and handed to
// the indicator as the icon's accessible description, the one text it carries for the icon;
// the program never sets a title. Main thread only; lives for the whole process.
class TrayIndicator {
  public:
    // Decodes the PNG, writes the icon file and registers the indicator. Fails with the first
    // step that failed; nothing is left on disk then.
    [[nodiscard]] static std::expected<std::unique_ptr<TrayIndicator>, std::string> create(
        std::span<const unsigned char> png, TrayMenuHandler on_entry);

    ~TrayIndicator();
    TrayIndicator(const TrayIndicator&) = delete;
    TrayIndicator& operator=(const TrayIndicator&) = delete;

    void set_tooltip(const std::string& text);
    const std::string& tooltip() const { return tooltip_; }
    // Changes the text of the entry with that id; an unknown id is ignored.
    void set_entry_text(const std::string& entry_id, const std::string& text);

    const TrayIconFile& icon_file() const { return icon_file_; }

    // Deletes the icon file and its folder, before the process ends.
    void remove_icon_file();

  private:
    TrayIndicator() = default;

    struct Entry {
        std::string id;
        GtkWidget* item;
    };

    GObject* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::vector<Entry> entries_;
    TrayMenuHandler on_entry_;
    TrayIconFile icon_file_;
    std::string tooltip_{TRAY_START_TOOLTIP};
};

}  // namespace kestrom::desktop::gtk
