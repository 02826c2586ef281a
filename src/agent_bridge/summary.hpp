#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "records/scan_report.hpp"

namespace kestrom {

// The two shapes of the summary: the command-line one adds alias labels, per-source total
// sizes and the truncation members.
enum class SummaryForm { command_line, mcp };

// How many items the summary previews.
inline constexpr std::size_t SUMMARY_TOP_ITEMS = 20;

// The summary of a scan report with the lifetime saved-bytes total. Reads the report only;
// cannot fail.
nlohmann::json build_summary_value(const ScanReport& report, std::uint64_t total_saved_bytes,
                                   SummaryForm form);

// The short form of one item in the summary's "topItems". Pure.
nlohmann::json item_preview_value(const ScanItem& item, SummaryForm form);

// The command-line source entries, each with "totalSizeBytes" summed over all of that source's
// items whatever their state. Pure.
nlohmann::json app_summary_detail_values(const std::vector<AppSummary>& apps,
                                         const std::vector<ScanItem>& items);

}  // namespace kestrom
