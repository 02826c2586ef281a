/*
 * Builds the DesktopServices used outside tests, binding each call to the real engine routine, the
 * system clock or the desktop notifier.
 */
#include "desktop/app/desktop_services.hpp"

#include <chrono>

#include "agent_bridge/cleanup/removal_engine.hpp"
#include "agent_bridge/cleanup/worktree_diet.hpp"
#include "agent_bridge/notify_desktop.hpp"
#include "process/program_path.hpp"
#include "scanner/full_scan.hpp"

namespace kestrom::desktop {

DesktopServices system_desktop_services() {
    DesktopServices services;
    // Only the report from full_scan is kept; anything else the call returns is dropped.
    services.scan = [](const AppSettings& settings) { return full_scan(settings).report; };
    services.remove = [](const std::vector<ScanItem>& items, DeleteMode mode) {
        return remove_items(items, mode);
    };
    services.diet = [](const std::vector<ScanItem>& items, DeleteMode mode) {
        return diet_items(items, mode);
    };
    services.now = [] {
        // Whole seconds since the Unix epoch; duration_cast truncates toward zero.
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    };
    services.notify = [](const std::string& title, const std::string& body) {
        notify_desktop(title, body);
    };
    services.support = default_support_endpoint();
    services.updater = default_updater_config();
    // Empty when the running program's path cannot be resolved.
    services.program_path = running_program_path().value_or(std::string());
    return services;
}

}  // namespace kestrom::desktop
