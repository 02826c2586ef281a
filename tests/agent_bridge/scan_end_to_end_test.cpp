// Drives `kestrom --cli scan` and `--cli profile` on one home that holds something of every
// source: the five agent stores, a workspace with repositories, worktrees in every state, an
// orphaned worktree entry and a fake `gh`. The binary runs in a PID namespace of its own, with a
// planted process that makes Claude count as running and nothing else, so the machine's own
// processes never change the result.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::git;
using testing::read_file;
using testing::run_program;
using testing::TempHome;

// Hours in a day, so ages read as 3 * DAY = 72 hours.
constexpr double DAY = 24.0;

// Sets the modification (and access) time of a file or folder to `hours` before now.
void make_old(const fs::path& p, double hours) {
    timeval times[2];
    // Whole seconds only: 72 hours becomes 259200 seconds before now, and access and modification
    // times get the same value.
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - static_cast<time_t>(hours * 3600);
    times[0].tv_usec = times[1].tv_usec = 0;
    // On failure this ends only the helper, printing the path; the caller goes on.
    ASSERT_EQ(::utimes(p.c_str(), times), 0) << p;
}

std::string bytes(size_t n) {
    // A payload of exactly n bytes, so expected sizes are known to the byte.
    return std::string(n, 'x');
}

// The fixture home. Every item the scan should report has a size of its own, so that the
// report order is known in advance: checkouts carry an ignored payload in node_modules far
// larger than their tracked files.
struct EveryAgentHome {
    TempHome home;
    // H is the home folder, the next six are the agent stores and data folders under it, and ghLog
    // is the file the fake gh appends each invocation to.
    fs::path H, repo, claude, agy, codex, data, config, ghLog;

    static std::string text(const fs::path& p) { return p.string(); }

    fs::path add_worktree(const std::string& rel, const std::string& branch, size_t payload) {
        const fs::path wt = H / rel;
        git(repo, {"worktree", "add", "-q", "-b", branch, wt.string()});
        // node_modules is ignored by the repository's .gitignore, so the payload becomes the
        // checkout's heavy-artifact size rather than tracked content; a payload of 0 writes
        // nothing.
        if (payload > 0) home.write(rel + "/node_modules/blob", bytes(payload));
        // Returned so a caller can delete the checkout and leave only git's metadata behind.
        return wt;
    }

    void commit(const std::string& rel, const std::string& file) {
        // Commits inside the given checkout, moving that checkout's branch one commit past where
        // it was created.
        home.write(rel + "/" + file, file + "\n");
        git(H / rel, {"add", file});
        git(H / rel, {"commit", "-q", "-m", file});
    }

    // Marks the branch as present on the remote without any network.
    void push(const std::string& branch) {
        // The remote-tracking ref points at the branch's current commit, so the branch counts as
        // pushed with nothing ahead; commits made after this call would count as unpushed again.
        git(repo, {"update-ref", "refs/remotes/origin/" + branch, "refs/heads/" + branch});
    }

    // The name Claude gives the session folder of the repository, and of one of its worktrees.
    std::string encoded_repo() const {
        std::string name = text(repo);
        // Every '/' becomes '-': a repository at /t/ws/app yields -t-ws-app.
        for (char& c : name)
            if (c == '/') c = '-';
        return name;
    }
    std::string claude_project(const std::string& worktree) const {
        // For worktree live this gives -t-ws-app--claude-worktrees-live, the folder the fixture
        // uses for repo/.claude/worktrees/live.
        return encoded_repo() + "--claude-worktrees-" + worktree;
    }

