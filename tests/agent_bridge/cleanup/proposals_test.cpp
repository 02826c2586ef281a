/*
 * Tests cleanup proposals: which items each preset or an explicit id list selects, how
 * create_proposal validates its arguments and stores a file, and how read_proposal validates ids
 * and files. Proposals are created from ScanItems, written under proposals_dir() in a temporary
 * home, read back by id, and consumed by execute_proposal, which rechecks every item on disk
 * before it removes anything. Executing consumes the proposal file and adds the freed bytes to the
 * lifetime totals in the settings. Creating a proposal also purges stored proposals older than a
 * day. The last test runs one proposal from two threads at once and expects a single execution.
 */
#include "agent_bridge/cleanup/proposals.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "records/settings.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::git;
using testing::read_file;
using testing::TempHome;

// Builds a session item of the Claude app under the made-up path "/x/<name>"; only risk,
// auto-selection, age, dirtiness and heavy artifact bytes vary. sizeBytes is always 1000.
ScanItem make_item(const std::string& name, RiskLevel risk, bool auto_select, double age,
                   std::optional<bool> dirty = false, uint64_t heavy = 0) {
    ScanItem item;
    // Ids follow "claude::" plus the path, so explicit-id lists below spell them this way.
    item.id = "claude::/x/" + name;
    item.app = AppId::claude;
    item.appLabel = "Claude";
    item.category = ItemCategory::session_data;
    item.sessionState = SessionState::inactive_session;
    item.riskLevel = risk;
    item.name = name;
    item.path = "/x/" + name;
    item.sizeBytes = 1000;
    item.ageHours = age;
    item.isDirty = dirty;
    item.heavyArtifactsBytes = heavy;
    item.safeToAutoSelect = auto_select;
    return item;
}

// Reduces a selection to item names in order, so a test can compare both which items were chosen
// and their order.
std::vector<std::string> names(const std::vector<ScanItem>& items) {
    std::vector<std::string> out;
    for (auto& i : items) out.push_back(i.name);
    return out;
}

// One table of ten items checked against every preset, both actions and an explicit id list.
TEST(Proposals, PresetSelectionTable) {
    // Each row differs from "safe" in one respect: not auto-selectable, older history, NaN age,
    // caution risk, dirty, or heavy and dirty.
    std::vector<ScanItem> items = {
        make_item("safe", RiskLevel::safe_zero_loss, true, 1),
        make_item("safe_manual", RiskLevel::safe_zero_loss, false, 1),
        make_item("old200", RiskLevel::history_old, true, 200),
        make_item("old720", RiskLevel::history_old, true, 720.0),
        make_item("old_nan", RiskLevel::history_old, true, std::nan("")),
        make_item("caution", RiskLevel::caution_backup, true, 1000),
        make_item("dirty_safe", RiskLevel::safe_zero_loss, true, 1, true),
        make_item("heavy_dirty", RiskLevel::caution_backup, false, 1, true, 500),
    };
    // Active and pinned items are otherwise as "safe" would be, so their exclusion comes from
    // state alone.
    ScanItem active = make_item("active", RiskLevel::safe_zero_loss, true, 1);
    active.sessionState = SessionState::active;
    // The pinned item also carries 10 heavy bytes, so the diet lists below show that pinning
    // excludes it there too.
    ScanItem pinned = make_item("pinned", RiskLevel::safe_zero_loss, true, 1, false, 10);
    pinned.isPinned = true;
    items.push_back(active);
    items.push_back(pinned);

    using V = std::vector<std::string>;
    // Express takes only auto-selectable, clean, zero-loss items: not safe_manual, dirty_safe,
    // active or pinned, and no history.
    EXPECT_EQ(names(select_express_items(items, "delete")), (V{"safe"}));
    // Recommended adds auto-selectable old history of 200 and 720 hours; the NaN age is not taken
    // as old.
    EXPECT_EQ(names(select_recommended_items(items, "delete")), (V{"safe", "old200", "old720"}));
    // Deep adds the zero-loss item that is not auto-selectable and takes old720 but not old200, so
    // its history threshold lies between those two ages.
    EXPECT_EQ(names(select_deep_items(items, "delete")), (V{"safe", "safe_manual", "old720"}));
    // For "diet" every preset gives the same answer: the one unpinned item with heavy artifacts,
    // even though it is dirty and caution.
    for (auto* select : {&select_express_items, &select_recommended_items, &select_deep_items})
        EXPECT_EQ(names((*select)(items, "diet")), (V{"heavy_dirty"}));
    // Explicit ids bypass auto-selection and the age rule (old_nan is taken), yet still exclude
    // caution and active items. Duplicates collapse, and the result follows the item list's order,
    // not the id order.
    EXPECT_EQ(
        names(select_items_by_ids(items, "delete",
                                  {"claude::/x/caution", "claude::/x/old_nan", "claude::/x/old_nan",
                                   "claude::/x/active", "claude::/x/safe_manual"})),
        (V{"safe_manual", "old_nan"}));
}

