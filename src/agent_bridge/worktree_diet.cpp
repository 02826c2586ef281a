/*
 * Slims worktree items by removing only their heavy artifact folders, not the worktree itself. For
 * each eligible item, collect_artifact_dirs gathers the folders, and each one is sized with
 * walk_tree before it is deleted or trashed through the given CleanupCalls. One failing artifact
 * does not stop the others; the item records the bytes of those removed and the text of its last
 * failure.
 */
#include "agent_bridge/worktree_diet.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "agent_bridge/mount_guard.hpp"
#include "github/tree_walk.hpp"
#include "scanner/scan_primitives.hpp"

namespace kestrom {

namespace {

// Folders are searched at depths 0 to this one; artifact folders are found one level further.
constexpr unsigned DEEPEST_SEARCHED_DEPTH = 3;

// Follows symbolic links, so a link to a folder passes; collect_artifact_dirs rejects such links
// with its own lstat check.
bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Avoids a doubled slash: "/w/" and "x" give "/w/x", as do "/w" and "x".
std::string join(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

void collect_artifact_dirs(const std::string& folder, unsigned depth,
                           std::vector<std::string>& found) {
    struct DirCloser {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    // The closer runs on every exit from the loop, so each level of the recursion releases its
    // handle.
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = join(folder, entry->d_name);
        // Entries that are not folders, or whose target cannot be read, are skipped.
        if (!is_directory(path)) continue;
        struct stat own {};
        // Needed because is_directory follows links. If lstat itself fails, the entry is not
        // treated as a link.
        if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) continue;
        // Artifact names are ASCII, so a name holding invalid UTF-8 can never match one.
        if (name == ".git") continue;
        if (is_heavy_artifact_name(name)) {
            found.push_back(path);
            continue;
        }
        // The call for the root uses depth 0 and the deepest call uses depth 3. So
        // "/w/a/b/c/<artifact>" is found, but nothing below "/w/a/b/c/d" is searched.
        if (depth < DEEPEST_SEARCHED_DEPTH) collect_artifact_dirs(path, depth + 1, found);
    }
}

ExecutionResult diet_items(const std::vector<ScanItem>& items, DeleteMode mode) {
    return diet_items(items, mode, system_cleanup_calls());
}

ExecutionResult diet_items(const std::vector<ScanItem>& items, DeleteMode mode,
                           const CleanupCalls& calls) {
    ExecutionResult result;
    for (const ScanItem& item : items) {
        // Items skipped here get no outcome at all and count in no total.
        if (item.isPinned || item.category != ItemCategory::worktree || !is_directory(item.path) ||
            is_protected_root(item.path))
            continue;
        std::vector<std::string> artifacts;
        collect_artifact_dirs(item.path, 0, artifacts);
        if (artifacts.empty()) continue;

        const std::string failure = mode == DeleteMode::permanent
                                        ? "Failed to delete artifact: "
                                        : "Failed to move artifact to Trash: ";
        std::uint64_t freed = 0;
        std::optional<std::string> error;
        for (const std::string& artifact : artifacts) {
            if (auto refused = mount_refusal(artifact)) {
                // Each failure overwrites the error, so only the last one's text is kept, and the
                // loop goes on to the remaining artifacts.
                error = failure + *refused;
                continue;
            }
            // Sized before removal because the folder is gone afterwards; the size counts only if
            // the removal succeeds.
            const std::uint64_t size = walk_tree(artifact).totalBytes;
            if (mode == DeleteMode::permanent) {
                if (auto removed = remove_tree(artifact, calls.fs); !removed) {
                    error = failure + removed.error();
                    continue;
                }
            } else if (auto moved = calls.trash(artifact); !moved) {
                error = failure + moved.error();
                continue;
            }
            freed = saturating_add(freed, size);
        }

        // Freed bytes are reported even on failure, but only a success adds them to the total. For
        // example, artifacts of 100 and 50 bytes with the second failing give freed 100, success
        // false, and no change to totalFreedBytes.
        ItemOutcome outcome{item.id, item.path, !error.has_value(), freed, error};
        if (outcome.success) {
            ++result.succeeded;
            result.totalFreedBytes = saturating_add(result.totalFreedBytes, freed);
            if (auto warning = in_use_warning(item)) result.warnings.push_back(std::move(*warning));
        } else {
            ++result.failed;
        }
        result.outcomes.push_back(std::move(outcome));
    }
    // Counts items that got an outcome, not the size of the input.
    result.totalRequested = result.outcomes.size();
    return result;
}

}  // namespace kestrom
