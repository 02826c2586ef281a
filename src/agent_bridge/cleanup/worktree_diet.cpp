#include "agent_bridge/cleanup/worktree_diet.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "agent_bridge/cleanup/mount_guard.hpp"
#include "fs/fd_remover.hpp"
#include "fs/mounts.hpp"
#include "fs/tree_walk.hpp"
#include "fs/unique_fd.hpp"
#include "scanner/scan_primitives.hpp"

namespace kestrom {

namespace {

// Folders are searched at depths 0 to this one; artifact folders are found one level further.
constexpr unsigned DEEPEST_SEARCHED_DEPTH = 3;

// Below the worktree's root every folder is opened through its parent's descriptor, never
// through a link.
constexpr int CHILD_DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int ROOT_DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

constexpr const char* NOTHING_TOUCHED = "; nothing of it was touched";

// One artifact folder as discovery found it below the worktree's root.
struct Artifact {
    std::string path;                // the root's path text joined with `below`
    std::vector<std::string> below;  // the names leading from the root to it, its own last
    dev_t dev = 0;
    ino_t ino = 0;
    // The first folder between the root and the artifact that lies on another mount than the
    // root: a file system mounted there is not the worktree's to diet.
    std::optional<std::string> mountOnTheWay;
};

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Whether the folder open on `fd` has a ".git" entry of any type at its top: a checkout of its
// own (a deploy branch checked out as "dist", say) that only looks like build output.
bool holds_checkout(int fd) {
    struct stat st {};
    return ::fstatat(fd, ".git", &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The names of a folder's entries, "." and ".." left out, in listing order.
std::vector<std::string> entry_names(int fd) {
    std::vector<std::string> names;
    const int own = ::dup(fd);
    if (own < 0) return names;
    struct DirCloser {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
    if (!dir) {
        ::close(own);
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

struct Discovery {
    std::optional<MountIdentity> rootMount;
    std::vector<Artifact> found;
};

// Lists the folder open on `fd` (at `path`, reached by `below` from the root) for artifact
// folders, by descriptor only: no link is followed and ".git" is never entered.
void discover(int fd, const std::string& path, std::vector<std::string>& below, unsigned depth,
              const std::optional<std::string>& mountOnTheWay, Discovery& out) {
    for (const std::string& name : entry_names(fd)) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // Artifact names are ASCII, so a name holding invalid UTF-8 can never match one.
        if (name == ".git") continue;
        const bool artifact = is_heavy_artifact_name(name);
        if (!artifact && depth >= DEEPEST_SEARCHED_DEPTH) continue;
        Fd child(::openat(fd, name.c_str(), CHILD_DIR_FLAGS));
        if (!child.ok()) continue;
        const std::string childPath = join(path, name.c_str());
        below.push_back(name);
        if (artifact) {
            // A mount on the artifact itself or inside it is mount_refusal's to word.
            if (!holds_checkout(child.get()))
                out.found.push_back(
                    Artifact{childPath, below, st.st_dev, st.st_ino, mountOnTheWay});
        } else {
            std::optional<std::string> mount = mountOnTheWay;
            if (!mount && !on_mount(child.get(), out.rootMount)) mount = childPath;
            discover(child.get(), childPath, below, depth + 1, mount, out);
        }
        below.pop_back();
    }
}

Discovery discover_below(int rootFd, const std::string& rootPath, unsigned depth = 0) {
    Discovery out;
    out.rootMount = mount_identity(rootFd);
    std::vector<std::string> below;
    discover(rootFd, rootPath, below, depth, std::nullopt, out);
    return out;
}

std::string cause_text(int err) {
    return std::strerror(err);
}

std::string changed_text(const Artifact& artifact, const std::string& cause) {
    return "'" + artifact.path + "' is no longer the folder found inside the worktree (" + cause +
           ")" + NOTHING_TOUCHED;
}

// The parent folder of the artifact, opened again from the root one name at a time with no
// link followed and on the root's mount all the way; the artifact must still be a folder
// there with the identity discovery saw. The error is the refusal's text.
std::expected<Fd, std::string> reopen_parent(int rootFd, const Discovery& discovery,
                                             const Artifact& artifact, const FsCalls& calls) {
    Fd parent;
    int at = rootFd;
    for (size_t k = 0; k + 1 < artifact.below.size(); ++k) {
        Fd next(calls.open_at(at, artifact.below[k].c_str(), CHILD_DIR_FLAGS, 0));
        if (!next.ok()) return std::unexpected(changed_text(artifact, cause_text(errno)));
        if (!on_mount(next.get(), discovery.rootMount))
            return std::unexpected(changed_text(artifact,
                                                "another file system is mounted on "
                                                "the way to it"));
        parent = std::move(next);
        at = parent.get();
    }
    if (!parent.ok()) {
        parent = Fd(::dup(rootFd));
        if (!parent.ok()) return std::unexpected(changed_text(artifact, cause_text(errno)));
    }
    struct stat st {};
    if (calls.stat_at(parent.get(), artifact.below.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(changed_text(artifact, cause_text(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_dev != artifact.dev || st.st_ino != artifact.ino)
        return std::unexpected(changed_text(artifact, "another entry stands at its place"));
    return parent;
}

// The bytes of the regular files in the artifact, walked from the folder itself (its
// descriptor's entry in /proc), not from its path text.
std::uint64_t artifact_bytes(int parentFd, const Artifact& artifact) {
    Fd fd(::openat(parentFd, artifact.below.back().c_str(), CHILD_DIR_FLAGS));
    if (!fd.ok()) return 0;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_dev != artifact.dev || st.st_ino != artifact.ino)
        return 0;
    return walk_tree("/proc/self/fd/" + std::to_string(fd.get())).totalBytes;
}

// Removes one artifact; the error is the cause, without the item's prefix.
std::expected<std::uint64_t, std::string> remove_artifact(int rootFd, const Discovery& discovery,
                                                          const Artifact& artifact, DeleteMode mode,
                                                          const CleanupCalls& calls) {
    if (artifact.mountOnTheWay)
        return std::unexpected("A file system is mounted at '" + *artifact.mountOnTheWay +
                               "' on the way to '" + artifact.path + "': unmount it first" +
                               NOTHING_TOUCHED);
    if (auto refused = mount_refusal(artifact.path)) return std::unexpected(*refused);
    auto parent = reopen_parent(rootFd, discovery, artifact, calls.fs);
    if (!parent) return std::unexpected(parent.error());
    const std::uint64_t size = artifact_bytes(parent->get(), artifact);
    if (mode == DeleteMode::permanent) {
        if (auto removed =
                remove_tree_at(parent->get(), artifact.below.back(), artifact.path, calls.fs);
            !removed)
            return std::unexpected(removed.error());
        return size;
    }
    // The trash moves by path: the path text must lead to the very folder found, so that a
    // link swapped in above it at worst makes the move fail.
    struct stat st {};
    if (calls.fs.stat_at(AT_FDCWD, artifact.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(changed_text(artifact, cause_text(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_dev != artifact.dev || st.st_ino != artifact.ino)
        return std::unexpected(changed_text(artifact, "its path leads elsewhere"));
    if (auto moved = calls.trash(artifact.path); !moved) return std::unexpected(moved.error());
    return size;
}

}  // namespace

void collect_artifact_dirs(const std::string& folder, unsigned depth,
                           std::vector<std::string>& found) {
    Fd root(::open(folder.c_str(), ROOT_DIR_FLAGS));
    if (!root.ok()) return;
    Discovery discovery = discover_below(root.get(), folder, depth);
    for (Artifact& artifact : discovery.found) found.push_back(std::move(artifact.path));
}

ExecutionResult diet_items(const std::vector<ScanItem>& items, DeleteMode mode) {
    return diet_items(items, mode, system_cleanup_calls());
}

ExecutionResult diet_items(const std::vector<ScanItem>& items, DeleteMode mode,
                           const CleanupCalls& calls) {
    ExecutionResult result;
    for (const ScanItem& item : items) {
        if (item.isPinned || item.category != ItemCategory::worktree || !is_directory(item.path) ||
            is_protected_root(item.path))
            continue;
        // The root is opened once; every artifact is reached from this descriptor.
        Fd root(::open(item.path.c_str(), ROOT_DIR_FLAGS));
        if (!root.ok()) continue;
        const Discovery discovery = discover_below(root.get(), item.path);
        if (discovery.found.empty()) continue;

        const std::string failure = mode == DeleteMode::permanent
                                        ? "Failed to delete artifact: "
                                        : "Failed to move artifact to Trash: ";
        std::uint64_t freed = 0;
        std::optional<std::string> error;
        for (const Artifact& artifact : discovery.found) {
            auto removed = remove_artifact(root.get(), discovery, artifact, mode, calls);
            if (!removed) {
                error = failure + removed.error();
                continue;
            }
            freed = saturating_add(freed, *removed);
        }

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
    result.totalRequested = result.outcomes.size();
    return result;
}

}  // namespace kestrom