// Three bad calls, each one wrong in a single argument, show the order in which the arguments are
// checked.
TEST(Proposals, CreateChecksActionFirstThenPresetThenSelection) {
    TempHome home;
    std::vector<ScanItem> items = {make_item("safe", RiskLevel::safe_zero_loss, true, 1)};
    // Action names are case-sensitive: "Delete" is refused before the preset is looked at.
    auto bad_action = create_proposal(items, std::string("nope"), std::nullopt, "Delete");
    EXPECT_EQ(bad_action.error(), "Unknown action 'Delete'. Use 'delete' or 'diet'.");
    // Preset names are case-sensitive too: "Express" is refused with a list of the three accepted
    // names.
    auto bad_preset = create_proposal(items, std::string("Express"), std::nullopt, "delete");
    EXPECT_EQ(bad_preset.error(),
              "Unknown preset 'Express'. Use 'express', 'recommended', or 'deep'.");
    // An empty explicit id list selects nothing, even with a valid preset, and the call fails as
    // an empty selection.
    auto empty_ids =
        create_proposal(items, std::string("express"), std::vector<std::string>{}, "delete");
    EXPECT_EQ(empty_ids.error(), "No eligible items matched the proposal criteria");
    // None of these failures creates the proposals folder.
    EXPECT_FALSE(fs::exists(proposals_dir()));
}

// Two proposals created back to back are both stored and both readable.
TEST(Proposals, CreateStoresFileAndSameSecondIdsNeverClash) {
    TempHome home;
    std::vector<ScanItem> items = {
        make_item("safe", RiskLevel::safe_zero_loss, true, 1, false, 7),
        make_item("heavy", RiskLevel::caution_backup, false, 1, true, 500)};
    // With no preset and no ids, "delete" picks the auto-selectable zero-loss item only.
    auto first = create_proposal(items, std::nullopt, std::nullopt, "delete");
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->itemIds, (std::vector<std::string>{"claude::/x/safe"}));
    // A delete proposal's total is the selected items' sizeBytes: 1000 for "safe".
    EXPECT_EQ(first->totalBytes, 1000u);
    EXPECT_FALSE(first->hasCautionOrDirty);
    // A diet proposal is created right after, possibly in the same second.
    auto second = create_proposal(items, std::nullopt, std::nullopt, "diet");
    ASSERT_TRUE(second.has_value()) << second.error();
    // The ids must differ even though no time passes between the two creations.
    EXPECT_NE(first->proposalId, second->proposalId);
    EXPECT_EQ(second->proposalId.rfind("prop_", 0), 0u);
    EXPECT_TRUE(second->hasCautionOrDirty);
    // A diet proposal totals heavy artifact bytes, not sizes: 7 + 500 = 507 over both items, and
    // the dirty caution item sets hasCautionOrDirty.
    EXPECT_EQ(second->totalBytes, 507u);
    // Both stay readable, each with its own items.
    auto a = read_proposal(proposals_dir(), first->proposalId);
    auto b = read_proposal(proposals_dir(), second->proposalId);
    ASSERT_TRUE(a.has_value()) << a.error();
    ASSERT_TRUE(b.has_value()) << b.error();
    EXPECT_EQ(a->action, "delete");
    EXPECT_EQ(b->action, "diet");
    EXPECT_EQ(b->itemIds.size(), 2u);
}

// A minimal stored proposal in its JSON shape with only the creation time varying, for tests that
// write files directly.
std::string stored_proposal(int64_t created) {
    return "{\"proposalId\":\"p\",\"createdAtEpoch\":" + std::to_string(created) +
           ",\"action\":\"delete\",\"itemIds\":[],\"itemsPreview\":[],\"totalBytes\":0,"
           "\"hasCautionOrDirty\":false}";
}

// read_proposal must refuse malformed ids before it builds any file path from them.
TEST(Proposals, ReadValidatesIdBeforeTouchingFiles) {
    TempHome home;
    fs::create_directories(proposals_dir());
    home.write(".config/Kestrom/x.json", "{}");
    // Empty, parent-relative, dotted, slashed and spaced ids all fail the format check.
    for (std::string id : {"", "../x", "a.b", "a/b", "x y"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(read_proposal(proposals_dir(), id).error(), "Invalid proposal_id format");
    }
    // "prop_1_2" passes the format check but names no file, which is reported as not found.
    EXPECT_EQ(read_proposal(proposals_dir(), "prop_1_2").error(),
              "Proposal not found or already executed/expired");
    // The file exists but proposalId has the wrong type, so the error carries the "Invalid
    // proposal file: " prefix.
    std::ofstream(proposals_dir() + "/broken.json") << "{\"proposalId\": 1}";
    auto broken = read_proposal(proposals_dir(), "broken");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().rfind("Invalid proposal file: ", 0), 0u) << broken.error();

    // A huge file is refused before it is read (sparse: it takes no room on disk).
    const std::string huge = proposals_dir() + "/huge.json";
    // Starts as a valid proposal, so only its size can be the reason for the refusal.
    std::ofstream(huge) << stored_proposal(1);
    // 64u << 20 is 67108864, the limit quoted in the error; one byte more is refused.
    fs::resize_file(huge, (64u << 20) + 1);
    EXPECT_EQ(read_proposal(proposals_dir(), "huge").error(),
              "Invalid proposal file: file is larger than 67108864 bytes");
}

