/*
 * Turns a scan report into a JSON summary in one of two shapes. build_summary_value copies the
 * report's totals, then writes the source entries: for the command-line form through
 * app_summary_detail_values, otherwise through to_value. It then lists the active sessions and
 * previews the first SUMMARY_TOP_ITEMS items through item_preview_value. Every function here only
 * reads its inputs and builds new JSON values.
 */
#include "agent_bridge/summary.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrom {

namespace {

using nlohmann::json;

// Written as "ghHint" only when report.ghAvailable is false; otherwise that member is null.
constexpr const char* GH_HINT =
    "GitHub CLI (gh) not authenticated — PR merge status cannot be checked automatically; run "
    "'gh auth login'.";

template <typename T>
json or_null(const std::optional<T>& v) {
    // An empty optional becomes an explicit JSON null instead of a missing key, so every preview
    // carries the same members.
    return v ? json(*v) : json(nullptr);
}

// One decimal, halves away from zero; null when the result is not finite.
json preview_age(double hours) {
    // For example, 2.25 hours gives 22.5, which rounds to 23, so 2.3; -2.25 gives -2.3.
    double rounded = std::round(hours * 10.0) / 10.0;
    return std::isfinite(rounded) ? json(rounded) : json(nullptr);
}

}  // namespace

nlohmann::json item_preview_value(const ScanItem& item, SummaryForm form) {
    json preview = json::object();
    preview["id"] = item.id;
    preview["app"] = item.appLabel;
    // The command-line form carries the label twice, as "app" and "appLabel"; the mcp form has
    // only "app".
    if (form == SummaryForm::command_line) preview["appLabel"] = item.appLabel;
    preview["name"] = item.name;
    preview["path"] = item.path;
    preview["sizeBytes"] = item.sizeBytes;
    preview["heavyArtifactsBytes"] = item.heavyArtifactsBytes;
    preview["category"] = to_text(item.category);
    preview["sessionState"] = to_text(item.sessionState);
    preview["riskLevel"] = to_text(item.riskLevel);
    preview["impactCode"] = item.impactCode;
    preview["branch"] = or_null(item.branch);
    preview["isDirty"] = or_null(item.isDirty);
    preview["prNumber"] = or_null(item.prNumber);
    preview["prState"] = or_null(item.prState);
    preview["safeToAutoSelect"] = item.safeToAutoSelect;
    preview["ageHours"] = preview_age(item.ageHours);
    return preview;
}

nlohmann::json app_summary_detail_values(const std::vector<AppSummary>& apps,
                                         const std::vector<ScanItem>& items) {
    json entries = json::array();
    for (const AppSummary& app : apps) {
        std::uint64_t total_size = 0;
        for (const ScanItem& item : items) {
            // Items are matched by their source value, not their label, and counted whatever their
            // state or risk. The sum is therefore separate from app.reclaimableBytes.
            if (item.app == app.app) total_size += item.sizeBytes;
        }
        json entry = json::object();
        entry["app"] = to_text(app.app);
        entry["label"] = app.label;
        entry["appLabel"] = app.label;
        entry["detectedPaths"] = app.detectedPaths;
        entry["processRunning"] = app.processRunning;
        entry["activeSessionsCount"] = app.activeSessionsCount;
        entry["totalItems"] = app.totalItems;
        entry["reclaimableBytes"] = app.reclaimableBytes;
        entry["totalSizeBytes"] = total_size;
        entries.push_back(std::move(entry));
    }
    return entries;
}

nlohmann::json build_summary_value(const ScanReport& report, std::uint64_t total_saved_bytes,
                                   SummaryForm form) {
    json summary = json::object();
    summary["scannedAtEpoch"] = report.scannedAtEpoch;
    summary["durationMs"] = report.durationMs;
    summary["ghAvailable"] = report.ghAvailable;
    summary["ghUser"] = or_null(report.ghUser);
    // A null here, rather than an absent key, keeps the member present in both cases.
    summary["ghHint"] = report.ghAvailable ? json(nullptr) : json(GH_HINT);
    summary["totalReclaimableBytes"] = report.totalReclaimableBytes;
    summary["safeReclaimableBytes"] = report.safeReclaimableBytes;
    summary["dietReclaimableBytes"] = report.dietReclaimableBytes;
    summary["totalSavedBytes"] = total_saved_bytes;

    // Only this form gets the per-source "totalSizeBytes"; the mcp form serializes each AppSummary
    // as it stands.
    if (form == SummaryForm::command_line) {
        summary["apps"] = app_summary_detail_values(report.apps, report.items);
    } else {
        json apps = json::array();
        for (const AppSummary& app : report.apps) apps.push_back(to_value(app));
        summary["apps"] = std::move(apps);
    }

    json sessions = json::array();
    std::uint64_t running = 0;
    // The count takes only sessions with isRunning set, while the list holds every session. For
    // example, three sessions of which two run give a count of 2 and three entries.
    for (const ActiveSession& session : report.activeSessions) {
        if (session.isRunning) ++running;
        sessions.push_back(to_value(session));
    }
    summary["activeSessionsCount"] = running;
    summary["activeSessions"] = std::move(sessions);

    const std::size_t total_items = report.items.size();
    summary["totalItemsCount"] = total_items;

    // Previews are the first items in report order; nothing is sorted here. For example, 35 items
    // give 20 previews with truncation true, and 12 items give 12 previews with it false.
    const std::size_t shown = std::min(total_items, SUMMARY_TOP_ITEMS);
    json previews = json::array();
    for (std::size_t i = 0; i < shown; ++i) {
        previews.push_back(item_preview_value(report.items[i], form));
    }
    if (form == SummaryForm::command_line) {
        summary["topItemsCount"] = shown;
        summary["topItemsTruncated"] = shown < total_items;
        // Holds the same value as "topItemsTruncated"; both are written only in the command-line
        // form.
        summary["truncated"] = shown < total_items;
    }
    summary["topItems"] = std::move(previews);
    return summary;
}

}  // namespace kestrom
