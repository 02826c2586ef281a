#pragma once

#include <glib.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "records/cleanup_records.hpp"
#include "records/scan_item.hpp"
#include "support/temp_home.hpp"

// GLib keeps the home and data folders it saw first for the rest of the process; this resets
// them (it is what GLib's own test set-up uses), so each test's trash lies in its own home.
extern "C" void g_set_user_dirs(const char* first_dir_type, ...) __attribute__((sentinel));

namespace kestrom::testing {

// Both ways of removing, for the tests that must hold in either.
inline constexpr DeleteMode BOTH_MODES[] = {DeleteMode::recycle_bin, DeleteMode::permanent};

inline void ignore_leak([[maybe_unused]] const void* p) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(p);
#endif
}

// A TempHome whose desktop trash is $XDG_DATA_HOME/Trash inside it, for GIO as for trash-cli.
class TrashHome : public TempHome {
  public:
    TrashHome() {
        // GLib drops the strings it replaces on purpose (callers may still hold them); tell
        // the leak checker so, as GLib's own sanitized builds do.
        ignore_leak(g_get_home_dir());
        ignore_leak(g_get_user_data_dir());
        g_set_user_dirs("HOME", home().c_str(), "XDG_DATA_HOME", data_dir().c_str(), nullptr);
    }
    std::filesystem::path data_dir() const { return home() / ".local/share"; }
    std::filesystem::path trash_files() const { return data_dir() / "Trash/files"; }
};

// A TrashHome whose workspace root is ~/ws, with GitHub off and a stale threshold of a day.
struct CleanupHome : TrashHome {
    CleanupHome() {
        write(".config/Kestrom/settings.json",
              nlohmann::json{{"workspaceRoots", {path("ws").string()}},
                             {"staleHoursThreshold", 24},
                             {"githubIntegrationEnabled", false}}
                  .dump());
    }

    // A repository with one commit at ~/<rel>.
    std::filesystem::path repo(const std::string& rel);

    // A linked worktree of `repo` on a new branch at its head (so merged locally), made old.
    std::filesystem::path worktree(const std::filesystem::path& repo, const std::string& rel);

    // Dates `p` forty days back, past the stale threshold.
    static void make_old(const std::filesystem::path& p) {
        set_mtime(p, static_cast<int64_t>(std::time(nullptr)) - 40 * 86400);
    }
};

inline ScanItem item_at(const std::filesystem::path& path, ItemCategory category,
                        std::uint64_t size = 100) {
    ScanItem item;
    item.id = "test::" + path.string();
    item.name = path.filename().string();
    item.path = path.string();
    item.category = category;
    item.sessionState = SessionState::orphaned;
    item.riskLevel = RiskLevel::safe_zero_loss;
    item.sizeBytes = size;
    return item;
}

// Whether an entry (not what it points to) exists.
inline bool entry_exists(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Every file and link under a folder (links not followed), by relative path, with its content
// (a link's as "link:" and its target).
using Files = std::map<std::string, std::string>;

inline Files files_under(const std::filesystem::path& root) {
    Files out;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto rel = std::filesystem::relative(it->path(), root).string();
        if (it->is_symlink())
            out[rel] = "link:" + std::filesystem::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            out[rel] = read_file(it->path());
    }
    return out;
}

// A repository with one commit (a README) at `repo`.
inline void make_repo(const std::filesystem::path& repo) {
    std::filesystem::create_directories(repo);
    git(repo, {"init", "-q"});
    { std::ofstream(repo / "README") << "hello\n"; }
    git(repo, {"add", "README"});
    git(repo, {"commit", "-q", "-m", "first"});
}

// A repository with one commit at `repo`, and a linked worktree of it at `worktree`.
inline void make_repo_with_worktree(const std::filesystem::path& repo,
                                    const std::filesystem::path& worktree) {
    make_repo(repo);
    git(repo, {"worktree", "add", "-q", "-b", "feature", worktree.string()});
}

inline std::filesystem::path CleanupHome::repo(const std::string& rel) {
    const auto r = path(rel);
    make_repo(r);
    return r;
}

inline std::filesystem::path CleanupHome::worktree(const std::filesystem::path& repo,
                                                   const std::string& rel) {
    const auto wt = path(rel);
    git(repo, {"worktree", "add", "-q", "-b", wt.filename().string(), wt.string()});
    make_old(wt);
    return wt;
}

}  // namespace kestrom::testing
