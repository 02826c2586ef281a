/*
 * Checks how the auto-clean history is kept in .config/Kestrom/auto_clean_history.json under a
 * temporary home. append_auto_clean_history reads the stored list, puts the new entry first, keeps
 * the newest twenty, rewrites the file in the pretty form and returns the list.
 * load_auto_clean_history reads the file back and gives an empty list if any entry fails to read.
 * entry and history_of build entries that differ only in their timestamp, so order can be checked
 * through it.
 */
#include "records/auto_clean_history.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;

AutoCleanEntry entry(int64_t when) {
    return AutoCleanEntry{when, 2, 1, 4096, DeleteMode::permanent, {"cache a", "cache b"}};
}

std::vector<AutoCleanEntry> history_of(int count) {
    std::vector<AutoCleanEntry> entries;
    // history_of(3) gives timestamps 3, 2, 1.
    for (int i = count; i >= 1; --i) entries.push_back(entry(i));  // newest first
    return entries;
}

fs::path history_path(const TempHome& home) {
    return home.path(".config/Kestrom/auto_clean_history.json");
}

TEST(AutoCleanHistory, FirstAppendCreatesTheFolderAndFile) {
    TempHome home;
    auto list = append_auto_clean_history(entry(100));
    ASSERT_EQ(list, std::vector<AutoCleanEntry>{entry(100)});
    // Two-space indent, keys in declaration order and no final newline.
    EXPECT_EQ(read_file(history_path(home)), R"([
  {
    "timestampEpoch": 100,
    "succeeded": 2,
    "failed": 1,
    "totalFreedBytes": 4096,
    "mode": "permanent",
    "itemNames": [
      "cache a",
      "cache b"
    ]
  }
])");
    EXPECT_EQ(load_auto_clean_history(), list);
    // The compact form has no spaces and keeps a negative timestamp signed.
    EXPECT_EQ(auto_clean_entry_compact(entry(-5)),
              R"({"timestampEpoch":-5,"succeeded":2,"failed":1,"totalFreedBytes":4096,)"
              R"("mode":"permanent","itemNames":["cache a","cache b"]})");
}

TEST(AutoCleanHistory, LinkedHistoryStaysALinkToTheRewrittenFile) {
    TempHome home;
    home.write("dotfiles/history.json", "[]");
    home.mkdir(".config/Kestrom");
    // The link is relative to .config/Kestrom, reaching two folders up to dotfiles.
    fs::create_symlink("../../dotfiles/history.json", history_path(home));
    append_auto_clean_history(entry(7));
    // The rewrite goes to the link's target, and the link is not replaced by a plain file.
    EXPECT_TRUE(fs::is_symlink(history_path(home)));
    EXPECT_EQ(read_file(home.path("dotfiles/history.json")), auto_clean_history_pretty({entry(7)}));
    EXPECT_EQ(load_auto_clean_history(), std::vector<AutoCleanEntry>{entry(7)});
}

TEST(AutoCleanHistory, KeepsTheNewestTwentyNewestFirst) {
    // With 19 stored, 19 + 1 fits in twenty and the oldest entry, timestamp 1, stays. With 20
    // stored, the 21st is dropped and the list ends at 2.
    for (int old_count : {19, 20}) {
        SCOPED_TRACE(old_count);
        TempHome home;
        home.write(".config/Kestrom/auto_clean_history.json",
                   auto_clean_history_pretty(history_of(old_count)));

        auto list = append_auto_clean_history(entry(1000));
        ASSERT_EQ(list.size(), 20u);
        EXPECT_EQ(list.front(), entry(1000));
        EXPECT_EQ(list[1], entry(old_count));
        EXPECT_EQ(list.back().timestampEpoch, old_count == 20 ? 2 : 1);
        EXPECT_EQ(load_auto_clean_history(), list);
    }
}

TEST(AutoCleanHistory, OneBadEntryEmptiesTheWholeHistory) {
    const std::pair<const char*, std::string> cases[] = {
        {"missing itemNames",
         R"([{"timestampEpoch": 1, "succeeded": 0, "failed": 0, "totalFreedBytes": 0, "mode": "permanent"}])"},
        {"unknown mode",
         R"([{"timestampEpoch": 1, "succeeded": 0, "failed": 0, "totalFreedBytes": 0, "mode": "trash", "itemNames": []}])"},
        {"negative count",
         R"([{"timestampEpoch": 1, "succeeded": -1, "failed": 0, "totalFreedBytes": 0, "mode": "permanent", "itemNames": []}])"},
        {"object, not array", R"({"timestampEpoch": 1})"},
        {"truncated", R"([{"timestampEpoch": 1, )"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        TempHome home;
        // mixed is good without its outer brackets, then a comma, then the bad array without its
        // opening bracket. That gives three good entries followed by the bad one.
        std::string good = auto_clean_history_pretty(history_of(3));
        // A good entry in front shows the read is all or nothing.
        std::string mixed = content.front() == '['
                                ? "[" + good.substr(1, good.size() - 2) + "," + content.substr(1)
                                : content;
        home.write(".config/Kestrom/auto_clean_history.json", mixed);
        EXPECT_TRUE(load_auto_clean_history().empty());
        // Appending to an unreadable history starts over with just the new entry instead of
        // failing.
        EXPECT_EQ(append_auto_clean_history(entry(7)), std::vector<AutoCleanEntry>{entry(7)});
    }
}

TEST(AutoCleanHistory, ReadsArrayFormEntriesAndEmptyFile) {
    TempHome home;
    home.write(".config/Kestrom/auto_clean_history.json", "[]");
    EXPECT_TRUE(load_auto_clean_history().empty());
    // The first entry is positional: timestamp, succeeded, failed, freed bytes, mode as a one-key
    // object, then names. The second is an object whose unknown key is skipped.
    home.write(
        ".config/Kestrom/auto_clean_history.json",
        R"([[5, 1, 0, 10, {"recycle_bin": null}, ["x"]], {"extra": 1, "timestampEpoch": 4,)"
        R"( "succeeded": 0, "failed": 0, "totalFreedBytes": 0, "mode": "permanent", "itemNames": []}])");
    std::vector<AutoCleanEntry> expected = {{5, 1, 0, 10, DeleteMode::recycle_bin, {"x"}},
                                            {4, 0, 0, 0, DeleteMode::permanent, {}}};
    EXPECT_EQ(load_auto_clean_history(), expected);
}

}  // namespace
}  // namespace kestrom
