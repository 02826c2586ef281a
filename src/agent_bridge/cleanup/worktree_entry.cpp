/*
 * Finds the ".git/worktrees/<name>" entry that registers a linked worktree and removes it or moves
 * it to the trash. At each step the code checks that no folder has been swapped for a link or
 * another folder since it was checked. own_worktree_entry starts from a worktree's ".git" file and
 * metadata_entry from an entry path. Both check the path's shape as text, open "<repo>/.git" and
 * ".git/worktrees" through open_repo_folders without following a link, and then build a
 * WorktreeEntry in open_entry. That entry holds the open worktrees descriptor and the entry's
 * device and inode, which remove and trash check again before touching anything.
 */
#include "agent_bridge/cleanup/worktree_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "fs/fd_remover.hpp"
#include "fs/unique_fd.hpp"
#include "scanner/worktree_links.hpp"

namespace kestrom {

namespace {

// O_NOFOLLOW makes the open fail on a symbolic link instead of entering its target, and
// O_DIRECTORY makes it fail on anything but a folder, so a successful open is a real folder.
constexpr int REAL_FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Drops trailing slashes but keeps a lone "/", so "/r/" becomes "/r" and "/" stays "/"; without
// this, last_component of "/r/" would be empty.
std::string trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Works on the text only: "/r/.git/worktrees/feat" gives "/r/.git/worktrees", "/x" gives "/", and
// a name with no slash gives ".".
std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "/r/.git/worktrees/feat" gives "feat"; a path ending in "/" gives "", which valid_entry_name
// then rejects.
std::string last_component(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Device plus inode name a folder whatever path was used to reach it, so two spellings of one
// folder compare equal.
bool same_identity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the folder `name` inside `dir_fd` without following a link. None when it does not
// exist; the cause when it is a link, not a folder or cannot be opened.
std::expected<std::optional<int>, std::string> open_real_folder(int dir_fd, const std::string& name,
                                                                const std::string& shown) {
    // The raw descriptor returned here belongs to the caller, who wraps it in Fd at once.
    const int fd = ::openat(dir_fd, name.c_str(), REAL_FOLDER_FLAGS);
    if (fd >= 0) return fd;
    // errno is saved before fstatat can overwrite it, so the final message names the cause of the
    // failed open.
    const int err = errno;
    if (err == ENOENT) return std::nullopt;
    struct stat st {};
    // Only tells a link or a non-folder apart for the message; when fstatat itself fails, the
    // plain open error is reported.
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return std::unexpected("'" + shown +
                                   "' is a symbolic link, not a folder of the repository; "
                                   "refusing to touch it");
        if (!S_ISDIR(st.st_mode))
            return std::unexpected("'" + shown + "' is not a folder; refusing to touch it");
    }
    return std::unexpected("cannot open '" + shown + "': " + std::strerror(err));
}

// "<repo>/.git" and "<repo>/.git/worktrees" opened as real folders. `worktrees` is -1 when
// that folder does not exist; `git` is -1 (and `worktrees` too) when ".git" does not.
struct RepoFolders {
    Fd git;
    Fd worktrees;
};

// When ".git" is absent, both descriptors stay unset; when only ".git/worktrees" is absent, just
// worktrees does. Callers read either case as nothing registered, not as an error, while a ".git"
// that is a link or a file fails here.
std::expected<RepoFolders, std::string> open_repo_folders(const std::string& repo) {
    // The repository folder itself is named by the scan; the links below it are not followed.
    Fd repo_fd(::open(repo.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (repo_fd.get() < 0)
        return std::unexpected("cannot open the repository '" + repo +
                               "': " + std::strerror(errno));
    RepoFolders out;
    auto git = open_real_folder(repo_fd.get(), ".git", repo + "/.git");
    if (!git) return std::unexpected(git.error());
    if (!*git) return out;
    out.git = Fd(**git);
    auto worktrees = open_real_folder(out.git.get(), "worktrees", repo + "/.git/worktrees");
    if (!worktrees) return std::unexpected(worktrees.error());
    if (*worktrees) out.worktrees = Fd(**worktrees);
    return out;
}

// Rejects "", "." and ".." and any name with a slash, so the name always resolves to a direct
// child of the worktrees folder.
bool valid_entry_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The entry `name` inside the opened worktrees folder, as a WorktreeEntry; none when gone.
std::expected<std::optional<WorktreeEntry>, std::string> open_entry(RepoFolders& folders,
                                                                    const std::string& repo,
                                                                    const std::string& name) {
    // This path is kept for messages and for trash; the open itself goes through the worktrees
    // descriptor.
    const std::string path = repo + "/.git/worktrees/" + name;
    auto entry = open_real_folder(folders.worktrees.get(), name, path);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return std::nullopt;
    Fd entry_fd(**entry);
    struct stat st {};
    if (::fstat(entry_fd.get(), &st) != 0)
        return std::unexpected("cannot read '" + path + "': " + std::strerror(errno));
    // The worktrees descriptor is released out of folders into the entry, whose destructor closes
    // it. The dev and ino recorded here belong to the folder just opened, and entry_fd itself
    // closes on return.
    return std::optional<WorktreeEntry>(std::in_place, folders.worktrees.release(), name, path,
                                        st.st_dev, st.st_ino);
}

}  // namespace

WorktreeEntry::WorktreeEntry(int worktrees_fd, std::string name, std::string path, dev_t dev,
                             ino_t ino)
    : worktrees_fd_(worktrees_fd),
      name_(std::move(name)),
      path_(std::move(path)),
      dev_(dev),
      ino_(ino) {}

// Only the object that still holds the descriptor closes it; a moved-from one holds -1.
WorktreeEntry::~WorktreeEntry() {
    if (worktrees_fd_ >= 0) ::close(worktrees_fd_);
}

// exchange leaves the source at -1, so the folder is closed exactly once.
WorktreeEntry::WorktreeEntry(WorktreeEntry&& other) noexcept
    : worktrees_fd_(std::exchange(other.worktrees_fd_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      dev_(other.dev_),
      ino_(other.ino_) {}

// Looks the name up again through the held descriptor without following a link. A folder renamed
// away, replaced, or turned into a link since open_entry fails the type or dev/ino match.
bool WorktreeEntry::still_in_place() const {
    struct stat st {};
    return ::fstatat(worktrees_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_;
}

// Refuses before deleting anything when the check fails; otherwise it hands remove_tree_at the
// held descriptor and the name.
std::expected<void, std::string> WorktreeEntry::remove(const FsCalls& calls) const {
    if (!still_in_place())
        return std::unexpected("'" + path_ +
                               "' changed since it was checked; nothing of it removed");
    return remove_tree_at(worktrees_fd_, name_, path_, calls);
}

std::expected<void, std::string> WorktreeEntry::trash(
    std::expected<void, std::string> (*to_trash)(const std::string& path)) const {
    // The trash goes by path: each folder on the way must still be the real one checked.
    const std::string worktrees = parent_of(path_);
    const std::string git = parent_of(worktrees);
    struct stat held {
    }, at_path{}, entry{}, git_st{};
    // lstat does not follow the last component, so ".git", ".git/worktrees" and the entry must
    // each be a real folder at that path. The worktrees folder must also be the one the descriptor
    // holds, and the entry must keep the recorded dev and ino. Any link or swap fails the whole
    // check, and nothing is moved.
    const bool in_place = ::fstat(worktrees_fd_, &held) == 0 &&
                          ::lstat(git.c_str(), &git_st) == 0 && S_ISDIR(git_st.st_mode) &&
                          ::lstat(worktrees.c_str(), &at_path) == 0 && S_ISDIR(at_path.st_mode) &&
                          same_identity(held, at_path) && ::lstat(path_.c_str(), &entry) == 0 &&
                          S_ISDIR(entry.st_mode) && entry.st_dev == dev_ && entry.st_ino == ino_;
    if (!in_place)
        return std::unexpected("'" + path_ + "' changed since it was checked; nothing of it moved");
    return to_trash(path_);
}

std::expected<std::optional<WorktreeEntry>, std::string> own_worktree_entry(
    const std::string& worktree, const std::string& repo_path) {
    // Trimming makes "/r/" and "/r" give the same paths in messages and comparisons.
    const std::string repo = trimmed(repo_path);
    const auto gitdir = linked_gitdir(worktree);
    if (!gitdir)
        return std::unexpected(
            "its .git is not a file naming a git entry; it is not a linked "
            "worktree of " +
            repo);
    // Example: a ".git" file naming "/r/.git/worktrees/feat/" gives named
    // "/r/.git/worktrees/feat", name "feat" and named_worktrees "/r/.git/worktrees". These text
    // checks only reject wrong shapes; whether the folder is this repository's is decided below by
    // identity.
    const std::string named = trimmed(gitdir->string());
    const std::string name = last_component(named);
    const std::string named_worktrees = parent_of(named);
    const std::string not_ours = "its .git file names '" + named + "', not an entry of '" + repo +
                                 "/.git/worktrees'; it is not a linked worktree of " + repo;
    if (!valid_entry_name(name) || last_component(named_worktrees) != "worktrees")
        return std::unexpected(not_ours);

    auto folders = open_repo_folders(repo);
    if (!folders) return std::unexpected(folders.error());
    if (folders->git.get() < 0) return std::unexpected(not_ours);
    struct stat held {
    }, at_named{};
    // With no ".git/worktrees", the ".git" named by the file must still be repo's ".git" by
    // identity, and then the entry is simply gone already. stat follows links, so a named path
    // that reaches the same folder through a link still matches.
    if (folders->worktrees.get() < 0) {
        // Git forgot every worktree already; the file must still name this repository's folder.
        if (::fstat(folders->git.get(), &held) != 0 ||
            ::stat(parent_of(named_worktrees).c_str(), &at_named) != 0 ||
            !same_identity(held, at_named))
            return std::unexpected(not_ours);
        return std::nullopt;
    }
    // The same identity test one level down: the worktrees folder the file names must be the one
    // held open, so an entry of another repository is refused even when its text looks alike.
    if (::fstat(folders->worktrees.get(), &held) != 0 ||
        ::stat(named_worktrees.c_str(), &at_named) != 0 || !same_identity(held, at_named))
        return std::unexpected(not_ours);

    // An error, or an entry that is gone already, is passed on as it is; the back-link check needs
    // an entry to exist.
    auto entry = open_entry(*folders, repo, name);
    if (!entry || !*entry) return entry;
    // Returning the error here drops entry, whose destructor closes the worktrees descriptor.
    if (!links_back_to_repository(worktree, repo))
        return std::unexpected("its git entry '" + (*entry)->path() +
                               "' names another folder; it is not this worktree's to remove");
    return entry;
}

std::expected<std::optional<WorktreeEntry>, std::string> metadata_entry(
    const std::string& path, const std::optional<std::string>& repo) {
    // Example: "/r/.git/worktrees/feat/" gives name "feat", worktrees "/r/.git/worktrees", git
    // "/r/.git" and own_repo "/r".
    const std::string entry_path = trimmed(path);
    const std::string name = last_component(entry_path);
    const std::string worktrees = parent_of(entry_path);
    const std::string git = parent_of(worktrees);
    const std::string own_repo = parent_of(git);
    if (!valid_entry_name(name) || last_component(worktrees) != "worktrees" ||
        last_component(git) != ".git")
        return std::unexpected("'" + path + "' is not an entry of a repository's .git/worktrees");
    // A given repo is compared with own_repo by device and inode, so "/r", "/r/" or a link to it
    // all match, while another repository fails before any folder is opened.
    if (repo) {
        struct stat named {
        }, own{};
        if (::stat(repo->c_str(), &named) != 0 || ::stat(own_repo.c_str(), &own) != 0 ||
            !same_identity(named, own))
            return std::unexpected("'" + path + "' is not an entry of the repository " + *repo);
    }
    auto folders = open_repo_folders(own_repo);
    if (!folders) return std::unexpected(folders.error());
    // Covers both a missing ".git" and a missing ".git/worktrees": nothing is registered, so the
    // entry counts as gone.
    if (folders->worktrees.get() < 0) return std::nullopt;
    return open_entry(*folders, own_repo, name);
}

}  // namespace kestrom
