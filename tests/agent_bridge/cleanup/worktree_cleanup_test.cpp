// The cleanup path end to end on real checkouts: `kestrom --cli scan / propose / execute` and
// the engine in both modes, for worktree folders that must never lose a byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent_bridge/cleanup/proposals.hpp"
#include "agent_bridge/cleanup/removal_engine.hpp"
#include "records/cleanup_records.hpp"
#include "support/cleanup_fixture.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CleanupHome;
using testing::entry_exists;
using testing::Files;
using testing::files_under;
using testing::git;
using testing::read_file;
using testing::run_kestrom;
using testing::TrashHome;

constexpr DeleteMode BOTH_MODES[] = {DeleteMode::recycle_bin, DeleteMode::permanent};
const std::string NOTHING_ELIGIBLE =
    "None of the proposed items remain eligible on disk (active, dirty, or caution items are "
    "blocked)";

// Every file seen before is still there with the same bytes.
void expect_kept(const Files& before, const fs::path& root) {
    ASSERT_FALSE(before.empty()) << root;
    for (const auto& [rel, content] : before) {
        const auto p = root / rel;
        EXPECT_TRUE(entry_exists(p)) << p;
        if (!content.starts_with("link:")) {
            EXPECT_EQ(read_file(p), content) << p;
        }
    }
}

json scan_items() {
    const auto r = run_kestrom({"--cli", "scan"});
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out, nullptr, false).value("items", json::array());
}

const json* find_item(const json& items, const fs::path& p) {
    for (const auto& item : items)
        if (item.value("path", "") == p.string()) return &item;
    return nullptr;
}

struct Proposed {
    testing::RunResult run;
    CleanupProposal proposal;
};

Proposed propose(std::vector<std::string> args) {
    args.insert(args.begin(), {"--cli", "propose"});
    Proposed p{run_kestrom(args), {}};
    if (p.run.status == 0) {
        auto parsed = deserialize_cleanup_proposal(p.run.out);
        EXPECT_TRUE(parsed.has_value()) << p.run.out;
        if (parsed) p.proposal = *parsed;
    }
    return p;
}

bool lists_path(const CleanupProposal& proposal, const fs::path& p) {
    for (const auto& preview : proposal.itemsPreview)
        if (preview.path == p.string()) return true;
    return false;
}

testing::RunResult execute(const std::string& id, DeleteMode mode) {
    return run_kestrom(
        {"--cli", "execute", "--proposal", id, "--confirm", "--mode", std::string(to_text(mode))});
}

// A stored proposal of which nothing is eligible any more: through the command line, whose
// fresh scan classifies the items, and through the engine handed `items`.
void expect_nothing_eligible(const std::string& id, DeleteMode mode,
                             const std::vector<ScanItem>& items) {
    const auto run = execute(id, mode);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, NOTHING_ELIGIBLE + "\n");
    const auto direct = execute_proposal(proposals_dir(), id, mode, items);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error(), NOTHING_ELIGIBLE);
}

// The command line's run of a stored proposal whose one item fails with `error`, freeing
// nothing.
void expect_one_refused(const std::string& id, DeleteMode mode, const std::string& error) {
    const auto run = execute(id, mode);
    EXPECT_EQ(run.status, 1) << run.err;
    const json result = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << run.out << run.err;
    ASSERT_EQ(result["outcomes"].size(), 1u);
    EXPECT_EQ(result["outcomes"][0]["success"], false);
    EXPECT_EQ(result["outcomes"][0]["error"], error);
    EXPECT_EQ(result["totalFreedBytes"], 0);
}

// A worktree item as a scan classified it before the folder changed: clean, safe, automatic.
ScanItem stale_worktree_item(const std::string& id, const fs::path& p, AppId app,
                             std::optional<std::string> parentRepo) {
    ScanItem item = testing::item_at(p, ItemCategory::worktree, 1000);
    item.id = id;
    item.app = app;
    item.parentRepo = std::move(parentRepo);
    item.isDirty = false;
    item.ageHours = 40 * 24;
    item.safeToAutoSelect = true;
    return item;
}