    EveryAgentHome() {
        H = home.home();
        claude = H / ".claude";
        agy = H / ".gemini/antigravity";
        codex = H / ".codex";
        data = H / ".local/share";
        config = H / ".config";
        ghLog = home.root() / "gh.log";

        // Workspace: ws/app (on GitHub, with worktrees) and ws/group/lib (none).
        repo = home.mkdir("ws/app");
        // ws/app gets one commit tracking readme and .gitignore, a GitHub origin, and origin/main
        // set to the local main, the base that merged and unpushed states are measured against.
        git(repo, {"init", "-q"});
        home.write("ws/app/readme", "hello\n");
        home.write("ws/app/.gitignore", "node_modules/\n");
        git(repo, {"add", "readme", ".gitignore"});
        git(repo, {"commit", "-q", "-m", "first"});
        git(repo, {"remote", "add", "origin", "https://github.com/acme/app.git"});
        git(repo, {"update-ref", "refs/remotes/origin/main", "refs/heads/main"});
        // A second repository, nested one level deeper and without commits, makes the workspace
        // discovery find two repositories.
        git(home.mkdir("ws/group/lib"), {"init", "-q"});

        // Linked worktrees outside the workspace.
        add_worktree("wts/merged", "wt-merged", 90000);
        // review has one pushed commit, and the fake gh reports PR #7 open for its branch.
        add_worktree("wts/review", "feat-open", 85000);
        commit("wts/review", "open.txt");
        push("feat-open");
        // wip edits a tracked file without committing, so the checkout is dirty.
        add_worktree("wts/wip", "wt-wip", 80000);
        home.write("wts/wip/readme", "edited\n");
        // local has two commits never pushed, reported as unpushedCommits 2.
        add_worktree("wts/local", "wt-local", 75000);
        commit("wts/local", "one.txt");
        commit("wts/local", "two.txt");
        // idle has one pushed commit, and its branch has PR #3 closed.
        add_worktree("wts/idle", "wt-idle", 70000);
        commit("wts/idle", "idle.txt");
        push("wt-idle");
        // shipped has one unpushed commit on a branch whose PR #9 is merged.
        add_worktree("wts/shipped", "wt-shipped", 65000);
        commit("wts/shipped", "ship.txt");
        // pinned is listed in pinnedPaths of the settings below; release sits on a branch named
        // staging, expected to be reported as a permanent branch.
        add_worktree("wts/pinned", "wt-pinned", 120000);
        add_worktree("wts/release", "staging", 110000);
        // Created without payload and its folder then removed, leaving only git's entry under
        // .git/worktrees/gone.
        fs::remove_all(add_worktree("wts/gone", "wt-gone", 0));

        // Claude worktrees inside the repository, registered with git as well.
        add_worktree("ws/app/.claude/worktrees/live", "cl-live", 100000);
        add_worktree("ws/app/.claude/worktrees/tidy", "cl-tidy", 60000);

        // Agents' own checkouts of the repository.
        add_worktree(".cursor/worktrees/cw1", "cur-1", 55000);
        // The codex checkout gets one pushed commit, and its branch has PR #11 merged.
        add_worktree(".codex/worktrees/a1b2/myrepo", "codex-x", 50000);
        commit(".codex/worktrees/a1b2/myrepo", "codex.txt");
        push("codex-x");

        // Claude: one running session working in the live worktree, one ended, one without id.
        const std::string liveCwd = text(repo / ".claude/worktrees/live");
        home.write(".claude/sessions/live.json",
                   R"({"pid": 1, "sessionId": "sess-live", "cwd": ")" + liveCwd +
                       R"(", "name": "Live", "status": "busy"})");
        home.write(".claude/sessions/idle.json", R"({"pid": 777777, "sessionId": "sess-idle"})");
        home.write(".claude/sessions/noid.json", R"({"pid": 1})");
        // Session folders for the live worktree, for gone2, whose worktree path was never created,
        // and for tidy; the one for the repository itself has no expected item.
        home.write(".claude/projects/" + claude_project("live") + "/h.jsonl", bytes(42000));
        home.write(".claude/projects/" + claude_project("gone2") + "/h.jsonl", bytes(40000));
        home.write(".claude/projects/" + claude_project("tidy") + "/h.jsonl", bytes(38000));
        home.write(".claude/projects/" + encoded_repo() + "/h.jsonl", bytes(5000));
        home.write(".claude/file-history/sess-live/f", bytes(19000));
        home.write(".claude/tasks/old-task-0123456789", bytes(30000));
        home.write(".claude/session-env/fresh", bytes(28000));
        // The empty session-env entry and the 100-byte telemetry folder have no expected item, so
        // the scan must not report them.
        home.write(".claude/session-env/empty", "");
        home.write(".claude/cache/c", bytes(22000));
        home.write(".claude/telemetry/t", bytes(100));
        home.write(".config/Claude/Cache/d", bytes(32000));

        // Cursor.
        home.write(".cursor/projects/.agent-data-cleanup-1/x", bytes(20000));
        home.write(".cursor/projects/my-app/x", bytes(5000));
        home.write(".local/share/Cursor/AgentStores/cursor_agent_stores/store-abcdefghijkl/d",
                   bytes(26000));
        home.write(".config/Cursor/logs/l", bytes(18000));

        // Antigravity: a brain with its conversation, an orphaned brain, a fresh small brain
        // and a checkout of a conversation that is gone.
        home.write(".gemini/antigravity/conversations/conv-a.db", "db");
        // The plan's first heading becomes the brain's name, Build login; media.bin is sized so
        // the folder totals exactly 36000 bytes (14 + 35986).
        const std::string plan = "# Build login\n";
        home.write(".gemini/antigravity/brain/conv-a/implementation_plan.md", plan);
        home.write(".gemini/antigravity/brain/conv-a/media.bin", bytes(36000 - plan.size()));
        // orphan-b has no conversation file and is named after its file notes.bin; fresh-c is
        // never aged, so it has no expected item.
        home.write(".gemini/antigravity/brain/orphan-b/notes.bin", bytes(34000));
        home.write(".gemini/antigravity/brain/fresh-c/n", bytes(20000));
        // A plain folder, not a git checkout, for conversation conv-b, which has no file under
        // conversations.
        home.write(".gemini/antigravity/worktrees/conv-b/agywt/data.bin", bytes(45000));
        home.write(".gemini/antigravity/cache/c", bytes(16000));

        // Codex and ChatGPT.
        home.write(".codex/cache/c", bytes(14000));
        home.write(".codex/archived_sessions/s.jsonl.zst", bytes(24000));
        home.write(".config/ChatGPT/GPUCache/d", bytes(4096));

        // Hermes.
        home.write(".local/share/hermes/sessions/sessions.json", R"({"a":1,"b":2,"c":3})");
        // The .deleted profile is expected as orphaned session data, the other Hermes folders as
        // caches.
        home.write(".local/share/hermes/profiles/.deleted/p", bytes(12000));
        home.write(".local/share/hermes/profiles/work/cache/uv/u", bytes(10000));
        home.write(".local/share/hermes/cache/web/w", bytes(9000));
        home.write(".local/share/hermes/cache/images/i", bytes(8000));
        home.write(".local/share/hermes/state-snapshots/s", bytes(7000));

        // Settings: the workspace, one pinned worktree (written with a trailing separator).
        home.write(".config/Kestrom/settings.json",
                   ordered_json{{"workspaceRoots", {text(H / "ws")}},
                                {"pinnedPaths", {text(H / "wts/pinned") + "/"}},
                                {"staleHoursThreshold", 24},
                                {"githubIntegrationEnabled", true}}
                       .dump());

        // The fake appends its arguments to ghLog and answers only two exact command lines: the
        // login query with octo, and the one pull-request query with four pull requests. Every
        // other call exits 1, so an unexpected invocation fails and still shows in the log.
        home.fake_program("gh", R"(#!/bin/sh
echo "$*" >> ')" + text(ghLog) + R"('
if [ "$*" = "api user --jq .login" ]; then echo octo; exit 0; fi
if [ "$*" = "pr list --repo acme/app --state all --limit 150 --json number,state,title,url,headRefName,headRefOid" ]; then
  cat <<'EOF'
[{"number":7,"state":"OPEN","title":"Open work","url":"https://github.com/acme/app/pull/7","headRefName":"feat-open","headRefOid":"1111111111111111111111111111111111111111"},
 {"number":9,"state":"MERGED","title":"Shipped","url":"https://github.com/acme/app/pull/9","headRefName":"wt-shipped","headRefOid":"2222222222222222222222222222222222222222"},
 {"number":11,"state":"MERGED","title":"Codex","url":"https://github.com/acme/app/pull/11","headRefName":"codex-x","headRefOid":"3333333333333333333333333333333333333333"},
 {"number":3,"state":"CLOSED","title":"Dropped","url":"https://github.com/acme/app/pull/3","headRefName":"wt-idle","headRefOid":"4444444444444444444444444444444444444444"}]
EOF
  exit 0
fi
exit 1
)");

        // Ages last: every write above touched the folders' times.
        for (const char* rel :
             {"wts/merged", "wts/local", "wts/idle", "wts/pinned", "ws/app/.claude/worktrees/tidy",
              ".claude/tasks/old-task-0123456789",
              ".local/share/Cursor/AgentStores/cursor_agent_stores/store-abcdefghijkl",
              ".gemini/antigravity/conversations/conv-a.db", ".gemini/antigravity/brain/conv-a",
              ".gemini/antigravity/brain/orphan-b"})
            make_old(H / rel, 3 * DAY);
        make_old(claude / "projects" / claude_project("tidy"), 3 * DAY);
        make_old(claude / "projects" / claude_project("gone2"), 3 * DAY);
        make_old(codex / "archived_sessions", 40 * DAY);
    }
};

