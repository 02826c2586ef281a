#include "fs/fd_remover.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "fs/mounts.hpp"

namespace kestrom {

namespace {

// Folders deeper than this are walked with their ancestors' descriptors closed; an ancestor
// is reopened through ".." when the walk climbs back to it.
constexpr size_t MAX_OPEN_LEVELS = 32;

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string error_text(int err) {
    char buf[256];
    // The GNU strerror_r may return a static string instead of filling buf.
    return ::strerror_r(err, buf, sizeof buf);
}

std::unexpected<std::string> failure(const char* what, const std::string& where, int err) {
    return std::unexpected(std::string(what) + " '" + where + "': " + error_text(err));
}

std::unexpected<std::string> crossing_refusal(const std::string& where) {
    return std::unexpected("refusing to cross into another mount at '" + where +
                           "': another file system is mounted there");
}

// Closes the descriptor of a step that failed and returns false, errno kept for the caller.
bool fail_closing(int fd) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
}

struct Level {
    std::string name;  // its name inside the level above
    dev_t dev = 0;
    ino_t ino = 0;
    DIR* dir = nullptr;  // null while closed to spare descriptors
    bool removed_something = false;
};

class TreeRemover {
  public:
    TreeRemover(const FsCalls& calls, std::string root) : calls_(calls), root_(std::move(root)) {}
    ~TreeRemover() {
        for (Level& level : levels_)
            if (level.dir != nullptr) ::closedir(level.dir);
    }
    TreeRemover(const TreeRemover&) = delete;
    TreeRemover& operator=(const TreeRemover&) = delete;

    std::expected<void, std::string> remove(int parent_fd, const std::string& name);

  private:
    // The path of an entry named `leaf` inside the deepest open level, for messages.
    std::string where(const std::string& leaf) const {
        std::string out = root_;
        for (size_t i = 1; i < levels_.size(); ++i) out += "/" + levels_[i].name;
        if (!leaf.empty()) out += "/" + leaf;
        return out;
    }

    // Opens the folder `name` inside parent_fd as a new deepest level. errno is kept on failure;
    // a folder on another mount than the tree's (or, for the top, than its parent's) is not
    // pushed and sets crossed_mount_.
    bool push(int parent_fd, const std::string& name);
    void spare_descriptors();
    std::expected<void, std::string> empty_levels();

    const FsCalls& calls_;
    std::string root_;
    std::vector<Level> levels_;
    // The mount the whole tree lies on; nothing on another one is entered or removed.
    std::optional<MountIdentity> mount_;
    bool crossed_mount_ = false;
};

bool TreeRemover::push(int parent_fd, const std::string& name) {
    int fd = calls_.open_at(parent_fd, name.c_str(), DIR_FLAGS, 0);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail_closing(fd);
    // The descriptor's own mount identity: a bind mount of the same file system keeps st_dev,
    // only its mount id differs.
    const std::optional<MountIdentity> identity = mount_identity(fd);
    if (!identity) return fail_closing(fd);
    const std::optional<MountIdentity> expected =
        levels_.empty() ? mount_identity(parent_fd) : mount_;
    if (expected && !same_mount(*identity, *expected)) {
        ::close(fd);
        crossed_mount_ = true;
        errno = EXDEV;
        return false;
    }
    if (levels_.empty()) mount_ = identity;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) return fail_closing(fd);
    levels_.push_back(Level{name, st.st_dev, st.st_ino, dir, false});
    spare_descriptors();
    return true;
}

void TreeRemover::spare_descriptors() {
    size_t open = 0;
    for (const Level& level : levels_)
        if (level.dir != nullptr) ++open;
    for (Level& level : levels_) {
        if (open <= MAX_OPEN_LEVELS) break;
        if (level.dir != nullptr) {
            ::closedir(level.dir);
            level.dir = nullptr;
            --open;
        }
    }
}