TEST(WorktreeCleanup, FoldersGitCannotVouchForAreNeitherProposedNorRemoved) {
    CleanupHome h;
    const auto cursor = h.path(".cursor/worktrees/proj");
    h.write(".cursor/worktrees/proj/mywork/data.bin", std::string(4096, 'd'));
    const auto codex = h.path(".codex/worktrees/p1/notes");
    h.write(".codex/worktrees/p1/notes/thesis.docx", "chapter one");
    const auto repo = h.repo("ws/app");
    const auto claude = h.path("ws/app/.claude/worktrees/draft");
    h.write("ws/app/.claude/worktrees/draft/draft.md", "untracked draft");
    const std::vector<std::pair<std::string, fs::path>> folders = {
        {"cursor-wt::" + cursor.string(), cursor},
        {"codex-wt::" + codex.string(), codex},
        {"repo-claude-wt::" + claude.string(), claude}};
    std::vector<Files> before;
    for (const auto& [id, p] : folders) {
        CleanupHome::make_old(p);
        before.push_back(files_under(p));
    }

    // The scan: the dirty row, with the dirty state left unknown.
    const json items = scan_items();
    for (const auto& [id, p] : folders) {
        SCOPED_TRACE(p.string());
        const json* item = find_item(items, p);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ((*item)["id"], id);
        EXPECT_EQ((*item)["impactCode"], "dirty_worktree");
        EXPECT_EQ((*item)["riskLevel"], "caution_backup");
        EXPECT_TRUE((*item)["isDirty"].is_null());
        EXPECT_EQ((*item)["safeToAutoSelect"], false);
    }

    // No preset takes them, nor a deletion by identifier.
    std::string allIds;
    for (const auto& [id, p] : folders) allIds += (allIds.empty() ? "" : ",") + id;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--preset", "express"},
                                                 {"--preset", "recommended"},
                                                 {"--preset", "deep"},
                                                 {"--item-ids", allIds}}) {
        SCOPED_TRACE(args[1]);
        const auto p = propose(args);
        if (p.run.status != 0) {
            EXPECT_EQ(p.run.err, "No eligible items matched the proposal criteria\n");
            continue;
        }
        for (const auto& [id, path] : folders) EXPECT_FALSE(lists_path(p.proposal, path));
    }

    // A proposal made while they looked clean finds them undetermined at execution: through
    // the command line (whose fresh scan classifies them) and through the engine's recheck of
    // the items it is handed.
    const std::vector<ScanItem> stale = {
        stale_worktree_item(folders[0].first, cursor, AppId::cursor, std::nullopt),
        stale_worktree_item(folders[1].first, codex, AppId::codex_chat_gpt, std::nullopt),
        stale_worktree_item(folders[2].first, claude, AppId::claude, repo.string())};
    const auto proposal = create_proposal(stale, std::string("deep"), std::nullopt, "delete");
    ASSERT_TRUE(proposal.has_value()) << proposal.error();
    ASSERT_EQ(proposal->itemIds.size(), 3u);
    for (DeleteMode mode : BOTH_MODES) {
        SCOPED_TRACE(std::string(to_text(mode)));
        expect_nothing_eligible(proposal->proposalId, mode, stale);
    }
    for (size_t i = 0; i < folders.size(); ++i) expect_kept(before[i], folders[i].second);
    EXPECT_FALSE(entry_exists(h.trash_files()));
}

