/*
 * Tests the settings file's life cycle: the first load writes the defaults, and later loads settle
 * the legacy byte totals once. An invalid file is moved to settings.json.invalid and replaced,
 * while an unreadable one is left untouched by every load and save. Saves write or remove the
 * autostart entry, keep the file mode and symlinks, and leave no temporary file. Byte totals added
 * from threads through a SettingsSlot or from forked processes through the file are all counted,
 * under settings.lock, and a slot whose holder threw stays failed. Every test works inside a
 * TempHome and checks the files through its paths.
 */
#include "records/settings.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

#include "fs/file_lock.hpp"
#include "records/autostart.hpp"
#include "records/paths.hpp"
#include "records/settings_slot.hpp"
#include "support/temp_home.hpp"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;

constexpr uint64_t U64_MAX = std::numeric_limits<uint64_t>::max();

// The exact pretty text a load writes when it takes the defaults: 16 keys, two-blank indents,
// legacyMigrated true and no final newline.
const std::string DEFAULT_FILE = R"({
  "workspaceRoots": [],
  "pinnedPaths": [],
  "scanIntervalMinutes": 15,
  "staleHoursThreshold": 24,
  "useRecycleBin": true,
  "launchOnStartup": false,
  "startMinimizedToTray": false,
  "githubIntegrationEnabled": true,
  "alertThresholdGb": 3.0,
  "autoCleanSafeCaches": false,
  "autoCleanCacheDays": 7,
  "language": "auto",
  "totalSavedBytes": 0,
  "totalFreedDiskBytes": 0,
  "totalTrashedBytes": 0,
  "legacyMigrated": true
})";

fs::path settings_path(const TempHome& home) {
    return home.path(".config/Kestrom/settings.json");
}

void write_settings(TempHome& home, const std::string& content) {
    home.write(".config/Kestrom/settings.json", content);
}

