// Every file the program replaces is either its old or its new text whatever call fails on the
// way: one test per writer, a failure at each call index with each error a disk meets.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "fs/atomic_file.hpp"
#include "records/auto_clean_history.hpp"
#include "records/settings.hpp"
#include "support/failing_calls.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::calls_counted;
using testing::fail_call_number;
using testing::failing_fs_calls;
using testing::read_file;
using testing::TempHome;

constexpr int ERRORS[] = {EACCES, EXDEV, ENOSPC, EBUSY, ENOENT};

struct Writer {
    const char* name;
    fs::path (*file)(const TempHome& home);
    // Writes the old text with the real calls; returns it.
    std::function<std::string(TempHome&)> write_old;
    // Writes the new text through `calls`; returns it.
    std::function<std::string(TempHome&, const FsCalls&)> write_new;
};

fs::path settings_file(const TempHome& home) {
    return home.path(".config/Kestrom/settings.json");
}
fs::path history_file(const TempHome& home) {
    return home.path(".config/Kestrom/auto_clean_history.json");
}
fs::path plain_file(const TempHome& home) {
    return home.path("notes/plain.txt");
}

AppSettings settings_with_threshold(int hours) {
    AppSettings s;
    s.staleHoursThreshold = hours;
    s.workspaceRoots = {"/srv/code"};
    return s;
}

AutoCleanEntry history_entry(int64_t when) {
    return AutoCleanEntry{when, 2, 1, 4096, DeleteMode::permanent, {"cache a"}};
}

const Writer WRITERS[] = {
    {"plain file", plain_file,
     [](TempHome& home) {
         home.write("notes/plain.txt", "old text\n");
         return std::string("old text\n");
     },
     [](TempHome& home, const FsCalls& calls) {
         const std::string text(100000, 'n');  // more than one write may take
         (void)write_file_atomic(plain_file(home), text, calls);
         return text;
     }},
    {"settings", settings_file,
     [](TempHome& home) {
         EXPECT_TRUE(write_settings_file(settings_file(home), settings_with_threshold(24)));
         return app_settings_pretty(settings_with_threshold(24));
     },
     [](TempHome& home, const FsCalls& calls) {
         (void)write_settings_file(settings_file(home), settings_with_threshold(48), calls);
         return app_settings_pretty(settings_with_threshold(48));
     }},
    {"history", history_file,
     [](TempHome&) {
         (void)append_auto_clean_history(history_entry(1));
         return auto_clean_history_pretty({history_entry(1)});
     },
     [](TempHome&, const FsCalls& calls) {
         (void)append_auto_clean_history(history_entry(2), calls);
         return auto_clean_history_pretty({history_entry(2), history_entry(1)});
     }},
};

TEST(FileWriteFaults, FileIsTheOldOrTheNewTextAndKeepsItsModeForAFailureAtEveryCall) {
    for (const Writer& writer : WRITERS) {
        for (int error : ERRORS) {
            for (int n = 1;; ++n) {
                TempHome home;
                const std::string old_text = writer.write_old(home);
                const fs::path file = writer.file(home);
                ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

                fail_call_number(n, error);
                const std::string new_text = writer.write_new(home, failing_fs_calls());
                const int calls = calls_counted();
                fail_call_number(0, 0);

                const std::string where = std::string(writer.name) + ", call " + std::to_string(n) +
                                          " fails with " + std::strerror(error);
                const std::string text = read_file(file);
                EXPECT_TRUE(text == old_text || text == new_text) << where << ": " << text;
                struct stat st {};
                ASSERT_EQ(::stat(file.c_str(), &st), 0) << where;
                // A stat that says the old file vanished leaves a new file's mode.
                if (error != ENOENT) {
                    EXPECT_EQ(st.st_mode & 07777, 0640u) << where;
                }
                // No temporary file is left beside it.
                size_t entries = 0;
                for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path()))
                    ++entries;
                EXPECT_EQ(entries, 1u) << where;

                if (n > calls) {  // no call failed: the write went through
                    EXPECT_EQ(text, new_text) << where;
                    break;
                }
                // After a write that left the old text, the next one is complete.
                if (text == old_text) {
                    const std::string written = writer.write_new(home, system_fs_calls());
                    EXPECT_EQ(read_file(file), written) << where;
                }
            }
        }
    }
}

TEST(FileWriteFaults, WriteThatStoresNothingFailsInsteadOfRepeating) {
    TempHome home;
    home.write("notes/plain.txt", "old text\n");
    FsCalls calls = system_fs_calls();
    calls.write = [](int, const void*, size_t) -> ssize_t { return 0; };
    EXPECT_FALSE(write_file_atomic(plain_file(home), "new text\n", calls));
    EXPECT_EQ(read_file(plain_file(home)), "old text\n");
}

}  // namespace
}  // namespace kestrom
