#include "agent_bridge/removal_engine.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "agent_bridge/mount_guard.hpp"
#include "agent_bridge/trash.hpp"
#include "github/probe_runner.hpp"
#include "github/worktree_probe.hpp"
#include "scanner/scan_fs.hpp"
#include "scanner/scan_primitives.hpp"
#include "scanner/worktree_links.hpp"

namespace kestrom {

namespace {

constexpr const char* PINNED_TEXT = "Item protegido (fixado pelo usuário)";
constexpr const char* PROTECTED_ROOT_TEXT = "Caminho protegido bloqueado por segurança";
// Names that are not valid UTF-8 reach items with U+FFFD in their path text: that text names no
// file (or a different one), so it is never removed, nor counted as already gone.
constexpr const char* UNREADABLE_NAME_TEXT =
    "Path holds a name that is not valid UTF-8 and cannot be removed safely";
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

std::expected<void, std::string> trash_with_gio(const std::string& path) {
    return move_to_trash(path);
}

bool stat_follow(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat_follow(path, st) && S_ISDIR(st.st_mode);
}

std::string trim_path(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_component(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_dot_component(const std::string& path) {
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');)
        if (part == "." || part == "..") return true;
    return false;
}

// The administrative folder that the worktree's ".git" file names, when that file is a plain
// file holding a "gitdir:" line.
std::optional<std::string> gitdir_of_worktree(const std::string& worktree) {
    const std::string dot_git = trim_path(worktree) + "/.git";
    struct stat st {};
    if (::lstat(dot_git.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::ifstream in(dot_git, std::ios::binary);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    constexpr std::string_view PREFIX = "gitdir:";
    if (!line.starts_with(PREFIX)) return std::nullopt;
    std::string gitdir = line.substr(PREFIX.size());
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!gitdir.empty() && blank(gitdir.front())) gitdir.erase(gitdir.begin());
    while (!gitdir.empty() && blank(gitdir.back())) gitdir.pop_back();
    if (gitdir.empty()) return std::nullopt;
    if (gitdir.front() != '/') gitdir = trim_path(worktree) + "/" + gitdir;
    return trim_path(gitdir);
}

// Whether `worktree` is demonstrably a linked worktree of `repo` that git has not locked: its
// ".git" file names a folder directly inside the repository's ".git/worktrees" (which may be
// gone already), and that folder holds no "locked" file. Only then may the folder be deleted
// after git refused to remove it. Reads the disk.
bool is_unlocked_linked_worktree(const std::string& worktree, const std::string& repo) {
    const auto gitdir = gitdir_of_worktree(worktree);
    if (!gitdir || has_dot_component(*gitdir)) return false;
    const std::string admin_name = last_component(*gitdir);
    const std::string worktrees = parent_of(*gitdir);
    if (admin_name.empty() || last_component(worktrees) != "worktrees") return false;

    // The repository's own .git folder, compared by identity since git records it resolved.
    struct stat named {
    }, own{};
    const std::string own_git = trim_path(repo) + "/.git";
    if (::stat(own_git.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return false;
    if (::stat(parent_of(worktrees).c_str(), &named) != 0) return false;
    if (named.st_dev != own.st_dev || named.st_ino != own.st_ino) return false;

    return !entry_locked_in_git(*gitdir);
}

std::string git_refusal(const ProgramRun& run) {
    if (run.end == ProgramRun::End::signaled) return "git worktree remove was ended by a signal";
    std::string status = std::to_string(run.exitStatus);
    return "git worktree remove refused it (exit status " + status + ")";
}

// Deletes a worktree folder for good. A worktree that gained changes since the scan is kept.
std::expected<void, std::string> delete_worktree(const ScanItem& item, const CleanupCalls& calls) {
    if (item.isDirty != true && worktree_dirty(item.path) == true)
        return std::unexpected("it has uncommitted changes since the scan");
    if (!item.parentRepo) return remove_tree(item.path, calls.fs);

    const ProgramRun run = run_git(*item.parentRepo, {"worktree", "remove", "--force", item.path});
    if (!run.succeeded()) {
        if (run.end != ProgramRun::End::not_started &&
            !is_unlocked_linked_worktree(item.path, *item.parentRepo))
            return std::unexpected(git_refusal(run) +
                                   " and it is not an unlocked linked "
                                   "worktree of " +
                                   *item.parentRepo);
        if (auto removed = remove_tree(item.path, calls.fs); !removed) return removed;
    }
    prune_worktrees(*item.parentRepo);
    return {};
}

// Step 4: the removal proper, by category and mode. The error is the outcome's full text.
std::expected<void, std::string> remove_one(const ScanItem& item, DeleteMode mode,
                                            const CleanupCalls& calls) {
    const bool to_trash = mode == DeleteMode::recycle_bin;
    switch (item.category) {
        case ItemCategory::session_data:
        case ItemCategory::archived_history:
        case ItemCategory::cache: {
            if (to_trash) {
                if (auto moved = calls.trash(item.path); !moved)
                    return std::unexpected("Failed to move to Trash: " + moved.error());
                return {};
            }
            struct stat st {};
            const bool is_file = stat_follow(item.path, st) && S_ISREG(st.st_mode);
            if (auto removed = remove_tree(item.path, calls.fs); !removed)
                return std::unexpected(
                    (is_file ? "Failed to remove file: " : "Failed to remove directory: ") +
                    removed.error());
            return {};
        }
        case ItemCategory::orphaned_git_meta: {
            const std::string failure =
                to_trash ? "Failed to move to Trash: " : "Failed to delete metadata: ";
            // The scan's word that the worktree is gone may be old (a stored report, a disk
            // mounted again since): the entry of a worktree that exists again is its live
            // registration, so refuse in either mode, before the prune or any change.
            if (const auto worktree = entry_worktree_folder(item.path);
                worktree && !worktree->empty() && stat_exists(*worktree))
                return std::unexpected(failure + "its worktree exists again at '" +
                                       path_text(*worktree) + "'; rescan first");
            // A locked entry is the registration the lock exists to keep (the prune keeps it
            // too): refuse in either mode, before the prune or any change.
            if (entry_locked_in_git(item.path))
                return std::unexpected(failure + std::string(LOCKED_IN_GIT_TEXT));
            if (item.parentRepo) prune_worktrees(*item.parentRepo);
            struct stat st {};
            if (!stat_follow(item.path, st)) return {};
            if (to_trash) {
                if (auto moved = calls.trash(item.path); !moved)
                    return std::unexpected("Failed to move to Trash: " + moved.error());
                return {};
            }
            if (auto removed = remove_tree(item.path, calls.fs); !removed)
                return std::unexpected("Failed to delete metadata: " + removed.error());
            return {};
        }
        case ItemCategory::worktree: {
            // Git keeps a locked worktree's registration whatever happens to its folder, and
            // the lock says the user wants it kept: refuse in either mode, before any change.
            if (is_locked_in_git(item.path))
                return std::unexpected(std::string(to_trash ? "Failed to move worktree to Trash: "
                                                            : "Failed to delete worktree: ") +
                                       std::string(LOCKED_IN_GIT_TEXT));
            if (to_trash) {
                if (auto moved = calls.trash(item.path); !moved)
                    return std::unexpected("Failed to move worktree to Trash: " + moved.error());
                if (item.parentRepo) prune_worktrees(*item.parentRepo);
                return {};
            }
            if (auto deleted = delete_worktree(item, calls); !deleted)
                return std::unexpected("Failed to delete worktree: " + deleted.error());
            return {};
        }
    }
    return std::unexpected(std::string("Failed to remove directory: unknown category"));
}

void record(ExecutionResult& result, const ScanItem& item, std::expected<void, std::string> done,
            std::uint64_t freed) {
    ItemOutcome outcome{item.id, item.path, done.has_value(), 0, std::nullopt};
    if (done) {
        outcome.freedBytes = freed;
        ++result.succeeded;
    } else {
        outcome.error = done.error();
        ++result.failed;
    }
    result.outcomes.push_back(std::move(outcome));
}

}  // namespace

std::optional<std::string> in_use_warning(const ScanItem& item) {
    const bool in_use = item.riskLevel == RiskLevel::protected_active ||
                        item.sessionState == SessionState::active || item.activeReason.has_value();
    if (!in_use) return std::nullopt;
    const std::string reason = item.activeReason.value_or("active session or protected item");
    return "In-use item removed (" + reason + "): '" + item.name + "' (" + item.path +
           ") \u2014 active process environment may be affected.";
}

void prune_worktrees(const std::string& repo) {
    if (!is_directory(repo)) return;
    (void)run_git(repo, {"worktree", "prune"});
}

const CleanupCalls& system_cleanup_calls() {
    static const CleanupCalls calls{system_fs_calls(), trash_with_gio};
    return calls;
}

ExecutionResult remove_items(const std::vector<ScanItem>& items, DeleteMode mode) {
    return remove_items(items, mode, system_cleanup_calls());
}

ExecutionResult remove_items(const std::vector<ScanItem>& items, DeleteMode mode,
                             const CleanupCalls& calls) {
    ExecutionResult result;
    result.totalRequested = items.size();
    for (const ScanItem& item : items) {
        if (item.isPinned) {
            record(result, item, std::unexpected(PINNED_TEXT), 0);
            continue;
        }
        if (is_protected_root(item.path)) {
            record(result, item, std::unexpected(PROTECTED_ROOT_TEXT), 0);
            continue;
        }
        if (item.path.find(REPLACEMENT_CHARACTER) != std::string::npos) {
            record(result, item, std::unexpected(UNREADABLE_NAME_TEXT), 0);
            continue;
        }
        struct stat st {};
        if (!stat_follow(item.path, st)) {
            if (item.parentRepo) prune_worktrees(*item.parentRepo);
            record(result, item, {}, 0);
            continue;
        }
        // Neither the remover, the trash (a rename) nor git stops at a mount point inside the
        // tree: they would empty or carry off the mounted file system.
        if (auto refused = mount_refusal(item.path)) {
            record(result, item, std::unexpected(std::move(*refused)), 0);
            continue;
        }
        auto done = remove_one(item, mode, calls);
        // A call may answer that an entry was already gone while it is still there; the item
        // then counts as failed and none of its bytes as freed.
        struct stat after {};
        if (done && ::lstat(item.path.c_str(), &after) == 0)
            done = std::unexpected("Failed to remove: '" + item.path +
                                   "' is still there after the removal");
        const bool removed = done.has_value();
        record(result, item, std::move(done), item.sizeBytes);
        if (!removed) continue;
        result.totalFreedBytes = saturating_add(result.totalFreedBytes, item.sizeBytes);
        if (auto warning = in_use_warning(item)) result.warnings.push_back(std::move(*warning));
    }
    return result;
}

}  // namespace kestrom