TEST(WorktreeCleanup, FolderThatDoesNotLinkBackIsNeverOfferedNorRemoved) {
    CleanupHome h;
    const auto repo = h.repo("ws/app");
    const auto wt = h.worktree(repo, "wts/old");

    // Proposed while it is the repository's clean, merged worktree.
    const auto proposed = propose({"--preset", "express"});
    ASSERT_EQ(proposed.run.status, 0) << proposed.run.err;
    ASSERT_TRUE(lists_path(proposed.proposal, wt));
    const ScanItem staleItem =
        stale_worktree_item("git-wt::" + wt.string(), wt, AppId::git_workspace, repo.string());

    // Deleted behind git's back; an unrelated clone takes its path, with an ignored file.
    fs::remove_all(wt);
    const auto theirs = h.repo("elsewhere/theirs");
    h.write("elsewhere/theirs/.gitignore", "local.env\n");
    git(theirs, {"add", ".gitignore"});
    git(theirs, {"commit", "-q", "-m", "ignore"});
    git(h.home(), {"clone", "-q", theirs.string(), wt.string()});
    git(wt, {"checkout", "-q", "-b", "topic"});  // not a permanent branch
    h.write("wts/old/local.env", "TOKEN=only-copy\n");
    CleanupHome::make_old(wt);
    // Forged entries naming the root, the home and an outside folder.
    h.write("outside/data.bin", "outside data");
    h.write("ws/app/.git/worktrees/root/gitdir", "/\n");
    h.write("ws/app/.git/worktrees/home/gitdir", h.home().string() + "\n");
    h.write("ws/app/.git/worktrees/outside/gitdir", h.path("outside").string() + "/.git\n");
    const Files cloneBefore = files_under(wt);
    const Files outsideBefore = files_under(h.path("outside"));
    const Files repoBefore = files_under(repo);

    const json items = scan_items();
    for (const fs::path& p : {wt, fs::path("/"), h.home(), h.path("outside")})
        EXPECT_EQ(find_item(items, p), nullptr) << p;
    for (const char* entry : {"old", "root", "home", "outside"})
        EXPECT_EQ(find_item(items, repo / ".git/worktrees" / entry), nullptr) << entry;

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--preset", "deep"}, {"--item-ids", "git-wt::" + wt.string()}}) {
        const auto p = propose(args);
        if (p.run.status == 0) {
            EXPECT_FALSE(lists_path(p.proposal, wt)) << args[1];
            EXPECT_FALSE(lists_path(p.proposal, h.home())) << args[1];
        } else {
            EXPECT_EQ(p.run.err, "No eligible items matched the proposal criteria\n") << args[1];
        }
    }

    // The stored proposal: its worktree is gone from the fresh scan, and the engine handed the
    // old item refuses a folder that no longer links back.
    for (DeleteMode mode : BOTH_MODES) {
        SCOPED_TRACE(std::string(to_text(mode)));
        expect_nothing_eligible(proposed.proposal.proposalId, mode, {staleItem});
    }
    expect_kept(cloneBefore, wt);
    expect_kept(outsideBefore, h.path("outside"));
    expect_kept(repoBefore, repo);
    EXPECT_FALSE(entry_exists(h.trash_files()));
}

