/*
 * Tests turning CacheTarget descriptions into ScanItems at a fixed scan time. cache_item measures
 * a target's regular files, yields nothing when the total is below 4096 bytes or the path is
 * missing, and picks impact, state, risk and auto-selection from the lock flag, category, app and
 * the running agents in the ProcessSnapshot. cache_items keeps target order, and
 * push_item_with_pin appends an item, overriding its safety fields when its path, ignoring
 * trailing slashes, is pinned. claude_cache supplies the baseline target that each test adjusts.
 */
#include "scanner/cache_target.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

using testing::TempHome;

// A fixed epoch keeps ages exact, since every mtime is set relative to it.
constexpr int64_t NOW = 1'700'000'000;

using testing::set_mtime;

// Baseline: safe by default, unlocked, category cache, app claude, with no minimum age set.
CacheTarget claude_cache(const std::filesystem::path& path) {
    CacheTarget t;
    t.name = "Claude Cache";
    t.path = path;
    t.idPrefix = "cache";
    t.kind = "cache_regenerable";
    t.description = "Cache de modelos/dados do Claude Code";
    t.safeDefault = true;
    t.lockFlag = false;
    t.riskLevel = RiskLevel::safe_zero_loss;
    t.category = ItemCategory::cache;
    t.app = AppId::claude;
    t.sessionState = SessionState::safe_cache;
    return t;
}

// "small" holds 4000 + 95 = 4095 bytes and is dropped, while "exact" holds 4000 + 96 = 4096 and is
// kept, so the floor is inclusive. A single-file target is measured as that file.
TEST(CacheItem, SizeFloorIs4096BytesOfRegularFiles) {
    TempHome home;
    home.write("small/a", std::string(4000, 'x'));
    home.write("small/b", std::string(95, 'x'));
    home.write("exact/a", std::string(4000, 'x'));
    home.write("exact/b", std::string(96, 'x'));
    home.write("file.log", std::string(5000, 'x'));
    ProcessSnapshot snap;

    EXPECT_FALSE(cache_item(claude_cache(home.path("small")), snap, NOW));
    // A missing path yields no item at all rather than a zero-size one.
    EXPECT_FALSE(cache_item(claude_cache(home.path("missing")), snap, NOW));
    const auto exact = cache_item(claude_cache(home.path("exact")), snap, NOW);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->sizeBytes, 4096u);
    const auto file = cache_item(claude_cache(home.path("file.log")), snap, NOW);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sizeBytes, 5000u);
}

TEST(CacheItem, BuildsIdentifierFromKeyAndKeepsWrittenPath) {
    TempHome home;
    home.write("c/a", std::string(5000, 'x'));
    // The folder is backdated after the write, so 7200 seconds gives ageHours 2.0.
    set_mtime(home.path("c"), NOW - 7200);
    // The target path ends in a slash: the id is built from the key without it, while the item's
    // path keeps it as written.
    auto target = claude_cache(home.home().string() + "/c/");
    const auto item = cache_item(target, ProcessSnapshot{}, NOW);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, "cache::" + home.path("c").string());
    EXPECT_EQ(item->path, home.path("c").string() + "/");
    EXPECT_EQ(item->appLabel, "Claude");
    EXPECT_EQ(item->impactCode, "cache_regenerable");
    EXPECT_EQ(item->sessionState, SessionState::safe_cache);
    EXPECT_EQ(item->sessionNote, "Cache de modelos/dados do Claude Code");
    EXPECT_EQ(item->lastModifiedEpoch, NOW - 7200);
    EXPECT_DOUBLE_EQ(item->ageHours, 2.0);
    EXPECT_TRUE(item->safeToAutoSelect);
    EXPECT_FALSE(item->activeReason);
    EXPECT_FALSE(item->sessionId);
    EXPECT_FALSE(item->isDirty);
}

// A lock overrides everything, with a reason naming the app. An unlocked cache of a running agent
// needs review, but an archive of a running agent keeps the baseline values. The git workspace app
// is never treated as live.
TEST(CacheItem, LockAndRunningAgentRows) {
    TempHome home;
    home.write("c/a", std::string(5000, 'x'));
    ProcessSnapshot running;
    running.claudeRunning = true;
    running.codexRunning = true;

    struct Case {
        const char* label;
        bool lock;
        ItemCategory category;
        AppId app;
        const char* impact;
        SessionState state;
        RiskLevel risk;
        bool autoSelect;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"lock wins", true, ItemCategory::cache, AppId::claude, "app_running_lock",
         SessionState::active, RiskLevel::protected_active, false, "Claude em execução (em uso)"},
        {"cache of running agent", false, ItemCategory::cache, AppId::claude, "app_live_runtime",
         SessionState::needs_review, RiskLevel::caution_backup, false, std::nullopt},
        {"lock on archive", true, ItemCategory::archived_history, AppId::codex_chat_gpt,
         "app_running_lock", SessionState::active, RiskLevel::protected_active, false,
         "Codex / ChatGPT em execução (em uso)"},
        {"archive of running agent keeps its values", false, ItemCategory::archived_history,
         AppId::codex_chat_gpt, "cache_regenerable", SessionState::safe_cache,
         RiskLevel::safe_zero_loss, true, std::nullopt},
        {"git workspace never live", false, ItemCategory::cache, AppId::git_workspace,
         "cache_regenerable", SessionState::safe_cache, RiskLevel::safe_zero_loss, true,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto target = claude_cache(home.path("c"));
        target.lockFlag = c.lock;
        target.category = c.category;
        target.app = c.app;
        const auto item = cache_item(target, running, NOW);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->impactCode, c.impact);
        EXPECT_EQ(item->sessionState, c.state);
        EXPECT_EQ(item->riskLevel, c.risk);
        EXPECT_EQ(item->safeToAutoSelect, c.autoSelect);
        EXPECT_EQ(item->activeReason, c.reason);
        EXPECT_EQ(item->category, c.category);
    }
}

