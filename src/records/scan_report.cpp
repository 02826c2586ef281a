/*
 * Turns the report records into ordered JSON trees whose keys follow the struct declaration order.
 * Nested vectors go through ordered_list, which calls the to_ordered_json overload for each
 * element's type, the ScanItem one from scan_item.cpp included. The value, compact and pretty
 * forms are each produced by converting one of these trees, so a key added to a tree shows up in
 * every form built from it.
 */
#include "records/scan_report.hpp"

#include "records/json_forms.hpp"

namespace kestrom {
namespace {

// Overload resolution picks the element serializer, so a T without a to_ordered_json overload does
// not compile. An empty vector yields [] rather than null, because the array is created first.
template <class T>
nlohmann::ordered_json ordered_list(const std::vector<T>& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // Elements keep their vector order; nothing is sorted here.
    for (const T& element : list) out.push_back(to_ordered_json(element));
    return out;
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const AppSummary& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // Copies the name into a string. An out-of-range app would be written as "".
    j["app"] = std::string(to_text(s.app));
    j["label"] = s.label;
    j["detectedPaths"] = json_strings(s.detectedPaths);
    j["processRunning"] = s.processRunning;
    // Counts go through json_u64 in the same way as the byte totals.
    j["activeSessionsCount"] = json_u64(s.activeSessionsCount);
    j["totalItems"] = json_u64(s.totalItems);
    j["reclaimableBytes"] = json_u64(s.reclaimableBytes);
    return j;
}

nlohmann::ordered_json to_ordered_json(const ActiveSession& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["app"] = std::string(to_text(s.app));
    j["appLabel"] = s.appLabel;
    j["sessionId"] = s.sessionId;
    // pid, cwd and name are optional, so an unset one still goes through json_optional rather than
    // being written as 0 or "".
    j["pid"] = json_optional(s.pid);
    j["cwd"] = json_optional(s.cwd);
    j["name"] = json_optional(s.name);
    j["status"] = s.status;
    j["isRunning"] = s.isRunning;
    return j;
}

nlohmann::ordered_json to_ordered_json(const ScanReport& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // The scan time is signed 64-bit and goes through json_i64, while the durations are unsigned.
    j["scannedAtEpoch"] = json_i64(r.scannedAtEpoch);
    j["durationMs"] = json_u64(r.durationMs);
    j["apps"] = ordered_list(r.apps);
    j["activeSessions"] = ordered_list(r.activeSessions);
    j["items"] = ordered_list(r.items);
    // The three byte totals are written as stored; nothing here recomputes them from items.
    j["totalReclaimableBytes"] = json_u64(r.totalReclaimableBytes);
    j["safeReclaimableBytes"] = json_u64(r.safeReclaimableBytes);
    j["dietReclaimableBytes"] = json_u64(r.dietReclaimableBytes);
    j["workspaceRoots"] = json_strings(r.workspaceRoots);
    j["ghAvailable"] = r.ghAvailable;
    j["ghUser"] = json_optional(r.ghUser);
    return j;
}

nlohmann::ordered_json to_ordered_json(const ScanPerf& p) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // The keys follow ScanPerf's declaration order, so the timings are listed before the counters.
    j["totalMs"] = json_u64(p.totalMs);
    j["processCaptureMs"] = json_u64(p.processCaptureMs);
    j["ghDetectMs"] = json_u64(p.ghDetectMs);
    j["claudeMs"] = json_u64(p.claudeMs);
    j["antigravityMs"] = json_u64(p.antigravityMs);
    j["cursorMs"] = json_u64(p.cursorMs);
    j["codexMs"] = json_u64(p.codexMs);
    j["hermesMs"] = json_u64(p.hermesMs);
    j["workspaceDiscoveryMs"] = json_u64(p.workspaceDiscoveryMs);
    j["workspaceWorktreesMs"] = json_u64(p.workspaceWorktreesMs);
    j["calcDirSizeMs"] = json_u64(p.calcDirSizeMs);
    j["calcDirSizeCalls"] = json_u64(p.calcDirSizeCalls);
    j["calcWtSizeMs"] = json_u64(p.calcWtSizeMs);
    j["calcWtSizeCalls"] = json_u64(p.calcWtSizeCalls);
    j["ghPrMs"] = json_u64(p.ghPrMs);
    j["ghPrCalls"] = json_u64(p.ghPrCalls);
    j["totalItems"] = json_u64(p.totalItems);
    j["discoveredRepos"] = json_u64(p.discoveredRepos);
    return j;
}

nlohmann::ordered_json to_ordered_json(const InspectEntry& e) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["name"] = e.name;
    j["path"] = e.path;
    j["sizeBytes"] = json_u64(e.sizeBytes);
    j["isDir"] = e.isDir;
    return j;
}

nlohmann::ordered_json to_ordered_json(const InspectResult& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["path"] = r.path;
    j["totalFiles"] = json_u64(r.totalFiles);
    j["totalDirs"] = json_u64(r.totalDirs);
    // The entries keep the order of the stored vector, so the text shows them in whatever order
    // that vector holds.
    j["topEntries"] = ordered_list(r.topEntries);
    return j;
}

// Each value form converts the ordered tree, so its keys no longer follow declaration order.
nlohmann::json to_value(const AppSummary& s) {
    return to_value(to_ordered_json(s));
}
nlohmann::json to_value(const ActiveSession& s) {
    return to_value(to_ordered_json(s));
}
nlohmann::json to_value(const InspectResult& r) {
    return to_value(to_ordered_json(r));
}

// Both text forms of a record are written from the same ordered tree, so the keys keep declaration
// order in each of them.
std::string to_compact_text(const ScanReport& r) {
    return write_json_compact(to_ordered_json(r));
}
std::string to_compact_text(const InspectResult& r) {
    return write_json_compact(to_ordered_json(r));
}

std::string to_pretty_text(const ScanReport& r) {
    return write_json_pretty(to_ordered_json(r));
}
std::string to_pretty_text(const ScanPerf& p) {
    return write_json_pretty(to_ordered_json(p));
}
std::string to_pretty_text(const InspectResult& r) {
    return write_json_pretty(to_ordered_json(r));
}

}  // namespace kestrom