// The unshare options that give a new PID namespace here: as root the plain form, otherwise
// inside a user namespace; none when the system allows neither.
std::optional<std::vector<std::string>> namespace_prefix() {
    // Each candidate is probed by running true under it; the first to exit 0 is returned, the
    // plain root form before the user-namespace form.
    for (std::vector<std::string> prefix :
         {std::vector<std::string>{"unshare", "--pid", "--fork", "--mount-proc"},
          std::vector<std::string>{"unshare", "--user", "--map-root-user", "--pid", "--fork",
                                   "--mount-proc"}}) {
        auto probe = prefix;
        probe.push_back("true");
        if (run_program(probe).status == 0) return prefix;
    }
    return std::nullopt;
}

// Runs `kestrom --cli <sub>` as the first process of a new PID namespace, next to one process
// whose command line reads "claude 60".
testing::RunResult run_isolated(std::vector<std::string> argv, const std::string& sub) {
    // Inside bash, $0 is the binary and $1 the subcommand. The sleep runs in the background named
    // claude with its streams detached, then exec replaces bash with the scanner, which keeps
    // bash's PID 1 from unshare --fork.
    for (std::string arg :
         {"bash", "-c",
          "exec -a claude sleep 60 </dev/null >/dev/null 2>&1 & exec \"$0\" --cli \"$1\"",
          KESTROM_BINARY})
        argv.push_back(std::move(arg));
    argv.push_back(sub);
    return run_program(argv);
}

