#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/net/support_ticket.hpp"
#include "desktop/net/update_service.hpp"
#include "records/cleanup_records.hpp"
#include "records/scan_report.hpp"
#include "records/settings.hpp"

namespace kestrom::desktop {

// The engine calls and the clock that the desktop logic uses, gathered so a test can put a
// stub scan or a fake clock in their place.
struct DesktopServices {
    // One complete scan (full_scan's report). Blocking; runs on the blocking pool.
    std::function<ScanReport(const AppSettings&)> scan;
    // remove_items and diet_items. Blocking; run on the blocking pool.
    std::function<ExecutionResult(const std::vector<ScanItem>&, DeleteMode)> remove;
    std::function<ExecutionResult(const std::vector<ScanItem>&, DeleteMode)> diet;
    // The current Unix time in whole seconds.
    std::function<std::int64_t()> now;
    // A desktop notification (notify_desktop); never waits.
    std::function<void(const std::string& title, const std::string& body)> notify;
    // Where support tickets go. Default-constructed (no address) a ticket fails at once
    // without touching the network.
    SupportEndpoint support;
    // The update endpoint, key and limits. Default-constructed (no key) the updater fails to
    // set up, before any network access.
    UpdaterConfig updater;
    // The program's resolved path, taken at start-up: what an update replaces.
    std::string program_path;
};

// The real engine, the system clock, notify-send, the compiled support and update settings
// and the program's path as resolved now.
DesktopServices system_desktop_services();

}  // namespace kestrom::desktop
