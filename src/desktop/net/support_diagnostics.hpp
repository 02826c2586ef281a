#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/desktop_answers.hpp"

namespace kestrom::desktop {

// The two numbers copied from the stored report: its duration and its item count.
struct LastScanFacts {
    std::uint64_t duration_ms = 0;
    std::uint64_t item_count = 0;
};

// The running application's version in its dotted form ("0.2.8").
std::string running_app_version();

// The diagnostics record from values the caller has copied out of the shared state (each
// absent when nothing was held or its lock was poisoned). The error text goes through
// redact_paths here, outside any lock. Pure; never fails.
SupportDiagnostics build_support_diagnostics(const std::string& app_version,
                                             std::optional<LastScanFacts> last_scan,
                                             const std::optional<std::string>& last_error);

}  // namespace kestrom::desktop