TEST(WorktreeCleanup, WorktreeLockedInGitIsRefusedInBothModes) {
    CleanupHome h;
    const auto repo = h.repo("ws/app");
    const auto wt = h.worktree(repo, "wts/kept");
    git(repo, {"worktree", "lock", "--reason", "on a removable disk", wt.string()});
    CleanupHome::make_old(wt);
    const Files worktreeBefore = files_under(wt);
    const Files repoBefore = files_under(repo);

    const json items = scan_items();
    const json* item = find_item(items, wt);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ((*item)["impactCode"], "branch_merged_local");
    EXPECT_EQ((*item)["riskLevel"], "safe_zero_loss");
    EXPECT_EQ((*item)["sessionState"], "orphaned");
    EXPECT_EQ((*item)["safeToAutoSelect"], false);

    for (const char* preset : {"express", "recommended"}) {
        const auto p = propose({"--preset", preset});
        EXPECT_EQ(p.run.status, 1) << preset;
        EXPECT_EQ(p.run.err, "No eligible items matched the proposal criteria\n") << preset;
    }
    // "deep" ignores automatic selection; the engine refuses the removal itself.
    const auto deep = propose({"--preset", "deep"});
    ASSERT_EQ(deep.run.status, 0) << deep.run.err;
    ASSERT_TRUE(lists_path(deep.proposal, wt));
    for (DeleteMode mode : BOTH_MODES) {
        SCOPED_TRACE(std::string(to_text(mode)));
        expect_one_refused(
            deep.proposal.proposalId, mode,
            std::string(mode == DeleteMode::recycle_bin ? "Failed to move worktree to Trash: "
                                                        : "Failed to delete worktree: ") +
                "locked in git; `git worktree unlock` it to allow removal");
    }
    expect_kept(worktreeBefore, wt);
    expect_kept(repoBefore, repo);
    EXPECT_NE(git(repo, {"worktree", "list", "--porcelain"}).find("locked on a removable disk"),
              std::string::npos);
    EXPECT_FALSE(entry_exists(h.trash_files()));
}

TEST(WorktreeCleanup, LockedMetadataOfAnAbsentWorktreeIsRefusedInBothModes) {
    CleanupHome h;
    const auto repo = h.repo("ws/app");
    // Two worktrees whose folders vanish behind git's back; git holds one of them locked, as
    // for a checkout on a removable disk that is not plugged in.
    const auto usb = h.worktree(repo, "wts/usb");
    const auto gone = h.worktree(repo, "wts/gone");
    git(repo, {"worktree", "lock", "--reason", "on a removable disk", usb.string()});
    fs::remove_all(usb);
    fs::remove_all(gone);
    const auto lockedMeta = repo / ".git/worktrees/usb";
    const auto goneMeta = repo / ".git/worktrees/gone";
    Files repoBefore = files_under(repo);
    std::erase_if(repoBefore,
                  [](const auto& f) { return f.first.starts_with(".git/worktrees/gone"); });

    const json items = scan_items();
    const json* locked = find_item(items, lockedMeta);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ((*locked)["category"], "orphaned_git_meta");
    EXPECT_EQ((*locked)["impactCode"], "git_meta_orphan");
    EXPECT_EQ((*locked)["riskLevel"], "safe_zero_loss");
    EXPECT_EQ((*locked)["sessionState"], "orphaned");
    EXPECT_EQ((*locked)["safeToAutoSelect"], false);
    const json* unlocked = find_item(items, goneMeta);
    ASSERT_NE(unlocked, nullptr);
    EXPECT_EQ((*unlocked)["safeToAutoSelect"], true);

    // The presets that follow automatic selection take only the unlocked entry; its removal
    // moves it to the trash and leaves the locked one.
    const auto express = propose({"--preset", "express"});
    ASSERT_EQ(express.run.status, 0) << express.run.err;
    EXPECT_FALSE(lists_path(express.proposal, lockedMeta));
    const auto recommended = propose({"--preset", "recommended"});
    ASSERT_EQ(recommended.run.status, 0) << recommended.run.err;
    EXPECT_FALSE(lists_path(recommended.proposal, lockedMeta));
    ASSERT_TRUE(lists_path(recommended.proposal, goneMeta));
    const auto pruned = execute(recommended.proposal.proposalId, DeleteMode::recycle_bin);
    EXPECT_EQ(pruned.status, 0) << pruned.out << pruned.err;
    EXPECT_FALSE(entry_exists(goneMeta));

    // "deep" ignores automatic selection, and the desktop hands its items to the engine
    // directly: the engine refuses the removal itself, in either mode.
    const auto deep = propose({"--preset", "deep"});
    ASSERT_EQ(deep.run.status, 0) << deep.run.err;
    ASSERT_TRUE(lists_path(deep.proposal, lockedMeta));
    ScanItem handPicked = testing::item_at(lockedMeta, ItemCategory::orphaned_git_meta, 4096);
    handPicked.parentRepo = repo.string();
    for (DeleteMode mode : BOTH_MODES) {
        SCOPED_TRACE(std::string(to_text(mode)));
        const std::string refusal =
            std::string(mode == DeleteMode::recycle_bin ? "Failed to move to Trash: "
                                                        : "Failed to delete metadata: ") +
            "locked in git; `git worktree unlock` it to allow removal";
        expect_one_refused(deep.proposal.proposalId, mode, refusal);

        const ExecutionResult direct = remove_items({handPicked}, mode);
        ASSERT_EQ(direct.outcomes.size(), 1u);
        EXPECT_FALSE(direct.outcomes[0].success);
        EXPECT_EQ(direct.outcomes[0].error, refusal);
        EXPECT_EQ(direct.totalFreedBytes, 0u);
    }
    expect_kept(repoBefore, repo);
    EXPECT_NE(git(repo, {"worktree", "list", "--porcelain"}).find("locked on a removable disk"),
              std::string::npos);
    EXPECT_TRUE(entry_exists(h.trash_files() / "gone"));
    EXPECT_FALSE(entry_exists(h.trash_files() / "usb"));
}

