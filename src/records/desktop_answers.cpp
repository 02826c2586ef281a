/*
 * Builds the compact JSON answers about integration, updates, support diagnostics and duplicate
 * installs, and reads the delete-mode argument of desktop commands. Each serializer fills an
 * ordered tree in member order and hands it to the shared writer; diagnostics build one tree that
 * feeds both the text and the value form.
 */
#include "records/desktop_answers.hpp"

#include "base/utf8.hpp"
#include "process/program_path.hpp"
#include "records/json_forms.hpp"

namespace kestrom {

std::expected<std::string, std::string> serialize_integration_info(const IntegrationInfo& info) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["exePath"] = info.exePath;
    j["mcpJson"] = info.mcpJson;
    j["cliSummaryCmd"] = info.cliSummaryCmd;
    j["isStoreManaged"] = info.isStoreManaged;
    return write_json_compact(j);
}

std::expected<std::string, std::string> serialize_update_check_result(const UpdateCheckResult& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["available"] = r.available;
    j["currentVersion"] = r.currentVersion;
    j["version"] = json_optional(r.version);
    j["body"] = json_optional(r.body);
    j["managedByStore"] = r.managedByStore;
    return write_json_compact(j);
}

// The key is always written: a missing duration is stored as null, not omitted.
void write_last_scan_duration_field(nlohmann::ordered_json& object,
                                    std::optional<std::uint64_t> value) {
    object["lastScanDurationMs"] = json_optional(value);
}

void write_item_count_field(nlohmann::ordered_json& object, std::optional<std::uint64_t> value) {
    object["itemCount"] = json_optional(value);
}

namespace {

// One tree feeds both diagnostic forms, so the value form differs from the text only in key order.
nlohmann::ordered_json diagnostics_tree(const SupportDiagnostics& d) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["appVersion"] = d.appVersion;
    j["os"] = d.os;
    write_last_scan_duration_field(j, d.lastScanDurationMs);
    write_item_count_field(j, d.itemCount);
    j["lastError"] = json_optional(d.lastError);
    return j;
}

}  // namespace

std::expected<nlohmann::json, std::string> serialize_support_diagnostics_value(
    const SupportDiagnostics& d) {
    return to_value(diagnostics_tree(d));
}

std::expected<std::string, std::string> serialize_support_diagnostics(const SupportDiagnostics& d) {
    return write_json_compact(diagnostics_tree(d));
}

std::expected<std::string, std::string> serialize_duplicate_install(const DuplicateInstall& d) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["activePath"] = d.activePath;
    j["activeOrigin"] = d.activeOrigin;
    j["duplicatePath"] = d.duplicatePath;
    j["duplicateOrigin"] = d.duplicateOrigin;
    j["message"] = d.message;
    return write_json_compact(j);
}

IntegrationInfo build_integration_info_for(std::optional<std::string> exe_bytes) {
    // Invalid UTF-8 in the path is replaced before use, and an unknown path falls back to the bare
    // name "kestrom".
    const std::string exe = exe_bytes ? lossy_utf8(*exe_bytes) : std::string("kestrom");
    nlohmann::json server = nlohmann::json::object();
    server["command"] = exe;
    server["args"] = nlohmann::json::array({"--mcp"});
    // config is a plain json, so its pretty text lists keys sorted: for exe /opt/k the innermost
    // object reads "args": ["--mcp"] before "command": "/opt/k", under mcpServers and kestrom,
    // spread over several lines.
    nlohmann::json config = nlohmann::json::object();
    config["mcpServers"]["kestrom"] = std::move(server);

    IntegrationInfo info;
    info.exePath = exe;
    info.mcpJson = write_json_pretty(config);
    // For /opt/k this gives "/opt/k" --cli summary, with the path wrapped in double quotes.
    info.cliSummaryCmd = "\"" + exe + "\" --cli summary";
    // Nothing here detects store management; every info built by this function reports false.
    info.isStoreManaged = false;
    return info;
}

IntegrationInfo build_integration_info() {
    const std::expected<std::string, std::string>& executable = running_program_path();
    return build_integration_info_for(executable ? std::optional<std::string>(*executable)
                                                 : std::nullopt);
}

std::expected<DeleteMode, std::string> command_arg_delete_mode(const nlohmann::json& args,
                                                               std::string_view command) {
    const std::string prefix = "invalid args `mode` for command `" + std::string(command) + "`: ";
    // A non-object args value and a missing key give the same message; for command delete with {}
    // it reads: invalid args `mode` for command `delete`: command delete missing required key
    // mode.
    if (!args.is_object() || !args.contains("mode")) {
        return std::unexpected(prefix + "command " + std::string(command) +
                               " missing required key mode");
    }
    std::expected<DeleteMode, std::string> mode = delete_mode_from_value(args.at("mode"));
    // Reader errors such as unknown variant get the same prefix.
    if (!mode) return std::unexpected(prefix + mode.error());
    return *mode;
}

}  // namespace kestrom