// Purging runs as a side effect of create_proposal; the directory holds one file of each kind
// worth telling apart.
TEST(Proposals, PurgeRemovesOnlyValidProposalsOlderThanADay) {
    TempHome home;
    const std::string dir = proposals_dir();
    fs::create_directories(dir);
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    // A margin of a few seconds keeps the boundary case stable while the clock moves on.
    std::ofstream(dir + "/expired.json") << stored_proposal(now - 86401 - 5);
    // 30 seconds younger than a day, so it must stay even if the test runs a little slowly.
    std::ofstream(dir + "/fresh.json") << stored_proposal(now - 86400 + 30);
    // Only ".json" files count as proposals: this one stays despite its zero creation time.
    std::ofstream(dir + "/notes.txt") << stored_proposal(0);
    // The extension check is case-sensitive: ".JSON" stays too.
    std::ofstream(dir + "/upper.JSON") << stored_proposal(0);
    // A ".json" file that is not a valid proposal is not purged, however old.
    std::ofstream(dir + "/old.json") << "not a proposal";
    std::vector<ScanItem> items = {make_item("safe", RiskLevel::safe_zero_loss, true, 1)};
    // Creating a new proposal is what triggers the purge checked next.
    ASSERT_TRUE(create_proposal(items, std::nullopt, std::nullopt, "delete").has_value());
    EXPECT_FALSE(fs::exists(dir + "/expired.json"));
    for (auto kept : {"fresh.json", "notes.txt", "upper.JSON", "old.json"})
        EXPECT_TRUE(fs::exists(dir + "/" + kept)) << kept;
}

// A real repository with one committed file and a linked worktree on branch "feature", for
// execution tests that need git to see the checkout.
class ProposalExecution : public ::testing::Test {
  protected:
    TempHome home;
    fs::path repo, wt;

    // Runs before each test, so every test gets its own repository and worktree in a fresh home.
    void SetUp() override {
        repo = home.mkdir("work/repo");
        git(repo, {"init", "-q"});
        home.write("work/repo/a.txt", "a");
        git(repo, {"add", "."});
        git(repo, {"commit", "-qm", "init"});
        wt = home.path("work/wt");
        // "-b feature" creates a new branch, so the worktree does not conflict with the main
        // checkout's branch.
        git(repo, {"worktree", "add", "-q", "-b", "feature", wt.string()});
    }

    // A worktree item that "recommended" selects: auto-selectable, history_old, 500 hours old and
    // clean as scanned.
    ScanItem worktree_item() {
        // make_item fills the common fields; the lines below turn it into a git workspace worktree
        // item.
        ScanItem item = make_item("wt", RiskLevel::history_old, true, 500);
        item.id = "git_workspace::" + wt.string();
        item.app = AppId::git_workspace;
        item.appLabel = "Git / Workspace";
        item.category = ItemCategory::worktree;
        item.sessionState = SessionState::needs_review;
        item.path = wt.string();
        item.parentRepo = repo.string();
        item.isDirty = false;
        return item;
    }
};

// The worktree turns dirty between proposal and execution; execution must see that on disk.
TEST_F(ProposalExecution, WorktreeDirtiedAfterProposalIsKeptAndFileStays) {
    auto items = std::vector<ScanItem>{worktree_item()};
    auto proposal = create_proposal(items, std::string("recommended"), std::nullopt, "delete");
    ASSERT_TRUE(proposal.has_value()) << proposal.error();
    // An untracked file makes the checkout dirty after the proposal was made.
    home.write("work/wt/new_work.txt", "unsaved");
    // Execution rechecks the items on disk and finds none still eligible.
    auto run =
        execute_proposal(proposals_dir(), proposal->proposalId, DeleteMode::permanent, items);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(),
              "None of the proposed items remain eligible on disk (active, dirty, or caution items "
              "are blocked)");
    // The new work stays, and the proposal file is not consumed by the refused run.
    EXPECT_TRUE(fs::exists(wt / "new_work.txt"));
    // The proposal can still be read, so it could be executed later.
    EXPECT_TRUE(read_proposal(proposals_dir(), proposal->proposalId).has_value());
}