TEST(WorktreeCleanup, MetadataWhoseWorktreeCameBackIsRefusedInBothModes) {
    CleanupHome h;
    const auto repo = h.repo("ws/app");
    // A worktree on a removable disk: unplugged during the scan, plugged in again before the
    // removal that a stored report asks for.
    const auto wt = h.worktree(repo, "wts/usb");
    h.write("wts/usb/work.txt", "uncommitted work\n");
    const auto away = h.path("unplugged");
    fs::rename(wt, away);
    const auto meta = repo / ".git/worktrees/usb";

    const json items = scan_items();
    const json* found = find_item(items, meta);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ((*found)["category"], "orphaned_git_meta");
    ScanItem stored = testing::item_at(meta, ItemCategory::orphaned_git_meta,
                                       (*found)["sizeBytes"].get<std::uint64_t>());
    stored.id = (*found)["id"].get<std::string>();
    stored.parentRepo = (*found)["parentRepo"].get<std::string>();

    fs::rename(away, wt);
    const Files repoBefore = files_under(repo);
    const Files worktreeBefore = files_under(wt);
    for (DeleteMode mode : BOTH_MODES) {
        SCOPED_TRACE(std::string(to_text(mode)));
        const ExecutionResult result = remove_items({stored}, mode);
        ASSERT_EQ(result.outcomes.size(), 1u);
        EXPECT_FALSE(result.outcomes[0].success);
        EXPECT_EQ(result.outcomes[0].error,
                  std::string(mode == DeleteMode::recycle_bin ? "Failed to move to Trash: "
                                                              : "Failed to delete metadata: ") +
                      "its worktree exists again at '" + wt.string() + "'; rescan first");
        EXPECT_EQ(result.totalFreedBytes, 0u);
    }
    expect_kept(repoBefore, repo);
    expect_kept(worktreeBefore, wt);
    EXPECT_EQ(git(wt, {"rev-parse", "--abbrev-ref", "HEAD"}), "usb\n");
    EXPECT_NE(git(repo, {"worktree", "list", "--porcelain"}).find(wt.string()), std::string::npos);
    EXPECT_FALSE(entry_exists(h.trash_files()));
}