// One row of the expected report; the id is a kind prefix, "::" and the item's path.
struct ExpectedItem {
    std::string id;
    const char* app;
    const char* category;
    const char* sessionState;
    const char* riskLevel;
    const char* impactCode;
    bool safeToAutoSelect;
    const char* prState;  // nullptr: no pull request
    uint64_t sizeBytes;   // 0: a checkout, whose tracked files vary in size
    uint64_t heavyBytes;
};

// States whose sizes count toward the reclaimable totals; active and protected items never do.
bool reclaimable(const std::string& state) {
    return state == "orphaned" || state == "inactive_session" || state == "safe_cache" ||
           state == "needs_review";
}

class ScanEndToEnd : public ::testing::Test {
  protected:
    // The scan runs once for the whole suite; every test reads the same report, status, error text
    // and gh calls.
    static void SetUpTestSuite() {
        prefix_ = namespace_prefix();
        // Without a namespace nothing is built and SetUp skips each test.
        if (!prefix_) return;
        fixture_ = new EveryAgentHome();
        const auto scan = run_isolated(*prefix_, "scan");
        scanStatus_ = scan.status;
        scanErr_ = scan.err;
        ghCalls_ = read_file(fixture_->ghLog);
        // The calls stay in ghCalls_; removing the file makes later runs start a new log.
        fs::remove(fixture_->ghLog);
        // Parses without exceptions: output that is not JSON yields a discarded value, which SetUp
        // rejects as not an object.
        report_ = ordered_json::parse(scan.out, nullptr, false);
    }

    static void TearDownTestSuite() {
        // The suite owns the raw pointer; deleting it destroys the TempHome with it.
        delete fixture_;
        fixture_ = nullptr;
    }

    void SetUp() override {
        // Skipping in SetUp also skips the test body; the asserts below stop it when the scan
        // failed.
        if (!prefix_) GTEST_SKIP() << "unshare cannot make a PID namespace here";
        ASSERT_EQ(scanStatus_, 0) << scanErr_;
        ASSERT_TRUE(report_.is_object()) << "stdout is not one JSON document";
    }