// Returns 0 when stat fails. Tests compare inodes to prove a file was left in place rather than
// replaced by a new file renamed over it.
ino_t inode_of(const fs::path& p) {
    struct stat info {};
    return ::stat(p.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Reads the Linux /proc link to this test binary; the autostart entry must name this path.
std::string running_executable() {
    return fs::read_symlink("/proc/self/exe").string();
}

// load_settings, and what it wrote to standard error meanwhile.
std::pair<AppSettings, std::string> load_capturing_stderr() {
    ::testing::internal::CaptureStderr();
    AppSettings loaded = load_settings();
    return {loaded, ::testing::internal::GetCapturedStderr()};
}

// What a load gives when it takes the defaults.
AppSettings loaded_defaults() {
    AppSettings expected;
    // A load that takes the defaults also marks the legacy totals as settled.
    expected.legacyMigrated = true;
    return expected;
}

TEST(Settings, FirstLoadWritesTheDefaultsInPrettyForm) {
    TempHome home;
    EXPECT_EQ(load_settings(), loaded_defaults());
    EXPECT_EQ(read_file(settings_path(home)), DEFAULT_FILE);
}

// An absolute XDG_CONFIG_HOME replaces ~/.config as the base folder, with "Kestrom" added after
// it. A relative one is ignored.
TEST(Settings, ConfigFolderFollowsAbsoluteXdgConfigHomeOnly) {
    TempHome home;
    EXPECT_EQ(app_config_dir(), (home.home() / ".config/Kestrom").string());
    ::setenv("XDG_CONFIG_HOME", (home.root() / "elsewhere").c_str(), 1);
    EXPECT_EQ(app_config_dir(), (home.root() / "elsewhere/Kestrom").string());
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(app_config_dir(), (home.home() / ".config/Kestrom").string());
}

TEST(Settings, EmptyHomeFallsBackToTheUserDatabase) {
    TempHome home;
    ::setenv("HOME", "", 1);
    const struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(home_dir(), entry->pw_dir);
}

// Only names that resolve to folders are kept, so "dev", a link to a folder, stays and the plain
// file "Documents" is dropped. The result is sorted by bytes, which puts "Code" (0x43) before
// "dev" and "projects".
TEST(Settings, DefaultWorkspaceRootsAreExistingFoldersInByteOrder) {
    TempHome home;
    home.mkdir("projects");
    home.mkdir("Code");
    home.mkdir("elsewhere/target");
    fs::create_directory_symlink(home.path("elsewhere/target"), home.path("dev"));
    home.write("Documents", "a file, not a folder");

    std::string h = home.home().string();
    std::vector<std::string> expected = {h + "/Code", h + "/dev", h + "/projects"};
    EXPECT_EQ(default_workspace_roots(), expected);
}

// The totals expected after the load, whether legacyMigrated ends up set, and whether the file was
// rewritten.
struct MigrationCase {
    const char* name;
    std::string file;
    uint64_t saved, freed, trashed;
    bool migrated;
    bool rewritten;
};

TEST(Settings, LoadSettlesTheLegacyTotalsOnce) {
    // Trace: with only totalSavedBytes 5000 and neither freed nor trashed present, all 5000 move
    // into totalTrashedBytes and the file is rewritten. If either of those is present, the values
    // stay as they are but the flag is still set. A file with no totals at all stays unmigrated
    // and is not rewritten.
    const MigrationCase cases[] = {
        {"only language", R"({"language": "en"})", 0, 0, 0, false, false},
        {"saved only", R"({"totalSavedBytes": 5000, "legacyMigrated": false})", 5000, 0, 5000, true,
         true},
        {"freed set", R"({"totalSavedBytes": 5000, "totalFreedDiskBytes": 10})", 5000, 10, 0, true,
         true},
        {"trashed set", R"({"totalSavedBytes": 7, "totalTrashedBytes": 3})", 7, 0, 3, true, true},
        {"already settled", R"({"totalSavedBytes": 5000, "legacyMigrated": true})", 5000, 0, 0,
         true, false},
    };
    for (const MigrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        write_settings(home, c.file);
        // Taken before the load, so an unchanged inode can show the file was not rewritten.
        ino_t before = inode_of(settings_path(home));

        AppSettings loaded = load_settings();
        EXPECT_EQ(loaded.totalSavedBytes, c.saved);
        EXPECT_EQ(loaded.totalFreedDiskBytes, c.freed);
        EXPECT_EQ(loaded.totalTrashedBytes, c.trashed);
        EXPECT_EQ(loaded.legacyMigrated, c.migrated);
        if (c.rewritten) {
            EXPECT_EQ(read_file(settings_path(home)), app_settings_pretty(loaded));
        } else {
            EXPECT_EQ(read_file(settings_path(home)), c.file);
            EXPECT_EQ(inode_of(settings_path(home)), before);
        }
    }
}

TEST(Settings, MissingKeysTakeDefaults) {
    TempHome home;
    home.mkdir("Code");
    // Unknown keys, even nested ones, are ignored. Missing keys take defaults, and the default
    // workspaceRoots picks up the Code folder. The file is not migrated, so legacyMigrated stays
    // false.
    write_settings(home, R"({"language": "en", "unknownKey": {"nested": [1, 2]}})");
    AppSettings loaded = load_settings();

    AppSettings expected;
    expected.workspaceRoots = {(home.home() / "Code").string()};
    expected.language = "en";
    EXPECT_EQ(loaded, expected);
}

TEST(Settings, InvalidFileIsKeptAsideAndReplacedByDefaults) {
    // Each text is refused for its own reason. "array of 17" has one element more than the 16
    // fields, and "too deep" nests 200 levels, past the reader's limit of 128.
    const std::pair<const char*, std::string> cases[] = {
        {"negative", R"({"scanIntervalMinutes": -1})"},
        {"fraction", R"({"scanIntervalMinutes": 15.5})"},
        {"exponent", R"({"scanIntervalMinutes": 1e1})"},
        {"too big", R"({"totalSavedBytes": 18446744073709551616})"},
        {"text for number", R"({"scanIntervalMinutes": "15"})"},
        {"null", R"({"scanIntervalMinutes": null})"},
        {"null list", R"({"pinnedPaths": null})"},
        {"number in list", R"({"pinnedPaths": ["/a", 3]})"},
        {"duplicate key", R"({"language": "en", "language": "de"})"},
        {"array of 17",
         R"([[], [], 15, 24, true, false, false, true, 3.0, false, 7, "auto", 0, 0, 0, true, 1])"},
        {"not a record", "42"},
        {"trailing input", R"({"language": "en"} x)"},
        {"empty", ""},
        {"invalid UTF-8", "{\"language\": \"\xff\"}"},
        {"byte order mark", "\xEF\xBB\xBF{}"},
        {"too deep", R"({"unknownKey": )" + std::string(200, '[') + std::string(200, ']') + "}"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        TempHome home;
        write_settings(home, content);
        // The existing .invalid file must be overwritten by the newly set-aside content.
        home.write(".config/Kestrom/settings.json.invalid", "older invalid file");

        auto [loaded, err] = load_capturing_stderr();
        EXPECT_EQ(loaded, loaded_defaults());
        EXPECT_EQ(read_file(settings_path(home)), DEFAULT_FILE);
        EXPECT_EQ(read_file(home.path(".config/Kestrom/settings.json.invalid")), content);
        // Exactly one line on standard error, starting with "[settings] ".
        EXPECT_EQ(err.rfind("[settings] ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// Runs `body` on a thread whose file access is that of uid and gid 65534 when the test runs as
// root, who could read a file of mode 0000; the temporary tree is handed to that user first.
void as_nobody(const TempHome& home, const std::function<void()>& body) {
    // lchown does not follow links, so the self-referring link in one case is handed over itself.
    // Its result is not checked.
    const bool root = ::geteuid() == 0;
    if (root) {
        ::lchown(home.root().c_str(), 65534, 65534);
        for (const auto& e : fs::recursive_directory_iterator(home.root()))
            ::lchown(e.path().c_str(), 65534, 65534);
    }
    // On Linux, setfsuid and setfsgid affect only the calling thread, so the body runs on its own
    // thread. join() returns only after it ends, while the captured references are still live.
    std::thread([&] {
        if (root) {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
        body();
    }).join();
}

// Sorted so that two listings taken at different times can be compared.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be read is not an invalid one: it keeps the user's pinned paths and
// totals, so it stays where it is and no load or save writes over it until it can be read.
TEST(Settings, UnreadableFileIsLeftAsItIsUntilItCanBeRead) {
    const std::string stored =
        R"({"pinnedPaths": ["/home/me/keep"], "totalSavedBytes": 77, "legacyMigrated": true})";
    struct Case {
        const char* name;
        std::function<void(TempHome&)> make;
        const char* cause;
    };
    // Three ways a file cannot be read: no permission, a folder in its place, and a link that
    // points to itself. Each is paired with the system message the error must contain.
    const Case cases[] = {
        {"mode 0000",
         [&](TempHome& home) {
             write_settings(home, stored);
             ::chmod(settings_path(home).c_str(), 0);
         },
         "Permission denied"},
        {"a folder", [](TempHome& home) { home.mkdir(".config/Kestrom/settings.json/inside"); },
         "Is a directory"},
        {"a loop of links",
         [](TempHome& home) {
             home.mkdir(".config/Kestrom");
             fs::create_symlink("settings.json", settings_path(home));
         },
         "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        c.make(home);
        home.write(".config/Kestrom/settings.json.invalid", "older kept copy");
        const fs::path folder = settings_path(home).parent_path();
        const ino_t inode = inode_of(settings_path(home));
        const auto names = names_in(folder);

        as_nobody(home, [&] {
            // A second load sees the same failure, which proves the first load did not replace the
            // file with defaults.
            for (int load = 0; load < 2; ++load) {
                auto [loaded, err] = load_capturing_stderr();
                EXPECT_EQ(loaded, loaded_defaults());
                EXPECT_EQ(err.rfind("[settings] ", 0), 0u) << err;
                EXPECT_NE(err.find(c.cause), std::string::npos) << err;
                EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            }

            AppSettings changed;
            changed.launchOnStartup = true;
            // Every write path must refuse: save_settings with a message naming the cause,
            // update_settings_file, write_settings_file, and add_saved_bytes_to_file, whose
            // standard error is captured and dropped.
            auto saved = save_settings(changed);
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), std::string("Failed to save settings: the file cannot be "
                                                 "read (") +
                                         c.cause + ") and is left as it is");
            EXPECT_FALSE(update_settings_file([](AppSettings& s) { s.language = "en"; }));
            EXPECT_FALSE(write_settings_file(settings_path(home).string(), changed));
            ::testing::internal::CaptureStderr();
            add_saved_bytes_to_file(100, DeleteMode::recycle_bin);
            ::testing::internal::GetCapturedStderr();
        });

        EXPECT_EQ(inode_of(settings_path(home)), inode);
        // The totals' lock file may appear beside it; nothing else may.
        auto after = names_in(folder);
        std::erase(after, std::string("settings.lock"));
        EXPECT_EQ(after, names);
        EXPECT_EQ(read_file(folder / "settings.json.invalid"), "older kept copy");
        // launchOnStartup was true in the refused save, yet no autostart entry was created.
        EXPECT_FALSE(fs::exists(home.path(".config/autostart/kestrom.desktop")));
    }

    // Once it can be read again, its content is what a load gives.
    TempHome home;
    cases[0].make(home);
    as_nobody(home, [&] {
        (void)load_capturing_stderr();
        ::chmod(settings_path(home).c_str(), 0600);
        AppSettings loaded = load_settings();
        EXPECT_EQ(loaded.pinnedPaths, std::vector<std::string>{"/home/me/keep"});
        EXPECT_EQ(loaded.totalSavedBytes, 77u);
    });
    EXPECT_EQ(read_file(settings_path(home)), stored);
}

// The defaults that replace an invalid file make a new file: it gets the mode the file-creation
// mask gives, not the old file's.
TEST(Settings, DefaultsReplacingAnInvalidFileGetTheCreationMode) {
    TempHome home;
    write_settings(home, "not json");
    ::chmod(settings_path(home).c_str(), 0400);
    // With mask 022 the new file must come out 0644; the old file's 0400 is not carried over. The
    // mask is restored right after the load.
    const mode_t old_mask = ::umask(022);
    (void)load_capturing_stderr();
    ::umask(old_mask);

    struct stat info {};
    ASSERT_EQ(::stat(settings_path(home).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(read_file(settings_path(home)), DEFAULT_FILE);
    EXPECT_EQ(read_file(home.path(".config/Kestrom/settings.json.invalid")), "not json");
}

TEST(Settings, ReaderTakesArrayFormAndFullIntegerRange) {
    TempHome home;
    // A one-element array fills only workspaceRoots; every other field keeps its default. No load
    // runs, so legacyMigrated stays false.
    auto short_array = read_app_settings(R"([["/p"]])");
    ASSERT_TRUE(short_array) << short_array.error();
    AppSettings expected;
    expected.workspaceRoots = {"/p"};
    EXPECT_EQ(*short_array, expected);

    // The full u64 range is accepted, and an integer is accepted for a double field.
    auto wide =
        read_app_settings(R"({"totalSavedBytes": 18446744073709551615, "alertThresholdGb": 5})");
    ASSERT_TRUE(wide) << wide.error();
    EXPECT_EQ(wide->totalSavedBytes, U64_MAX);
    EXPECT_EQ(wide->alertThresholdGb, 5.0);

    auto not_record = read_app_settings("true");
    ASSERT_FALSE(not_record);
    EXPECT_NE(not_record.error().find("struct AppSettings"), std::string::npos)
        << not_record.error();
    EXPECT_NE(not_record.error().find(" at line 1 column "), std::string::npos)
        << not_record.error();

    // The value form reads an nlohmann::json, and a number given for the string field language is
    // refused.
    auto from_value = read_app_settings_value(nlohmann::json{{"language", 5}});
    EXPECT_FALSE(from_value);
}

// Loading reports launchOnStartup from whether the autostart entry exists, whatever the file says.
TEST(Settings, LaunchOnStartupReportsTheAutostartEntry) {
    TempHome home;
    write_settings(home, R"({"launchOnStartup": true, "legacyMigrated": true})");
    EXPECT_FALSE(load_settings().launchOnStartup);

    home.write(".config/autostart/kestrom.desktop", "[Desktop Entry]\n");
    write_settings(home, R"({"launchOnStartup": false, "legacyMigrated": true})");
    EXPECT_TRUE(load_settings().launchOnStartup);
    // Reporting the entry does not write it back.
    EXPECT_EQ(read_file(settings_path(home)),
              R"({"launchOnStartup": false, "legacyMigrated": true})");
}

TEST(Settings, SaveWritesOrRemovesTheAutostartEntry) {
    TempHome home;
    fs::path entry = home.path(".config/autostart/kestrom.desktop");
    AppSettings settings;
    settings.launchOnStartup = true;
    settings.pinnedPaths = {"/pinned"};

    // Saving twice checks that an existing entry is overwritten without error. Exec holds the
    // quoted path of the running program followed by --minimized.
    ASSERT_TRUE(save_settings(settings));
    ASSERT_TRUE(save_settings(settings));
    EXPECT_EQ(read_file(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Kestrom\n"
              "Exec=\"" +
                  running_executable() +
                  "\" --minimized\n"
                  "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(read_file(settings_path(home)), app_settings_pretty(settings));
    EXPECT_TRUE(autostart_enabled());

    settings.launchOnStartup = false;
    // Turning the setting off removes the entry, and turning autostart off again when there is no
    // entry still succeeds.
    ASSERT_TRUE(save_settings(settings));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(autostart_enabled());
    EXPECT_TRUE(set_autostart(false));
}

TEST(Settings, WriteFailuresNameTheirStep) {
    TempHome home;
    // "blocker" is a file, so the folder under it cannot be made, and the error names the folder
    // step.
    home.write("blocker", "a file where a folder should be");
    auto result =
        write_settings_file(home.path("blocker/sub/settings.json").string(), AppSettings{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("Failed to create config dir: ", 0), 0u) << result.error();
}

TEST(Settings, RewriteKeepsTheFileModeAndLeavesNoTemporaryFile) {
    TempHome home;
    write_settings(home, R"({"totalSavedBytes": 5})");
    ::chmod(settings_path(home).c_str(), 0600);

    // A load that migrates 5 into totalTrashedBytes rewrites the file. The 0600 mode must survive,
    // and no temporary file may be left beside it.
    EXPECT_EQ(load_settings().totalTrashedBytes, 5u);
    struct stat info {};
    ASSERT_EQ(::stat(settings_path(home).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(settings_path(home).parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

// A dotfiles setup: the files are links into another folder, and must stay links.
TEST(Settings, LinkedFilesStayLinksAndTheirTargetsAreRewritten) {
    TempHome home;
    home.write("dotfiles/kestrom/settings.json", "{}");
    ::chmod(home.path("dotfiles/kestrom/settings.json").c_str(), 0640);
    home.write("dotfiles/autostart.desktop", "[Desktop Entry]\n");
    home.mkdir(".config/Kestrom");
    home.mkdir(".config/autostart");
    // settings.json -> ../../dotfiles/settings.json (relative) -> kestrom/settings.json
    fs::create_symlink("../../dotfiles/settings.json", settings_path(home));
    fs::create_symlink("kestrom/settings.json", home.path("dotfiles/settings.json"));
    const fs::path entry = home.path(".config/autostart/kestrom.desktop");
    fs::create_symlink(home.path("dotfiles/autostart.desktop"), entry);  // absolute

    AppSettings settings;
    settings.launchOnStartup = true;
    settings.scanIntervalMinutes = 42;
    ASSERT_TRUE(save_settings(settings));
    // Both links are still links, and only the final target got the new content. stat follows the
    // chain, so the 0640 mode checked is the target's.
    EXPECT_TRUE(fs::is_symlink(settings_path(home)));
    EXPECT_TRUE(fs::is_symlink(home.path("dotfiles/settings.json")));
    EXPECT_TRUE(fs::is_symlink(entry));
    EXPECT_EQ(read_file(home.path("dotfiles/kestrom/settings.json")),
              app_settings_pretty(settings));
    EXPECT_TRUE(
        read_file(home.path("dotfiles/autostart.desktop")).starts_with("[Desktop Entry]\nType="));
    struct stat info {};
    ASSERT_EQ(::stat(settings_path(home).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(load_settings().scanIntervalMinutes, 42u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.path("dotfiles/kestrom")))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});

    // A dangling link is written through: its target comes into being.
    fs::remove(home.path("dotfiles/kestrom/settings.json"));
    ASSERT_TRUE(save_settings(settings));
    EXPECT_TRUE(fs::is_symlink(settings_path(home)));
    EXPECT_EQ(read_file(home.path("dotfiles/kestrom/settings.json")),
              app_settings_pretty(settings));

    // A loop of links cannot be written and is left alone.
    fs::remove(home.path("dotfiles/kestrom/settings.json"));
    // The target now points to itself, so the save fails with the unreadable-file message and the
    // link is kept.
    fs::create_symlink("settings.json", home.path("dotfiles/kestrom/settings.json"));
    const auto looped = write_settings_file(settings_path(home).string(), settings);
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error(),
              "Failed to save settings: the file cannot be read (Too many levels of symbolic "
              "links) and is left as it is");
    EXPECT_TRUE(fs::is_symlink(settings_path(home)));
}

TEST(Settings, SavedBytesGrowTheTotalOfTheirModeAndSaturate) {
    struct Case {
        const char* name;
        DeleteMode mode;
        uint64_t saved_before, bytes;
        uint64_t saved, freed, trashed;
    };
    // Bytes are added to totalSavedBytes and to the total of their mode, freed for permanent and
    // trashed for recycle_bin. The sum saturates: U64_MAX-1 plus 5 gives U64_MAX, while the freed
    // total records the full 5.
    const Case cases[] = {
        {"trash", DeleteMode::recycle_bin, 100, 50, 150, 0, 50},
        {"permanent", DeleteMode::permanent, 100, 50, 150, 50, 0},
        {"saturates", DeleteMode::permanent, U64_MAX - 1, 5, U64_MAX, 5, 0},
        {"at the top", DeleteMode::recycle_bin, U64_MAX, 1, U64_MAX, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        write_settings(home, R"({"legacyMigrated": true, "totalSavedBytes": )" +
                                 std::to_string(c.saved_before) + "}");
        SettingsSlot slot;
        add_saved_bytes(slot, c.bytes, c.mode);

        AppSettings stored = load_settings();
        EXPECT_EQ(stored.totalSavedBytes, c.saved);
        EXPECT_EQ(stored.totalFreedDiskBytes, c.freed);
        EXPECT_EQ(stored.totalTrashedBytes, c.trashed);
        // The slot's copy must match what was stored in the file.
        EXPECT_EQ(*slot.lock(), stored);
    }
}

TEST(Settings, ZeroSavedBytesTouchesNothing) {
    TempHome home;
    SettingsSlot slot;
    slot.lock()->language = "kept";
    // Zero bytes return early: no file is created and the slot's copy is untouched.
    add_saved_bytes(slot, 0, DeleteMode::permanent);
    EXPECT_FALSE(fs::exists(settings_path(home)));
    EXPECT_EQ(slot.lock()->language, "kept");
}

TEST(Settings, ConcurrentSavedBytesAreAllCounted) {
    TempHome home;
    SettingsSlot slot;
    std::vector<std::thread> threads;
    // 8 threads × 10 calls × 3 bytes = 240; no update may be lost.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&slot] {
            for (int i = 0; i < 10; ++i) add_saved_bytes(slot, 3, DeleteMode::recycle_bin);
        });
    for (auto& t : threads) t.join();
    AppSettings stored = load_settings();
    EXPECT_EQ(stored.totalSavedBytes, 240u);
    EXPECT_EQ(stored.totalTrashedBytes, 240u);
}

// Cleanups in separate processes (the command line, the MCP server, the desktop) share the file.
TEST(Settings, SavedBytesFromConcurrentProcessesAreAllCounted) {
    TempHome home;
    write_settings(home, R"({"legacyMigrated": true})");
    std::vector<pid_t> children;
    for (int p = 0; p < 8; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // _exit ends each child without running the test framework's teardown a second time.
            for (int i = 0; i < 10; ++i) (void)add_saved_bytes_to_file(3, DeleteMode::permanent);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    AppSettings stored = load_settings();
    EXPECT_EQ(stored.totalSavedBytes, 240u);
    EXPECT_EQ(stored.totalFreedDiskBytes, 240u);
}

// A whole save from the settings view must not be undone by another process that read the
// file before it and writes its totals after it.
TEST(Settings, SaveWaitsForAnotherProcessChangingTheFile) {
    TempHome home;
    write_settings(home, R"({"legacyMigrated": true, "autoCleanSafeCaches": true})");
    // The child writes one byte once it holds the lock and has loaded the file. The parent saves
    // only after that, so the save has to wait for the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The other process: a load-change-save of the totals under the shared lock, slowly.
        ::close(ready[0]);
        auto lock = FileLock::acquire(home.path(".config/Kestrom/settings.lock").string(), true);
        if (!lock) ::_exit(1);
        AppSettings read = load_settings();
        (void)!::write(ready[1], "x", 1);
        // The child holds the lock while it sleeps, then writes its stale copy (still true) with 5
        // bytes added. If the parent's save ran first, that write would restore true.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        read.totalSavedBytes += 5;
        ::_exit(write_settings_file(settings_path(home).string(), read) ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    AppSettings changed = loaded_defaults();
    changed.autoCleanSafeCaches = false;
    ASSERT_TRUE(save_settings(changed));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The final load showing false proves the parent's save was written after the child's.
    EXPECT_FALSE(load_settings().autoCleanSafeCaches);
}

TEST(SettingsSlot, HolderThatThrowsLeavesTheSlotFailed) {
    TempHome home;
    SettingsSlot slot;
    try {
        // The exception leaves the guard's scope while the copy is half changed, and the slot
        // records that as failed.
        auto guard = slot.lock();
        guard->language = "half-changed";
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(slot.failed());
    // Taking the lock still works; the caller sees the failure and decides.
    EXPECT_TRUE(slot.lock().failed());

    // Reloading a failed slot is refused with ERR_SETTINGS_LOCK, and the half-changed copy is not
    // replaced.
    auto reloaded = reload_settings(slot);
    ASSERT_FALSE(reloaded);
    EXPECT_EQ(reloaded.error(), "ERR_SETTINGS_LOCK");
    EXPECT_EQ(slot.lock()->language, "half-changed");

    // The file is still updated; only the copy is left alone.
    add_saved_bytes(slot, 9, DeleteMode::permanent);
    EXPECT_EQ(load_settings().totalFreedDiskBytes, 9u);
    EXPECT_EQ(slot.lock()->totalFreedDiskBytes, 0u);
}

TEST(SettingsSlot, ReloadReplacesTheCopy) {
    TempHome home;
    write_settings(home, R"({"language": "fr", "legacyMigrated": true})");
    SettingsSlot slot;
    // A successful reload replaces the slot's copy with the file's content.
    auto reloaded = reload_settings(slot);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->language, "fr");
    EXPECT_EQ(*slot.lock(), *reloaded);

    SettingsSlot marked;
    // mark_failed puts a slot in the same refused state as a holder that threw.
    marked.mark_failed();
    auto refused = reload_settings(marked);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "ERR_SETTINGS_LOCK");
}

}  // namespace
}  // namespace kestrom
