/*
 * Checks the JSON forms of ExecutionResult and CleanupProposal. The *_to_json and *_to_json_pretty
 * writers keep fields in declaration order, while to_value followed by write_json_compact sorts
 * keys by name. deserialize_cleanup_proposal accepts either the object form or a positional array
 * and reports an error text on failure. same compares two proposals field by field, with the
 * previews compared in order.
 */
#include "records/cleanup_records.hpp"

#include <gtest/gtest.h>

#include "records/json_forms.hpp"

namespace kestrom {
namespace {

ExecutionResult one_success() {
    ExecutionResult r;
    r.totalRequested = 1;
    r.succeeded = 1;
    r.totalFreedBytes = 7;
    // Outcome fields in order: id, path, success, freed bytes and an absent error.
    r.outcomes.push_back(ItemOutcome{"c::/x", "/x", true, 7, std::nullopt});
    return r;
}

CleanupProposal sample_proposal() {
    CleanupProposal p;
    p.proposalId = "prop_1700000000_42";
    p.createdAtEpoch = 1700000000;
    p.action = "diet";
    p.itemIds = {"git-wt::/w"};
    // Preview fields in order: id, name, app label, path, size, heavy-artifact bytes, risk level,
    // dirty flag and prState.
    p.itemsPreview.push_back(ProposalItemPreview{"git-wt::/w", "w", "Git / Workspace", "/w", 100,
                                                 60, RiskLevel::caution_backup, true, "OPEN"});
    p.totalBytes = 60;
    p.hasCautionOrDirty = true;
    return p;
}

TEST(ExecutionResultForms, EmptyWarningsAreLeftOutOfEveryForm) {
    const ExecutionResult r = one_success();
    // An empty warnings list is left out entirely, while the absent error is still written as
    // null.
    EXPECT_EQ(
        *execution_result_to_json(r),
        R"({"totalRequested":1,"succeeded":1,"failed":0,"totalFreedBytes":7,)"
        R"("outcomes":[{"id":"c::/x","path":"/x","success":true,"freedBytes":7,"error":null}]})");
    const std::string pretty = *execution_result_to_json_pretty(r);
    EXPECT_EQ(pretty.find("warnings"), std::string::npos);
    // The pretty form indents outcome members six spaces deep.
    EXPECT_NE(pretty.find("\n      \"error\": null\n"), std::string::npos);
    EXPECT_FALSE(to_value(r).contains("warnings"));
}

TEST(ExecutionResultForms, WarningsComeLastWhenPresent) {
    ExecutionResult r = one_success();
    r.warnings = {"Claude was running"};
    // warnings follows outcomes in the declaration-order forms, and it also sorts last by name in
    // the value form.
    EXPECT_TRUE(execution_result_to_json(r)->ends_with(R"(],"warnings":["Claude was running"]})"));
    EXPECT_TRUE(execution_result_to_json_pretty(r)->ends_with(
        "\n  \"warnings\": [\n    \"Claude was running\"\n  ]\n}"));
    EXPECT_TRUE(write_json_compact(to_value(r)).ends_with(R"("warnings":["Claude was running"]})"));
}

TEST(CleanupProposalForms, ValueAndPrettyOrders) {
    const CleanupProposal p = sample_proposal();
    // The value form sorts keys, so action and createdAtEpoch come first and totalBytes comes
    // last. Inside a preview, appLabel comes before heavyArtifactsBytes and id.
    const std::string value = write_json_compact(to_value(p));
    EXPECT_TRUE(value.starts_with(R"({"action":"diet","createdAtEpoch":1700000000,)"));
    EXPECT_TRUE(value.ends_with(R"("totalBytes":60})"));
    EXPECT_NE(value.find(R"({"appLabel":"Git / Workspace","heavyArtifactsBytes":60,"id":)"),
              std::string::npos);
    const std::string pretty = *cleanup_proposal_to_json_pretty(p);
    // The pretty form starts with proposalId instead, following declaration order.
    EXPECT_TRUE(pretty.starts_with("{\n  \"proposalId\": \"prop_1700000000_42\",\n"));
    EXPECT_TRUE(pretty.ends_with("\n  \"hasCautionOrDirty\": true\n}"));
}

bool same(const CleanupProposal& a, const CleanupProposal& b) {
    if (a.itemsPreview.size() != b.itemsPreview.size()) return false;
    for (std::size_t i = 0; i < a.itemsPreview.size(); ++i) {
        const auto& x = a.itemsPreview[i];
        const auto& y = b.itemsPreview[i];
        if (x.id != y.id || x.name != y.name || x.appLabel != y.appLabel || x.path != y.path ||
            x.sizeBytes != y.sizeBytes || x.heavyArtifactsBytes != y.heavyArtifactsBytes ||
            x.riskLevel != y.riskLevel || x.isDirty != y.isDirty || x.prState != y.prState) {
            return false;
        }
    }
    return a.proposalId == b.proposalId && a.createdAtEpoch == b.createdAtEpoch &&
           a.action == b.action && a.itemIds == b.itemIds && a.totalBytes == b.totalBytes &&
           a.hasCautionOrDirty == b.hasCautionOrDirty;
}

TEST(CleanupProposalReader, ReadsBackItsOwnFileAndTheArrayForm) {
    const CleanupProposal p = sample_proposal();
    const auto back = deserialize_cleanup_proposal(*cleanup_proposal_to_json_pretty(p));
    // The reader returns either the proposal or an error text, which is printed here on failure.
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(same(*back, p));

    // The array form lists the fields by position, with the risk level as a one-key object holding
    // null.
    const auto array_form = deserialize_cleanup_proposal(
        R"(["prop_1700000000_42",1700000000,"diet",["git-wt::/w"],)"
        R"([["git-wt::/w","w","Git / Workspace","/w",100,60,{"caution_backup":null},true,"OPEN"]],)"
        R"(60,true])");
    ASSERT_TRUE(array_form.has_value()) << array_form.error();
    EXPECT_TRUE(same(*array_form, p));
}

TEST(CleanupProposalReader, PreviewOptionalsMayBeMissingAndExtraKeysAreSkipped) {
    // The unknown note key is skipped even though it holds a nested value, and a negative
    // createdAtEpoch is accepted.
    const auto p = deserialize_cleanup_proposal(
        R"({"note":{"any":[1,2]},"proposalId":"p","createdAtEpoch":-1,"action":"delete",)"
        R"("itemIds":["i"],"itemsPreview":[{"id":"i","name":"n","appLabel":"Claude","path":"/p",)"
        R"("sizeBytes":1,"heavyArtifactsBytes":0,"riskLevel":"safe_zero_loss"}],)"
        R"("totalBytes":1,"hasCautionOrDirty":false})");
    ASSERT_TRUE(p.has_value()) << p.error();
    ASSERT_EQ(p->itemsPreview.size(), 1u);
    // In the object form, a missing isDirty or prState reads as empty.
    EXPECT_FALSE(p->itemsPreview[0].isDirty.has_value());
    EXPECT_FALSE(p->itemsPreview[0].prState.has_value());
    EXPECT_EQ(p->createdAtEpoch, -1);
    // In the array form the optionals must still be given.
    const auto short_preview = deserialize_cleanup_proposal(
        R"(["p",1,"delete",["i"],[["i","n","Claude","/p",1,0,"safe_zero_loss"]],1,false])");
    ASSERT_FALSE(short_preview.has_value());
    // The error names the length found and the nine elements a preview needs.
    EXPECT_TRUE(short_preview.error().starts_with(
        "invalid length 7, expected struct ProposalItemPreview with 9 elements"));
}

}  // namespace
}  // namespace kestrom