    // sizeBytes 0 leaves the total size unchecked, and heavyBytes is the checkout's node_modules
    // payload. pinned, release and live are protected or active, so their 330000 heavy bytes stay
    // out of the reclaimable sum.
    static std::vector<ExpectedItem> expected_items() {
        const EveryAgentHome& f = *fixture_;
        // at("git-wt", H / "wts/merged") gives "git-wt::" followed by that path.
        const auto at = [](const char* prefix, const fs::path& p) {
            return std::string(prefix) + "::" + p.string();
        };
        const fs::path H = f.H, C = f.claude, R = f.agy, X = f.codex, D = f.data;
        const fs::path hermes = D / "hermes";
        // The report order: reclaimable states first, larger first; then active and protected.
        // clang-format off
        return {
            {at("git-wt", H / "wts/merged"), "git_workspace", "worktree", "orphaned", "safe_zero_loss", "branch_merged_local", true, nullptr, 0, 90000},
            {at("git-wt", H / "wts/review"), "git_workspace", "worktree", "needs_review", "caution_backup", "pr_open", false, "OPEN", 0, 85000},
            {at("git-wt", H / "wts/wip"), "git_workspace", "worktree", "orphaned", "caution_backup", "dirty_worktree", false, nullptr, 0, 80000},
            {at("git-wt", H / "wts/local"), "git_workspace", "worktree", "inactive_session", "caution_backup", "unpushed_commits", false, nullptr, 0, 75000},
            {at("git-wt", H / "wts/idle"), "git_workspace", "worktree", "inactive_session", "history_old", "inactive_worktree", true, "CLOSED", 0, 70000},
            {at("git-wt", H / "wts/shipped"), "git_workspace", "worktree", "orphaned", "caution_backup", "unpushed_commits", true, "MERGED", 0, 65000},
            {at("repo-claude-wt", f.repo / ".claude/worktrees/tidy"), "claude", "worktree", "orphaned", "safe_zero_loss", "branch_merged_local", true, nullptr, 0, 60000},
            // Merged but young and not orphaned: offered, not preselected.
            {at("cursor-wt", H / ".cursor/worktrees/cw1"), "cursor", "worktree", "orphaned", "safe_zero_loss", "branch_merged_local", false, nullptr, 0, 55000},
            {at("codex-wt", X / "worktrees/a1b2/myrepo"), "codex_chat_gpt", "worktree", "orphaned", "safe_zero_loss", "pr_merged_clean", true, "MERGED", 0, 50000},
            // A plain folder git cannot vouch for: reviewed by hand, never preselected.
            {at("agy-wt", R / "worktrees/conv-b/agywt"), "antigravity", "worktree", "orphaned", "caution_backup", "dirty_worktree", false, nullptr, 45000, 0},
            {at("claude-proj", C / "projects" / f.claude_project("gone2")), "claude", "session_data", "orphaned", "safe_zero_loss", "orphaned_session", true, nullptr, 40000, 0},
            {at("claude-proj", C / "projects" / f.claude_project("tidy")), "claude", "session_data", "inactive_session", "history_old", "inactive_session", true, nullptr, 38000, 0},
            {at("agy-brain", R / "brain/conv-a"), "antigravity", "session_data", "inactive_session", "history_old", "inactive_session", true, nullptr, 36000, 0},
            {at("agy-brain", R / "brain/orphan-b"), "antigravity", "session_data", "orphaned", "safe_zero_loss", "orphaned_brain", true, nullptr, 34000, 0},
            {at("claude-sess", C / "tasks/old-task-0123456789"), "claude", "session_data", "inactive_session", "history_old", "inactive_session", true, nullptr, 30000, 0},
            {at("claude-sess", C / "session-env/fresh"), "claude", "session_data", "inactive_session", "history_old", "inactive_session", false, nullptr, 28000, 0},
            {at("cursor-store", D / "Cursor/AgentStores/cursor_agent_stores/store-abcdefghijkl"), "cursor", "session_data", "inactive_session", "history_old", "inactive_session", true, nullptr, 26000, 0},
            {at("cache", X / "archived_sessions"), "codex_chat_gpt", "archived_history", "needs_review", "history_old", "archived_history", true, nullptr, 24000, 0},
            {at("cache", C / "cache"), "claude", "cache", "needs_review", "caution_backup", "app_live_runtime", false, nullptr, 22000, 0},
            {at("cache", H / ".cursor/projects/.agent-data-cleanup-1"), "cursor", "cache", "orphaned", "safe_zero_loss", "cache_regenerable", true, nullptr, 20000, 0},
            {at("cache", f.config / "Cursor/logs"), "cursor", "cache", "safe_cache", "safe_zero_loss", "cache_regenerable", true, nullptr, 18000, 0},
            {at("cache", R / "cache"), "antigravity", "cache", "safe_cache", "safe_zero_loss", "cache_regenerable", true, nullptr, 16000, 0},
            {at("cache", X / "cache"), "codex_chat_gpt", "cache", "safe_cache", "safe_zero_loss", "cache_regenerable", true, nullptr, 14000, 0},
            {at("cache", hermes / "profiles/.deleted"), "hermes", "session_data", "orphaned", "safe_zero_loss", "orphaned_session", true, nullptr, 12000, 0},
            {at("cache", hermes / "profiles/work/cache/uv"), "hermes", "cache", "safe_cache", "safe_zero_loss", "pkg_cache_redownload", true, nullptr, 10000, 0},
            {at("cache", hermes / "cache/web"), "hermes", "cache", "safe_cache", "safe_zero_loss", "cache_regenerable", true, nullptr, 9000, 0},
            {at("cache", hermes / "cache/images"), "hermes", "cache", "needs_review", "history_old", "hermes_artifact", false, nullptr, 8000, 0},
            {at("cache", hermes / "state-snapshots"), "hermes", "cache", "needs_review", "caution_backup", "hermes_snapshots", false, nullptr, 7000, 0},
            {at("cache", f.config / "ChatGPT/GPUCache"), "codex_chat_gpt", "cache", "safe_cache", "safe_zero_loss", "cache_regenerable", true, nullptr, 4096, 0},
            {at("git-meta-orphan", f.repo / ".git/worktrees/gone"), "git_workspace", "orphaned_git_meta", "orphaned", "safe_zero_loss", "git_meta_orphan", true, nullptr, 0, 0},
            {at("git-wt", H / "wts/pinned"), "git_workspace", "worktree", "protected", "protected_active", "pinned", false, nullptr, 0, 120000},
            {at("git-wt", H / "wts/release"), "git_workspace", "worktree", "protected", "protected_active", "permanent_branch", false, nullptr, 0, 110000},
            {at("repo-claude-wt", f.repo / ".claude/worktrees/live"), "claude", "worktree", "active", "protected_active", "active_session", false, nullptr, 0, 100000},
            {at("claude-proj", C / "projects" / f.claude_project("live")), "claude", "session_data", "active", "protected_active", "active_session", false, nullptr, 42000, 0},
            {at("cache", f.config / "Claude/Cache"), "claude", "cache", "active", "protected_active", "app_running_lock", false, nullptr, 32000, 0},
            {at("claude-sess", C / "file-history/sess-live"), "claude", "session_data", "active", "protected_active", "active_session", false, nullptr, 19000, 0},
        };
        // clang-format on
    }