// A lock alone does not produce an item for a folder that does not exist.
TEST(CacheItem, LockDoesNotCreateItemsForMissingFolders) {
    TempHome home;
    auto target = claude_cache(home.path("gone"));
    target.lockFlag = true;
    EXPECT_FALSE(cache_item(target, ProcessSnapshot{}, NOW));
}

// With safeDefault off, auto-selection depends on age reaching minAgeHours. 720 hours exactly
// qualifies; 360 seconds less is 719.9 hours and does not.
TEST(CacheItem, MinimumAgeCountsFromExactlyThatAge) {
    TempHome home;
    home.write("archive/a", std::string(5000, 'x'));
    auto target = claude_cache(home.path("archive"));
    target.minAgeHours = 720.0;
    target.safeDefault = false;

    set_mtime(home.path("archive"), NOW - 720 * 3600);
    EXPECT_TRUE(cache_item(target, ProcessSnapshot{}, NOW)->safeToAutoSelect);
    set_mtime(home.path("archive"), NOW - 720 * 3600 + 360);  // 719.9 hours
    EXPECT_FALSE(cache_item(target, ProcessSnapshot{}, NOW)->safeToAutoSelect);
    // A modification time after the scan time is clamped to age 0.
    set_mtime(home.path("archive"), NOW + 3600);  // modified after the scan: age 0
    const auto future = cache_item(target, ProcessSnapshot{}, NOW);
    EXPECT_DOUBLE_EQ(future->ageHours, 0.0);
    EXPECT_FALSE(future->safeToAutoSelect);
}

// "tiny" has 10 bytes, below the floor, and "missing" has no folder, so only a, b and c remain, in
// their original order.
TEST(CacheItems, KeepTargetOrderAndDropTargetsWithoutItems) {
    TempHome home;
    std::vector<CacheTarget> targets;
    for (const char* name : {"a", "tiny", "b", "missing", "c"}) {
        if (std::string(name) != "missing") {
            home.write(std::string(name) + "/f",
                       std::string(std::string(name) == "tiny" ? 10 : 5000, 'x'));
        }
        targets.push_back(claude_cache(home.path(name)));
    }
    const auto items = cache_items(targets, ProcessSnapshot{}, NOW);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].path, home.path("a").string());
    EXPECT_EQ(items[1].path, home.path("b").string());
    EXPECT_EQ(items[2].path, home.path("c").string());
}

// Pinning matches the exact key, so "/data/x/cache" under a pinned "/data/x" is not pinned. A pin
// replaces state, risk, impact, auto-selection and reason, but keeps the scanner's note and
// category. With an empty pin set the item is appended unchanged.
TEST(PushItemWithPin, PinsByExactKeyWhateverTheTrailingSlash) {
    ScanItem orphan;
    orphan.path = "/data/x";
    orphan.sessionState = SessionState::orphaned;
    orphan.riskLevel = RiskLevel::safe_zero_loss;
    orphan.impactCode = "orphaned_session";
    orphan.safeToAutoSelect = true;
    orphan.sessionNote = "note of the scanner";
    orphan.category = ItemCategory::session_data;
    orphan.activeReason = "earlier reason";
    ScanItem inside = orphan;
    inside.path = "/data/x/cache";

    const std::set<std::string> pinned = {"/data/x"};  // the key of "/data/x/"
    std::vector<ScanItem> items;
    push_item_with_pin(items, pinned, orphan);
    push_item_with_pin(items, pinned, inside);
    push_item_with_pin(items, {}, orphan);
    ASSERT_EQ(items.size(), 3u);

    EXPECT_TRUE(items[0].isPinned);
    EXPECT_EQ(items[0].sessionState, SessionState::protected_);
    EXPECT_EQ(items[0].riskLevel, RiskLevel::protected_active);
    EXPECT_EQ(items[0].impactCode, "pinned");
    EXPECT_FALSE(items[0].safeToAutoSelect);
    EXPECT_EQ(items[0].activeReason, "Protegido manualmente pelo usuário");
    EXPECT_EQ(items[0].sessionNote, "note of the scanner");
    EXPECT_EQ(items[0].category, ItemCategory::session_data);

    EXPECT_FALSE(items[1].isPinned);
    EXPECT_EQ(items[1].impactCode, "orphaned_session");
    EXPECT_FALSE(items[2].isPinned);
    EXPECT_TRUE(items[2].safeToAutoSelect);
}

// Several trailing slashes are also dropped before matching, so "/data/x//" matches the pin
// "/data/x".
TEST(PushItemWithPin, ItemWrittenWithTrailingSlashMatchesPin) {
    ScanItem item;
    item.path = "/data/x//";
    std::vector<ScanItem> items;
    push_item_with_pin(items, {"/data/x"}, item);
    EXPECT_TRUE(items[0].isPinned);
}

}  // namespace
}  // namespace kestrom
