#include "agent_bridge/cleanup/removal_engine.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "agent_bridge/cleanup/item_recheck.hpp"
#include "agent_bridge/cleanup/mount_guard.hpp"
#include "agent_bridge/cleanup/worktree_entry.hpp"
#include "fs/trash.hpp"
#include "git/worktree_probe.hpp"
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

std::string trim_path(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Whether the path's last component is a symbolic link (trailing "/" ignored).
bool is_symbolic_link(const std::string& path) {
    struct stat st {};
    return ::lstat(trim_path(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// git's submodule repositories of a linked worktree live in its entry; a clean superproject says
// nothing about their unpushed commits, so a permanent removal leaves that to git.
constexpr const char* HOLDS_SUBMODULES_TEXT = "holds submodules; remove them with git first";
// Whether a permanent removal would take submodule repositories: the worktree's entry holds
// "modules", or git finds an initialized submodule (or cannot tell) in a checkout with a
// ".gitmodules", or in one whose ".git" file names an entry that is there (a repository added
// to the index without a ".gitmodules" line is a submodule to git all the same). A checkout
// without ".gitmodules" goes when git cannot start or no longer knows it, and a folder that is
// no checkout never asks git.
bool removal_takes_submodules(const std::string& worktree) {
    const auto present = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
    };
    const auto gitdir = linked_gitdir(worktree);
    if (gitdir && present(gitdir->string() + "/modules")) return true;
    if (present(worktree + "/.gitmodules")) return holds_submodules(worktree);
    struct stat st {};
    return gitdir && stat_follow(gitdir->string(), st) && S_ISDIR(st.st_mode) &&
           submodules_held(worktree).value_or(false);
}

constexpr const char* FULL_CLONE_TEXT =
    "it holds its own repository (its .git is a folder), not a disposable worktree; remove it "
    "yourself";

// The failure of one item: its text, and the bytes that left their place all the same (a
// worktree's folder moved or deleted when its git entry then could not be).
struct Failure {
    std::string text;
    std::uint64_t freed = 0;
};

using Removal = std::expected<void, Failure>;

std::unexpected<Failure> fail(std::string text, std::uint64_t freed = 0) {
    return std::unexpected(Failure{std::move(text), freed});
}

// The git entry of a worktree of a known repository that is to go with its folder: none for a
// folder that is no linked worktree (no repository recorded, or a clone or plain folder when
// `linked_only` is false) or whose entry is gone already. An item that is a symbolic link goes
// as the link, and the checkout it leads to keeps its entry.
std::expected<std::optional<WorktreeEntry>, std::string> entry_to_take(const ScanItem& item,
                                                                       bool linked_only) {
    if (!item.parentRepo || is_symbolic_link(item.path)) return std::nullopt;
    if (!linked_only && !linked_gitdir(item.path)) return std::nullopt;
    return own_worktree_entry(item.path, *item.parentRepo);
}

// Moves a worktree to the trash, and its own git entry after it as a trash entry of its own, so
// that restoring both gives the checkout back. The rest of the repository is left alone.
Removal trash_worktree(const ScanItem& item, const CleanupCalls& calls) {
    const std::string failure = "Failed to move worktree to Trash: ";
    auto entry = entry_to_take(item, false);
    if (!entry) return fail(failure + entry.error());
    if (auto moved = calls.trash(item.path); !moved) return fail(failure + moved.error());
    if (*entry)
        if (auto moved = (*entry)->trash(calls.trash); !moved)
            return fail(failure + "its folder is in the trash but its git entry '" +
                            (*entry)->path() + "' is not: " + moved.error(),
                        item.sizeBytes);
    return {};
}

// Deletes a worktree for good by descriptor: its folder, then its own git entry. Refuses a full
// clone, a worktree with submodules and, for a known repository, a folder that is not one of
// its linked worktrees.
Removal delete_worktree(const ScanItem& item, const CleanupCalls& calls) {
    const std::string failure = "Failed to delete worktree: ";
    if (is_symbolic_link(item.path)) {
        if (auto removed = remove_tree(item.path, calls.fs); !removed)
            return fail(failure + removed.error());
        return {};
    }
    struct stat st {};
    if (stat_follow(trim_path(item.path) + "/.git", st) && S_ISDIR(st.st_mode))
        return fail(failure + FULL_CLONE_TEXT);
    auto entry = entry_to_take(item, true);
    if (!entry) return fail(failure + entry.error());
    if (removal_takes_submodules(item.path)) return fail(failure + HOLDS_SUBMODULES_TEXT);
    if (auto removed = remove_tree(item.path, calls.fs); !removed)
        return fail(failure + removed.error());
    if (*entry)
        if (auto removed = (*entry)->remove(calls.fs); !removed)
            return fail(failure + "its folder is deleted but its git entry '" + (*entry)->path() +
                            "' is not: " + removed.error(),
                        item.sizeBytes);
    return {};
}

// Orphaned metadata: the one entry, moved to the trash or removed by descriptor.
Removal remove_metadata(const ScanItem& item, bool to_trash, const CleanupCalls& calls) {
    const std::string failure =
        to_trash ? "Failed to move to Trash: " : "Failed to delete metadata: ";
    // The scan's word that the worktree is gone may be old (a stored report, a disk mounted
    // again since): the entry of a worktree that exists again is its live registration.
    if (const auto worktree = entry_worktree_folder(item.path);
        worktree && !worktree->empty() && stat_exists(*worktree))
        return fail(failure + "its worktree exists again at '" + path_text(*worktree) +
                    "'; rescan first");
    // A locked entry is the registration the lock exists to keep.
    if (entry_locked_in_git(item.path)) return fail(failure + std::string(LOCKED_IN_GIT_TEXT));
    auto entry = metadata_entry(item.path, item.parentRepo);
    if (!entry) return fail(failure + entry.error());
    if (!*entry) return {};
    auto done = to_trash ? (*entry)->trash(calls.trash) : (*entry)->remove(calls.fs);
    if (!done) return fail(failure + done.error());
    return {};
}

// Step 4: the removal proper, by category and mode.
Removal remove_one(const ScanItem& item, DeleteMode mode, const CleanupCalls& calls) {
    const bool to_trash = mode == DeleteMode::recycle_bin;
    switch (item.category) {
        case ItemCategory::session_data:
        case ItemCategory::archived_history:
        case ItemCategory::cache: {
            if (to_trash) {
                if (auto moved = calls.trash(item.path); !moved)
                    return fail("Failed to move to Trash: " + moved.error());
                return {};
            }
            struct stat st {};
            const bool is_file = stat_follow(item.path, st) && S_ISREG(st.st_mode);
            if (auto removed = remove_tree(item.path, calls.fs); !removed)
                return fail((is_file ? "Failed to remove file: " : "Failed to remove directory: ") +
                            removed.error());
            return {};
        }
        case ItemCategory::orphaned_git_meta:
            return remove_metadata(item, to_trash, calls);
        case ItemCategory::worktree: {
            // Git keeps a locked worktree's registration whatever happens to its folder, and
            // the lock says the user wants it kept: refuse in either mode, before any change.
            const std::string failure =
                to_trash ? "Failed to move worktree to Trash: " : "Failed to delete worktree: ";
            if (is_locked_in_git(item.path)) return fail(failure + std::string(LOCKED_IN_GIT_TEXT));
            // A stored scan may be old: what it saw is checked again, whoever hands it in.
            if (auto refused = recheck_refusal(item, CleanupAction::remove))
                return fail(failure + *refused);
            return to_trash ? trash_worktree(item, calls) : delete_worktree(item, calls);
        }
    }
    return fail("Failed to remove directory: unknown category");
}

void record(ExecutionResult& result, const ScanItem& item, std::expected<void, std::string> done,
            std::uint64_t freed) {
    // A failure frees only what left its place all the same.
    ItemOutcome outcome{item.id, item.path, done.has_value(), freed, std::nullopt};
    if (done) {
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
            record(result, item, {}, 0);
            continue;
        }
        // Neither the remover, the trash (a rename) nor git stops at a mount point inside the
        // tree: they would empty or carry off the mounted file system.
        if (auto refused = mount_refusal(item.path)) {
            record(result, item, std::unexpected(std::move(*refused)), 0);
            continue;
        }
        // A link is removed as the link: none of its target's bytes are freed.
        const std::uint64_t size = is_symbolic_link(item.path) ? 0 : item.sizeBytes;
        Removal done = remove_one(item, mode, calls);
        // A call may answer that an entry was already gone while it is still there; the item
        // then counts as failed and none of its bytes as freed.
        struct stat after {};
        if (done && ::lstat(item.path.c_str(), &after) == 0)
            done = fail("Failed to remove: '" + item.path + "' is still there after the removal");
        if (!done) {
            const std::uint64_t freed = std::min(done.error().freed, size);
            record(result, item, std::unexpected(std::move(done.error().text)), freed);
            result.totalFreedBytes = saturating_add(result.totalFreedBytes, freed);
            continue;
        }
        record(result, item, {}, size);
        result.totalFreedBytes = saturating_add(result.totalFreedBytes, size);
        if (auto warning = in_use_warning(item)) result.warnings.push_back(std::move(*warning));
    }
    return result;
}

}  // namespace kestrom