    static const ordered_json* item(const std::string& id) {
        // Linear search by id; the pointer refers into the static report_, so it stays valid for
        // the whole suite.
        for (const auto& it : report_["items"])
            if (it["id"] == id) return &it;
        return nullptr;
    }

    static std::optional<std::vector<std::string>> prefix_;
    static EveryAgentHome* fixture_;
    static int scanStatus_;
    static std::string scanErr_;
    static std::string ghCalls_;
    static ordered_json report_;
};

std::optional<std::vector<std::string>> ScanEndToEnd::prefix_;
EveryAgentHome* ScanEndToEnd::fixture_ = nullptr;
int ScanEndToEnd::scanStatus_ = -1;
std::string ScanEndToEnd::scanErr_;
std::string ScanEndToEnd::ghCalls_;
ordered_json ScanEndToEnd::report_;

TEST_F(ScanEndToEnd, EveryFindingIsClassifiedOnceAndReportedInOrder) {
    const auto expected = expected_items();
    std::vector<std::string> wantIds, gotIds;
    for (const auto& e : expected) wantIds.push_back(e.id);
    for (const auto& it : report_["items"]) gotIds.push_back(it["id"].get<std::string>());
    // Compares whole lists, so a missing, extra, duplicated or misordered item fails here.
    EXPECT_EQ(gotIds, wantIds);

    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        const ordered_json* it = item(e.id);
        // A missing item is recorded and skipped, so the remaining items are still checked.
        if (it == nullptr) {
            ADD_FAILURE() << "missing";
            continue;
        }
        EXPECT_EQ((*it)["app"], e.app);
        EXPECT_EQ((*it)["category"], e.category);
        EXPECT_EQ((*it)["sessionState"], e.sessionState);
        EXPECT_EQ((*it)["riskLevel"], e.riskLevel);
        EXPECT_EQ((*it)["impactCode"], e.impactCode);
        EXPECT_EQ((*it)["safeToAutoSelect"], e.safeToAutoSelect);
        // isPinned must be true exactly for the item whose impact code is pinned.
        EXPECT_EQ((*it)["isPinned"], std::string(e.impactCode) == "pinned");
        EXPECT_EQ((*it)["prState"], e.prState ? ordered_json(e.prState) : ordered_json(nullptr));
        // Checkouts skip the total size, which includes git's own files; heavyArtifactsBytes is
        // checked for every item.
        if (e.sizeBytes) {
            EXPECT_EQ((*it)["sizeBytes"], e.sizeBytes);
        }
        EXPECT_EQ((*it)["heavyArtifactsBytes"], e.heavyBytes);
    }
}

