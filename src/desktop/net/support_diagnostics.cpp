/*
 * Builds the support diagnostics record from copied values, with the OS fixed to "linux".
 */
#include "desktop/net/support_diagnostics.hpp"

#include "desktop/net/net_build_config.hpp"
#include "desktop/net/support_redaction.hpp"

namespace kestrom::desktop {

std::string running_app_version() {
    return std::string(BUILD_APP_VERSION);
}

SupportDiagnostics build_support_diagnostics(const std::string& app_version,
                                             std::optional<LastScanFacts> last_scan,
                                             const std::optional<std::string>& last_error) {
    SupportDiagnostics d;
    d.appVersion = app_version;
    d.os = "linux";
    if (last_scan) {
        d.lastScanDurationMs = last_scan->duration_ms;
        d.itemCount = last_scan->item_count;
    }
    // The error text is redacted before it goes into the record. An absent scan or error leaves
    // those fields at their defaults.
    if (last_error) d.lastError = redact_paths(*last_error);
    return d;
}

}  // namespace kestrom::desktop