std::expected<void, std::string> TreeRemover::empty_levels() {
    while (!levels_.empty()) {
        Level& top = levels_.back();
        int top_fd = ::dirfd(top.dir);
        errno = 0;
        const dirent* entry = ::readdir(top.dir);
        if (entry == nullptr) {
            if (errno != 0) return failure("cannot read folder", where(""), errno);
            if (top.removed_something) {
                // Some file systems skip entries when a folder changes while it is read;
                // one more pass over the (now short) listing makes sure it is empty.
                top.removed_something = false;
                ::rewinddir(top.dir);
                continue;
            }
            if (levels_.size() == 1) return {};  // the caller removes the top folder itself
            Level done = std::move(levels_.back());
            levels_.pop_back();
            Level& parent = levels_.back();
            if (parent.dir == nullptr) {
                int fd = calls_.open_at(::dirfd(done.dir), "..", DIR_FLAGS, 0);
                struct stat st {};
                if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != parent.dev ||
                    st.st_ino != parent.ino) {
                    int err = fd < 0 ? errno : ESTALE;
                    if (fd >= 0) ::close(fd);
                    ::closedir(done.dir);
                    return failure("folder moved during removal", where(""), err);
                }
                parent.dir = ::fdopendir(fd);
                if (parent.dir == nullptr) {
                    int err = errno;
                    ::close(fd);
                    ::closedir(done.dir);
                    return failure("cannot read folder", where(""), err);
                }
            }
            ::closedir(done.dir);
            if (calls_.unlink_at(::dirfd(parent.dir), done.name.c_str(), AT_REMOVEDIR) != 0 &&
                errno != ENOENT)
                return failure("cannot remove", where(done.name), errno);
            parent.removed_something = true;
            continue;
        }

        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (calls_.stat_at(top_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return failure("cannot read", where(name), errno);
        }
        if (S_ISDIR(st.st_mode)) {
            if (!push(top_fd, name)) {
                if (crossed_mount_) return crossing_refusal(where(name));
                if (errno == ENOENT) continue;
                return failure("cannot open folder", where(name), errno);
            }
            continue;
        }
        if (calls_.unlink_at(top_fd, name.c_str(), 0) != 0 && errno != ENOENT)
            return failure("cannot remove", where(name), errno);
        top.removed_something = true;
    }
    return {};
}

std::expected<void, std::string> TreeRemover::remove(int parent_fd, const std::string& name) {
    struct stat st {};
    if (calls_.stat_at(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return failure("cannot read", root_, errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        if (calls_.unlink_at(parent_fd, name.c_str(), 0) != 0 && errno != ENOENT)
            return failure("cannot remove", root_, errno);
        return {};
    }
    if (!push(parent_fd, name)) {
        if (crossed_mount_) return crossing_refusal(root_);
        if (errno == ENOENT) return {};
        return failure("cannot open folder", root_, errno);
    }
    if (auto emptied = empty_levels(); !emptied) return emptied;
    ::closedir(levels_.back().dir);
    levels_.clear();
    if (calls_.unlink_at(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return failure("cannot remove", root_, errno);
    return {};
}

}  // namespace

std::expected<void, std::string> remove_tree(const std::string& path, const FsCalls& calls) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    // "." and ".." name a folder by way of another one; removing through them would empty
    // a folder that the path does not name.
    if (name.empty() || name == "." || name == "..")
        return failure("refusing to remove", path, EINVAL);

    int parent_fd = AT_FDCWD;
    if (slash != std::string::npos) {
        const std::string parent = slash == 0 ? "/" : trimmed.substr(0, slash);
        parent_fd = calls.open_at(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (parent_fd < 0) {
            if (errno == ENOENT) return {};
            return failure("cannot open folder", parent, errno);
        }
    }
    auto removed = TreeRemover(calls, trimmed).remove(parent_fd, name);
    if (parent_fd != AT_FDCWD) ::close(parent_fd);
    return removed;
}

std::expected<void, std::string> remove_tree_at(int parent_fd, const std::string& name,
                                                const std::string& shown, const FsCalls& calls) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return failure("refusing to remove", shown, EINVAL);
    return TreeRemover(calls, shown).remove(parent_fd, name);
}

}  // namespace kestrom
