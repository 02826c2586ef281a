#include "desktop/commands/settings_commands.hpp"

#include <optional>

#include "desktop/app/app_context.hpp"
#include "desktop/app/tray_texts.hpp"
#include "scanner/scan_primitives.hpp"

namespace kestrom::desktop {

CommandResult save_app_settings_command(DesktopApp& app, const CommandArgs& args) {
    auto settings = args.settings("settings");
    if (!settings) return std::unexpected(settings.error());

    if (auto saved = save_settings(*settings); !saved) return std::unexpected(saved.error());
    {
        auto shared = app.state.settings.lock();
        if (shared.failed()) return std::unexpected(std::string("ERR_SETTINGS_LOCK"));
        *shared = *settings;
    }
    std::optional<ScanReport> stored;
    {
        auto last = app.state.last_report.lock();
        if (!last.failed()) stored = *last;
    }
    // The tray shows the stored totals in the new language at once, before the rescan ends.
    if (stored) update_tray(app.shell, app.state.status_item, *stored, settings->language);
    return app_settings_compact(*settings);
}

std::vector<std::string> toggle_pinned(std::vector<std::string> pinned, const std::string& path) {
    const std::string key = path_key(path);
    for (auto entry = pinned.begin(); entry != pinned.end(); ++entry) {
        if (path_key(*entry) == key) {
            pinned.erase(entry);
            return pinned;
        }
    }
    pinned.push_back(path);
    return pinned;
}

CommandResult toggle_pin_path_command(DesktopApp& app, const CommandArgs& args) {
    auto path = args.text("path");
    if (!path) return std::unexpected(path.error());

    // Read, change and write under the settings file's lock, so a concurrent addition to the
    // lifetime totals is neither lost nor undone.
    auto saved = update_settings_file([&](AppSettings& settings) {
        settings.pinnedPaths = toggle_pinned(std::move(settings.pinnedPaths), *path);
    });
    if (!saved) return std::unexpected(saved.error());
    {
        auto shared = app.state.settings.lock();
        if (!shared.failed()) *shared = *saved;
    }
    return app_settings_compact(*saved);
}

}  // namespace kestrom::desktop
