/*
 * Checks the JSON answers for support diagnostics, update checks, duplicate installs and
 * integration info, and the reading of a command's delete-mode argument. The serialize_* writers
 * keep declaration order and write absent members as null, while the value form sorts keys.
 * build_integration_info_for derives the command line and the mcpJson text from an executable
 * path, or from the bare program name when no path is given.
 */
#include "records/desktop_answers.hpp"

#include <gtest/gtest.h>

#include "records/json_forms.hpp"

namespace kestrom {
namespace {

TEST(DesktopAnswers, SupportDiagnosticsOrdersAndNulls) {
    const SupportDiagnostics d{"0.2.8", "linux", std::nullopt, std::nullopt, std::nullopt};
    // Absent members are written as null, not left out.
    EXPECT_EQ(*serialize_support_diagnostics(d),
              R"({"appVersion":"0.2.8","os":"linux","lastScanDurationMs":null,"itemCount":null,)"
              R"("lastError":null})");
    const SupportDiagnostics full{"0.2.8", "linux", 1200, 40, "boom"};
    // The value form orders keys by name.
    EXPECT_EQ(write_json_compact(*serialize_support_diagnostics_value(full)),
              R"({"appVersion":"0.2.8","itemCount":40,"lastError":"boom",)"
              R"("lastScanDurationMs":1200,"os":"linux"})");
}

TEST(DesktopAnswers, UpdateAndDuplicateWriteEveryMember) {
    // Empty version and body are written as null.
    EXPECT_EQ(*serialize_update_check_result(UpdateCheckResult{false, "0.2.8", {}, {}, false}),
              R"({"available":false,"currentVersion":"0.2.8","version":null,"body":null,)"
              R"("managedByStore":false})");
    EXPECT_EQ(*serialize_duplicate_install(DuplicateInstall{"/a", "deb", "/b", "tar", "m"}),
              R"({"activePath":"/a","activeOrigin":"deb","duplicatePath":"/b",)"
              R"("duplicateOrigin":"tar","message":"m"})");
}

TEST(DesktopAnswers, IntegrationInfoForAKnownExecutable) {
    const IntegrationInfo info = build_integration_info_for("/opt/k/kestrom");
    EXPECT_EQ(info.exePath, "/opt/k/kestrom");
    EXPECT_EQ(info.cliSummaryCmd, "\"/opt/k/kestrom\" --cli summary");
    // mcpJson is pretty-printed with a two-space indent and sorted keys, so args comes before
    // command.
    EXPECT_EQ(info.mcpJson,
              "{\n  \"mcpServers\": {\n    \"kestrom\": {\n      \"args\": [\n        \"--mcp\"\n"
              "      ],\n      \"command\": \"/opt/k/kestrom\"\n    }\n  }\n}");
    EXPECT_FALSE(info.isStoreManaged);
    // isStoreManaged is the last member written.
    EXPECT_TRUE(serialize_integration_info(info)->ends_with(R"(,"isStoreManaged":false})"));
}

TEST(DesktopAnswers, IntegrationInfoWithoutExecutableOrWithOddBytes) {
    const IntegrationInfo unknown = build_integration_info_for(std::nullopt);
    // With no path, the bare name kestrom is used in exePath, in the command line and in mcpJson.
    EXPECT_EQ(unknown.exePath, "kestrom");
    EXPECT_EQ(unknown.cliSummaryCmd, "\"kestrom\" --cli summary");
    EXPECT_EQ(nlohmann::json::parse(unknown.mcpJson)["mcpServers"]["kestrom"]["command"],
              "kestrom");
    // Quotation marks are copied unchanged; invalid bytes become U+FFFD.
    const IntegrationInfo odd = build_integration_info_for("/o\"p/k\xFF");
    EXPECT_EQ(odd.cliSummaryCmd, "\"/o\"p/k\xEF\xBF\xBD\" --cli summary");
    // build_integration_info, given no path, still yields a non-empty exePath in the test process.
    EXPECT_FALSE(build_integration_info().exePath.empty());
}

TEST(DesktopAnswers, CommandDeleteModeArgument) {
    const auto cmd = "delete_selected_items";
    // The mode may be given as the one-key object form or as a bare string.
    EXPECT_EQ(command_arg_delete_mode(nlohmann::json::parse(R"({"mode":{"permanent":null}})"), cmd),
              DeleteMode::permanent);
    EXPECT_EQ(command_arg_delete_mode(nlohmann::json{{"mode", "recycle_bin"}}, "diet_worktrees"),
              DeleteMode::recycle_bin);
    // Names are matched exactly, and the error gives the argument, the command and the accepted
    // names.
    EXPECT_EQ(command_arg_delete_mode(nlohmann::json{{"mode", "Permanent"}}, cmd).error(),
              "invalid args `mode` for command `delete_selected_items`: unknown variant "
              "`Permanent`, expected `recycle_bin` or `permanent`");
    // A value of the wrong type makes the error say which type it got.
    EXPECT_EQ(command_arg_delete_mode(nlohmann::json{{"mode", true}}, cmd).error(),
              "invalid args `mode` for command `delete_selected_items`: invalid type: boolean "
              "`true`, expected enum DeleteMode");
    // A missing key gives an error naming both the command and the key.
    EXPECT_EQ(command_arg_delete_mode(nlohmann::json::object(), cmd).error(),
              "invalid args `mode` for command `delete_selected_items`: command "
              "delete_selected_items missing required key mode");
}

}  // namespace
}  // namespace kestrom