TEST(WorktreeCleanup, TrashRunFromTheCommandLineMovesTheWorktreeAndItsOwnEntryOnly) {
    CleanupHome h;
    const auto repo = h.repo("ws/app");
    const auto wt = h.worktree(repo, "wts/done");
    const auto kept = h.worktree(repo, "wts/kept");
    git(repo, {"worktree", "lock", kept.string()});
    CleanupHome::make_old(wt);
    const Files keptBefore = files_under(kept);
    const Files keptEntryBefore = files_under(repo / ".git/worktrees/kept");

    const auto deep = propose({"--preset", "deep"});
    ASSERT_EQ(deep.run.status, 0) << deep.run.err;
    ASSERT_TRUE(lists_path(deep.proposal, wt));
    const auto run = execute(deep.proposal.proposalId, DeleteMode::recycle_bin);
    const json result = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << run.out << run.err;
    bool moved = false;
    for (const auto& outcome : result["outcomes"])
        if (outcome["path"] == wt.string()) moved = outcome["success"] == true;
    EXPECT_TRUE(moved) << run.out;

    // Both went to the trash, nothing was deleted for good, the other worktree is untouched.
    EXPECT_FALSE(entry_exists(wt));
    EXPECT_FALSE(entry_exists(repo / ".git/worktrees/done"));
    EXPECT_TRUE(entry_exists(h.trash_files() / "done/README"));
    EXPECT_TRUE(entry_exists(h.trash_files() / "done.2/HEAD"));
    expect_kept(keptBefore, kept);
    expect_kept(keptEntryBefore, repo / ".git/worktrees/kept");
}

TEST(WorktreeCleanup, PermanentRunFromTheCommandLineDeletesTheItemsButNotWhatTheirLinksName) {
    CleanupHome h;
    const auto repo = h.repo("ws/app");
    // The branch carries links to a folder and to a file outside the checkout.
    h.write("outside/keep/data.txt", "outside bytes");
    h.write("outside/note.txt", "outside note");
    fs::create_directory_symlink(h.path("outside/keep"), repo / "to-folder");
    fs::create_symlink(h.path("outside/note.txt"), repo / "to-file");
    git(repo, {"add", "to-folder", "to-file"});
    git(repo, {"commit", "-q", "-m", "links"});
    const auto wt = h.worktree(repo, "wts/done");
    const auto sibling = h.worktree(repo, "wts/sibling");
    const auto cache = h.write(".codex/cache/blob", std::string(8192, 'x')).parent_path();
    ASSERT_TRUE(fs::is_symlink(wt / "to-folder"));
    const Files outsideBefore = files_under(h.path("outside"));
    const Files siblingBefore = files_under(sibling);
    const Files siblingEntryBefore = files_under(repo / ".git/worktrees/sibling");

    const auto proposed =
        propose({"--item-ids", "git-wt::" + wt.string() + ",cache::" + cache.string()});
    ASSERT_EQ(proposed.run.status, 0) << proposed.run.err;
    ASSERT_TRUE(lists_path(proposed.proposal, wt));
    ASSERT_TRUE(lists_path(proposed.proposal, cache));
    Files repoBefore = files_under(repo);
    std::erase_if(repoBefore,
                  [](const auto& f) { return f.first.starts_with(".git/worktrees/done"); });
    const auto run = execute(proposed.proposal.proposalId, DeleteMode::permanent);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const json result = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << run.out << run.err;
    ASSERT_EQ(result["outcomes"].size(), 2u) << run.out;
    for (const auto& outcome : result["outcomes"]) EXPECT_EQ(outcome["success"], true) << outcome;

    // Both are gone for good, with the worktree's own entry and git's record of it.
    EXPECT_FALSE(entry_exists(wt));
    EXPECT_FALSE(entry_exists(cache));
    EXPECT_FALSE(entry_exists(repo / ".git/worktrees/done"));
    EXPECT_FALSE(entry_exists(h.trash_files()));
    const std::string listed = git(repo, {"worktree", "list", "--porcelain"});
    EXPECT_EQ(listed.find(wt.string()), std::string::npos) << listed;
    EXPECT_NE(listed.find(sibling.string()), std::string::npos) << listed;
    // What the links named, the main checkout and the other worktree are untouched.
    expect_kept(outsideBefore, h.path("outside"));
    expect_kept(repoBefore, repo);
    expect_kept(siblingBefore, sibling);
    expect_kept(siblingEntryBefore, repo / ".git/worktrees/sibling");
}