TEST_F(ScanEndToEnd, NotesReasonsAndGitFieldsFollowTheFinding) {
    const EveryAgentHome& f = *fixture_;
    const std::string repo = f.repo.string();
    // Suffix expected on the notes of linked worktrees of ws/app.
    const std::string linked = "Worktree Git vinculada a " + repo;
    const std::string wt = "git-wt::" + f.H.string() + "/wts/";
    struct Check {
        std::string id;
        const char* key;
        ordered_json value;
    };
    // Each check reads one key of one item; a null value requires JSON null, as for isDirty of the
    // agy-wt folder, which is not a git checkout.
    const std::vector<Check> checks = {
        {wt + "pinned", "sessionNote", "Merged locally into default branch \u2014 " + linked},
        {wt + "pinned", "activeReason", "Protegido manualmente pelo usu\u00e1rio"},
        {wt + "review", "sessionNote", "GitHub PR #7 still open \u2014 " + linked},
        {wt + "review", "prNumber", 7},
        {wt + "release", "sessionNote", "Protected permanent checkout/branch \u2014 " + linked},
        {wt + "release", "isPermanentBranch", true},
        {wt + "idle", "sessionNote", linked},
        {wt + "idle", "prNumber", 3},
        {wt + "idle", "isMerged", false},
        {wt + "wip", "isDirty", true},
        {wt + "wip", "isMerged", true},
        {wt + "local", "unpushedCommits", 2},
        {wt + "local", "branch", "wt-local"},
        {wt + "shipped", "unpushedCommits", 1},
        {wt + "shipped", "isMerged", true},
        {wt + "merged", "githubRepo", "acme/app"},
        {wt + "merged", "name", "app / merged"},
        {"codex-wt::" + f.codex.string() + "/worktrees/a1b2/myrepo", "sessionNote",
         "GitHub PR #11 merged \u2014 Worktree isolada criada pelo Codex"},
        {"codex-wt::" + f.codex.string() + "/worktrees/a1b2/myrepo", "name", "myrepo (a1b2)"},
        {"codex-wt::" + f.codex.string() + "/worktrees/a1b2/myrepo", "parentRepo", repo},
        {"cursor-wt::" + f.H.string() + "/.cursor/worktrees/cw1", "sessionNote",
         "Merged locally into default branch \u2014 Cursor worktree checkout"},
        {"agy-wt::" + f.agy.string() + "/worktrees/conv-b/agywt", "sessionNote",
         "Swarm/worktree da conversa conv-b (conversa ausente)"},
        {"agy-wt::" + f.agy.string() + "/worktrees/conv-b/agywt", "isDirty", nullptr},
        {"repo-claude-wt::" + repo + "/.claude/worktrees/live", "activeReason",
         "PID Claude ativo nesta worktree"},
        {"repo-claude-wt::" + repo + "/.claude/worktrees/live", "name", "app / live"},
        {"claude-proj::" + f.claude.string() + "/projects/" + f.claude_project("live"),
         "activeReason", "Active Claude PID in this worktree"},
        {"claude-proj::" + f.claude.string() + "/projects/" + f.claude_project("gone2"),
         "sessionNote",
         "Original worktree no longer exists (" + repo + "/.claude/worktrees/gone2)"},
        {"claude-proj::" + f.claude.string() + "/projects/" + f.claude_project("tidy"),
         "sessionNote", "Session history for " + repo + "/.claude/worktrees/tidy"},
        {"claude-sess::" + f.claude.string() + "/file-history/sess-live", "sessionNote",
         "Sess\u00e3o em execu\u00e7\u00e3o"},
        {"claude-sess::" + f.claude.string() + "/tasks/old-task-0123456789", "name",
         "Tasks Claude: old-task-012"},
        {"cache::" + f.config.string() + "/Claude/Cache", "activeReason",
         "Claude em execu\u00e7\u00e3o (em uso)"},
        {"cache::" + f.claude.string() + "/cache", "activeReason", nullptr},
        {"agy-brain::" + f.agy.string() + "/brain/conv-a", "name", "Brain: Build login (conv-a)"},
        {"agy-brain::" + f.agy.string() + "/brain/orphan-b", "name", "Brain notes.bin (orphan-b)"},
        {"cursor-store::" + f.data.string() +
             "/Cursor/AgentStores/cursor_agent_stores/store-abcdefghijkl",
         "name", "Cursor AgentStore store-abcdef"},
        {"git-meta-orphan::" + repo + "/.git/worktrees/gone", "name",
         "Metadado Git \u00f3rf\u00e3o: gone"},
        {"git-meta-orphan::" + repo + "/.git/worktrees/gone", "parentRepo", repo},
    };
    // The first missing item ends the test, since the rest of the table would only repeat the
    // failure.
    for (const auto& c : checks) {
        SCOPED_TRACE(c.id + " " + c.key);
        const ordered_json* it = item(c.id);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ((*it)[c.key], c.value);
    }
}

