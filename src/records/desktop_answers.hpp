#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "records/cleanup_records.hpp"

namespace kestrom {

// What an agent needs to reach the program.
struct IntegrationInfo {
    std::string exePath;
    std::string mcpJson;
    std::string cliSummaryCmd;
    bool isStoreManaged = false;
};

// The outcome of one update check.
struct UpdateCheckResult {
    bool available = false;
    std::string currentVersion;
    std::optional<std::string> version;
    std::optional<std::string> body;
    bool managedByStore = false;
};

// Facts about the running program for a support ticket.
struct SupportDiagnostics {
    std::string appVersion;
    std::string os;
    std::optional<std::uint64_t> lastScanDurationMs;
    std::optional<std::uint64_t> itemCount;
    std::optional<std::string> lastError;
};

// A warning that another installation of the program was found.
struct DuplicateInstall {
    std::string activePath;
    std::string activeOrigin;
    std::string duplicatePath;
    std::string duplicateOrigin;
    std::string message;
};

// Compact texts and the one value form; fail only when the writer fails.
[[nodiscard]] std::expected<std::string, std::string> serialize_integration_info(
    const IntegrationInfo& info);
[[nodiscard]] std::expected<std::string, std::string> serialize_update_check_result(
    const UpdateCheckResult& result);
[[nodiscard]] std::expected<nlohmann::json, std::string> serialize_support_diagnostics_value(
    const SupportDiagnostics& diagnostics);
[[nodiscard]] std::expected<std::string, std::string> serialize_support_diagnostics(
    const SupportDiagnostics& diagnostics);
[[nodiscard]] std::expected<std::string, std::string> serialize_duplicate_install(
    const DuplicateInstall& duplicate);

// Append the key and then the number or null to an object being built in declaration order.
void write_last_scan_duration_field(nlohmann::ordered_json& object,
                                    std::optional<std::uint64_t> value);
void write_item_count_field(nlohmann::ordered_json& object, std::optional<std::uint64_t> value);

// The integration data for the running executable, as resolved at start-up
// (running_program_path; "kestrom" when it cannot be determined). Never fails; starts no
// process.
IntegrationInfo build_integration_info();
// The same for a given executable path (nullopt: unknown). Pure.
IntegrationInfo build_integration_info_for(std::optional<std::string> exe_bytes);

// The "mode" argument of the desktop delete and diet commands. Fails with
// "invalid args `mode` for command `<command>`: <reason>".
[[nodiscard]] std::expected<DeleteMode, std::string> command_arg_delete_mode(
    const nlohmann::json& args, std::string_view command);

}  // namespace kestrom