// An agent's worktree folder that is a clone of its own: clean and merged, so named it can be
// proposed, but its repository holds more than its head.
TEST(WorktreeCleanup, PermanentRunRefusesAFullCloneWhichTheTrashTakesWhole) {
    CleanupHome h;
    const auto origin = h.repo("origin");
    const auto clone = h.path(".codex/worktrees/task/app");
    git(h.home(), {"clone", "-q", origin.string(), clone.string()});
    h.write(".codex/worktrees/task/app/.git/info/exclude", "local.env\n");
    h.write(".codex/worktrees/task/app/local.env", "TOKEN=only-copy\n");
    CleanupHome::make_old(clone);

    const auto proposed = propose({"--item-ids", "codex-wt::" + clone.string()});
    ASSERT_EQ(proposed.run.status, 0) << proposed.run.err;
    ASSERT_TRUE(lists_path(proposed.proposal, clone));
    const Files before = files_under(clone);
    expect_one_refused(proposed.proposal.proposalId, DeleteMode::permanent,
                       "Failed to delete worktree: it holds its own repository (its .git is a "
                       "folder), not a disposable worktree; remove it yourself");
    EXPECT_EQ(files_under(clone), before);
    EXPECT_FALSE(entry_exists(h.trash_files()));

    // The refusal is the permanent mode's: the trash keeps the repository whole.
    const auto trashed = execute(proposed.proposal.proposalId, DeleteMode::recycle_bin);
    EXPECT_EQ(trashed.status, 0) << trashed.out << trashed.err;
    EXPECT_FALSE(entry_exists(clone));
    EXPECT_EQ(files_under(h.trash_files() / "app"), before);
}

// A diet proposed and run permanently from the command line: only the build output goes, and a
// folder named like build output that is a repository of its own stays whole.
TEST(WorktreeCleanup, PermanentDietFromTheCommandLineDeletesOnlyTheBuildOutput) {
    CleanupHome h;
    const auto repo = h.repo("ws/app");
    const auto wt = h.worktree(repo, "wts/done");
    h.write("wts/done/node_modules/pkg/index.js", std::string(5000, 'x'));
    h.write("wts/done/notes.txt", "uncommitted work\n");
    const auto dist = h.repo("wts/done/dist");
    git(dist, {"branch", "only-here"});
    const Files distBefore = files_under(dist);
    const Files repoBefore = files_under(repo);

    const auto proposed = propose({"--action", "diet", "--item-ids", "git-wt::" + wt.string()});
    ASSERT_EQ(proposed.run.status, 0) << proposed.run.err;
    ASSERT_TRUE(lists_path(proposed.proposal, wt));
    EXPECT_EQ(proposed.proposal.action, "diet");
    // The worktree is dirty, so the run needs --force as well.
    const auto run = run_kestrom({"--cli", "execute", "--proposal", proposed.proposal.proposalId,
                                  "--confirm", "--force", "--mode", "permanent"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const json result = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << run.out << run.err;
    ASSERT_EQ(result["outcomes"].size(), 1u) << run.out;
    EXPECT_EQ(result["outcomes"][0]["success"], true) << run.out;
    EXPECT_EQ(result["totalFreedBytes"], 5000) << run.out;

    EXPECT_FALSE(entry_exists(wt / "node_modules"));
    EXPECT_EQ(read_file(wt / "notes.txt"), "uncommitted work\n");
    EXPECT_EQ(files_under(dist), distBefore);
    EXPECT_TRUE(entry_exists(wt / ".git"));
    EXPECT_NE(git(repo, {"worktree", "list", "--porcelain"}).find(wt.string()), std::string::npos);
    expect_kept(repoBefore, repo);
    EXPECT_FALSE(entry_exists(h.trash_files()));
}

}  // namespace
}  // namespace kestrom