TEST_F(ScanEndToEnd, SummariesAndTotalsAddUpTheClassifiedItems) {
    const EveryAgentHome& f = *fixture_;
    const auto expected = expected_items();

    // Expected sums from the classification above and the reported sizes.
    uint64_t total = 0, safe = 0, diet = 0;
    std::map<std::string, uint64_t> reclaimableOf, countOf;
    // countOf counts every item of an app, protected or not. Sizes and heavy bytes add up only for
    // reclaimable states, and the safe total only where risk is safe_zero_loss and the item is
    // preselected.
    for (const auto& e : expected) {
        const ordered_json* it = item(e.id);
        ASSERT_NE(it, nullptr) << e.id;
        const uint64_t size = (*it)["sizeBytes"].get<uint64_t>();
        ++countOf[e.app];
        if (!reclaimable(e.sessionState)) continue;
        total += size;
        reclaimableOf[e.app] += size;
        diet += e.heavyBytes;
        if (std::string(e.riskLevel) == "safe_zero_loss" && e.safeToAutoSelect) safe += size;
    }
    EXPECT_EQ(report_["totalReclaimableBytes"], total);
    EXPECT_EQ(report_["safeReclaimableBytes"], safe);
    EXPECT_EQ(report_["dietReclaimableBytes"], diet);
    // 630000 = 90000 + 85000 + 80000 + 75000 + 70000 + 65000 + 60000 + 55000 + 50000, the payloads
    // of the nine reclaimable checkouts; the agy-wt folder adds 0.
    EXPECT_EQ(diet, 630000u);

    EXPECT_EQ(report_["workspaceRoots"], ordered_json::array({(f.H / "ws").string()}));
    EXPECT_EQ(report_["ghAvailable"], true);
    EXPECT_EQ(report_["ghUser"], "octo");

    const std::string cursorConfig = (f.config / "Cursor").string();
    struct App {
        const char* app;
        const char* label;
        std::vector<std::string> detected;
        bool running;
        uint64_t sessions;
    };
    // Apps come in this fixed order, with detected paths compared exactly, repeats included. Only
    // claude is running, through the process planted as claude.
    const std::vector<App> apps = {
        {"claude", "Claude", {f.claude.string()}, true, 1},
        {"antigravity", "Antigravity", {f.agy.string()}, false, 0},
        {"cursor",
         "Cursor",
         {(f.H / ".cursor").string(), (f.data / "Cursor/AgentStores/cursor_agent_stores").string(),
          cursorConfig, cursorConfig},
         false,
         0},
        {"codex_chat_gpt",
         "Codex / ChatGPT",
         {f.codex.string(), (f.config / "ChatGPT").string()},
         false,
         0},
        {"hermes", "Hermes", {(f.data / "hermes").string()}, false, 0},
        {"git_workspace", "Git / Workspace", {"2 Git repositories scanned"}, false, 0},
    };
    ASSERT_EQ(report_["apps"].size(), apps.size());
    for (size_t k = 0; k < apps.size(); ++k) {
        const auto& a = report_["apps"][k];
        SCOPED_TRACE(apps[k].app);
        EXPECT_EQ(a["app"], apps[k].app);
        EXPECT_EQ(a["label"], apps[k].label);
        EXPECT_EQ(a["detectedPaths"], ordered_json(apps[k].detected));
        EXPECT_EQ(a["processRunning"], apps[k].running);
        EXPECT_EQ(a["activeSessionsCount"], apps[k].sessions);
        // operator[] yields 0 for an app that counted no items.
        EXPECT_EQ(a["totalItems"], countOf[apps[k].app]);
        EXPECT_EQ(a["reclaimableBytes"], reclaimableOf[apps[k].app]);
    }

    // Both Claude sessions with an id, running or not, in the order the folder listed them.
    std::map<std::string, std::pair<ordered_json, bool>> sessions;
    // Keyed by sessionId, so these checks cover membership and values, not listing order; the size
    // check rules out the noid entry.
    for (const auto& s : report_["activeSessions"])
        sessions[s["sessionId"].get<std::string>()] = {s["pid"], s["isRunning"].get<bool>()};
    EXPECT_EQ(report_["activeSessions"].size(), 2u);
    EXPECT_EQ(sessions["sess-live"], std::make_pair(ordered_json(1), true));
    EXPECT_EQ(sessions["sess-idle"], std::make_pair(ordered_json(777777), false));

    // One login probe and one pull-request list for the one GitHub repository.
    EXPECT_EQ(ghCalls_,
              "api user --jq .login\n"
              "pr list --repo acme/app --state all --limit 150 --json "
              "number,state,title,url,headRefName,headRefOid\n");
}

TEST_F(ScanEndToEnd, ProfileCountsTheSameScanWork) {
    // A second isolated run on the same home, printing timings and counters instead of the report.
    const auto run = run_isolated(*prefix_, "profile");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto perf = ordered_json::parse(run.out, nullptr, false);
    ASSERT_TRUE(perf.is_object()) << run.out;

    const std::vector<std::string> keys = {"totalMs",
                                           "processCaptureMs",
                                           "ghDetectMs",
                                           "claudeMs",
                                           "antigravityMs",
                                           "cursorMs",
                                           "codexMs",
                                           "hermesMs",
                                           "workspaceDiscoveryMs",
                                           "workspaceWorktreesMs",
                                           "calcDirSizeMs",
                                           "calcDirSizeCalls",
                                           "calcWtSizeMs",
                                           "calcWtSizeCalls",
                                           "ghPrMs",
                                           "ghPrCalls",
                                           "totalItems",
                                           "discoveredRepos"};
    std::vector<std::string> got;
    // items() keeps document order, so the keys must match in order as well as content.
    for (const auto& [key, value] : perf.items()) {
        got.push_back(key);
        EXPECT_TRUE(value.is_number_unsigned()) << key;
    }
    EXPECT_EQ(got, keys);

    // Sized folders: 16 cache targets that exist, 3 Claude worktree session folders, 4
    // session-data entries, 1 Cursor store, the 2 brains old enough to weigh, 1 orphaned entry.
    EXPECT_EQ(perf["calcDirSizeCalls"], 27);
    // 13 checkouts inspected; all but the Antigravity folder belong to acme/app.
    EXPECT_EQ(perf["calcWtSizeCalls"], 13);
    // 12 equals the checkouts of the repository, while the scan run's gh log holds a single
    // pull-request list.
    EXPECT_EQ(perf["ghPrCalls"], 12);
    EXPECT_EQ(perf["totalItems"], expected_items().size());
    // ws/app and ws/group/lib.
    EXPECT_EQ(perf["discoveredRepos"], 2);
}

}  // namespace
}  // namespace kestrom