// When git cannot tell whether the checkout is dirty, the recheck treats it as dirty and caution.
TEST_F(ProposalExecution, UndeterminedDirtyStateWithGitEntryCountsAsDirty) {
    auto items = std::vector<ScanItem>{worktree_item()};
    auto proposal = create_proposal(items, std::string("recommended"), std::nullopt, "delete");
    ASSERT_TRUE(proposal.has_value()) << proposal.error();
    // git can no longer read this checkout: its state is unknown, so nothing is removed.
    home.write("work/wt/.git", "gitdir: /nonexistent/place\n");
    // recheck_proposed_items returns updated copies of the items, here the single worktree item at
    // index 0.
    auto rechecked = recheck_proposed_items(items, *proposal);
    EXPECT_EQ(rechecked[0].isDirty, std::optional<bool>(true));
    EXPECT_EQ(rechecked[0].riskLevel, RiskLevel::caution_backup);
    auto run =
        execute_proposal(proposals_dir(), proposal->proposalId, DeleteMode::permanent, items);
    EXPECT_FALSE(run.has_value());
    EXPECT_TRUE(fs::exists(wt / "a.txt"));
}

// A successful run removes the worktree, consumes the proposal and updates the stored totals.
TEST_F(ProposalExecution, SuccessDeletesFileAndAddsToLifetimeTotals) {
    auto items = std::vector<ScanItem>{worktree_item()};
    auto proposal = create_proposal(items, std::string("recommended"), std::nullopt, "delete");
    ASSERT_TRUE(proposal.has_value()) << proposal.error();
    auto run =
        execute_proposal(proposals_dir(), proposal->proposalId, DeleteMode::permanent, items);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->result.succeeded, 1u);
    // Permanent mode removes the checkout folder itself.
    EXPECT_FALSE(fs::exists(wt));
    // The proposal is consumed: reading it now reports it as not found.
    EXPECT_EQ(read_proposal(proposals_dir(), proposal->proposalId).error(),
              "Proposal not found or already executed/expired");
    // Loaded from the temporary home's settings, which execute_proposal updated.
    AppSettings settings = load_settings();
    EXPECT_EQ(settings.totalSavedBytes, run->result.totalFreedBytes);
    EXPECT_EQ(settings.totalFreedDiskBytes, run->result.totalFreedBytes);
    // A permanent removal adds nothing to the trashed total.
    EXPECT_EQ(settings.totalTrashedBytes, 0u);
}

// Two threads run the same proposal at once; only one may execute it and its bytes may be counted
// once.
TEST(Proposals, OneProposalExecutedTwiceAtOnceRunsOnceAndCountsItsBytesOnce) {
    TempHome home;
    // Enough files that the first removal is still running when the second run starts.
    for (int i = 0; i < 2000; ++i) home.write("cache/f" + std::to_string(i), "x");
    ScanItem item = make_item("cache", RiskLevel::safe_zero_loss, true, 500);
    item.category = ItemCategory::cache;
    item.path = home.path("cache").string();
    item.sizeBytes = 5000;
    const std::vector<ScanItem> items{item};
    // The proposal is made from the explicit id, so selection does not depend on presets.
    auto proposal = create_proposal(items, std::nullopt, std::vector{item.id}, "delete");
    ASSERT_TRUE(proposal.has_value()) << proposal.error();

    // A countdown barrier: each thread decrements it and spins until both have, so both call
    // execute_proposal at nearly the same moment.
    std::atomic<int> waiting{2};
    std::optional<std::expected<ProposalRun, std::string>> runs[2];
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of `runs`; the slots are read only after both threads
    // are joined.
    for (auto& run : runs)
        threads.emplace_back([&] {
            // The lambda captures `run` by reference from the loop, so each thread fills the slot
            // it was started for.
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            run = execute_proposal(proposals_dir(), proposal->proposalId, DeleteMode::permanent,
                                   items);
        });
    for (auto& t : threads) t.join();

    // The loser must fail with the same "not found or already executed" text as a proposal that
    // was run before.
    int executed = 0;
    for (const auto& run : runs) {
        // Every slot was filled by its thread, so dereferencing the optional is valid here.
        if (!run->has_value()) {
            EXPECT_EQ(run->error(), "Proposal not found or already executed/expired");
            continue;
        }
        ++executed;
        EXPECT_EQ((*run)->result.succeeded, 1u);
        EXPECT_EQ((*run)->result.totalFreedBytes, 5000u);
    }
    // Exactly one of the two runs executed.
    EXPECT_EQ(executed, 1);
    EXPECT_FALSE(fs::exists(home.path("cache")));
    // The lifetime total grew by the item's sizeBytes once, not twice.
    EXPECT_EQ(load_settings().totalFreedDiskBytes, 5000u);
}

}  // namespace
}  // namespace kestrom
