#include "fs/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/scan_counters.hpp"
#include "fs/mounts.hpp"

namespace kestrom {

namespace {

// Descriptors one walk keeps open at most. Deeper folders close the shallowest ones and reopen
// them by name when the walk comes back up, so a tree of any depth costs this many at most.
constexpr size_t MAX_OPEN_DIRS = 32;
constexpr size_t DENTS_BUFFER_SIZE = 64 * 1024;

// Below the start every folder is opened without following a link.
constexpr int CHILD_DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int ROOT_DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

int system_open_at(int dirfd, const char* name, int flags) {
    return ::openat(dirfd, name, flags);
}

int system_stat_at(int dirfd, const char* name, struct stat* st, int flags) {
    return ::fstatat(dirfd, name, st, flags);
}

constexpr WalkSyscalls SYSTEM_CALLS{system_open_at, system_stat_at};

void add_saturating(uint64_t& sum, uint64_t value) {
    if (__builtin_add_overflow(sum, value, &sum)) sum = UINT64_MAX;
}

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// One folder on the walk's path from the start. Its subfolder names wait in the walker's
// name arena between `next` and `end`, each followed by a NUL.
struct Frame {
    int fd = -1;          // -1 while closed to save descriptors
    size_t nameAt = 0;    // this folder's own name in the arena (unused for the start)
    size_t regionAt = 0;  // where this folder's subfolder names begin
    size_t next = 0;      // the next subfolder name to visit
    size_t end = 0;       // end of this folder's subfolder names
    bool heavy = false;   // this folder or one above it is a heavy artifact
    // This folder or one above it bears an artifact's name but holds ".git" at its top: a
    // checkout of its own, none of it build output.
    bool checkout = false;
};

class Walker {
  public:
    Walker(const char* root, const WalkSyscalls& calls)
        : root_(root), calls_(calls), buffer_(new char[DENTS_BUFFER_SIZE]) {}

    ~Walker() {
        for (auto& f : frames_) close_frame(f);
    }

    TreeSizes run() {
        int fd = calls_.open_at(AT_FDCWD, root_, ROOT_DIR_FLAGS);
        if (fd < 0) return sizes_;
        root_mount_ = mount_identity(fd);
        frames_.push_back(Frame{fd, 0, 0, 0, 0, false, false});
        ++open_;
        read_folder(0);

        while (!frames_.empty()) {
            const size_t top = frames_.size() - 1;
            Frame& f = frames_[top];
            if (f.next >= f.end) {
                close_frame(f);
                names_.resize(f.regionAt);
                frames_.pop_back();
                continue;
            }
            const size_t name_at = f.next;
            const char* name = names_.data() + name_at;
            f.next = name_at + std::strlen(name) + 1;
            const bool named = is_heavy_artifact_name(name);
            const bool heavyAbove = f.heavy;
            bool checkout = f.checkout;

            if (f.fd < 0 && !reopen(top)) {
                frames_[top].next = frames_[top].end;  // its remaining subfolders are unreachable
                continue;
            }
            int child = open_dir(frames_[top].fd, names_.data() + name_at, CHILD_DIR_FLAGS, top);
            if (child < 0) continue;
            if (!on_root_mount(child)) {
                ::close(child);
                continue;
            }
            if (named && !heavyAbove && !checkout && holds_git_entry(child)) checkout = true;
            const bool heavy = !checkout && (heavyAbove || named);
            frames_.push_back(Frame{child, name_at, 0, 0, 0, heavy, checkout});
            ++open_;
            if (open_ > MAX_OPEN_DIRS) shed_one(top + 1);
            read_folder(top + 1);
        }
        return sizes_;
    }

  private:
    // Lists one folder: counts its regular files and queues its subfolders.
    void read_folder(size_t index) {
        Frame& f = frames_[index];
        f.regionAt = f.next = names_.size();
        const int fd = f.fd;
        const bool heavy = f.heavy;
        const bool checkout = f.checkout;
        for (;;) {
            ssize_t got = ::getdents64(fd, buffer_.get(), DENTS_BUFFER_SIZE);
            if (got <= 0) break;  // the end, or a read error: keep what was listed
            for (ssize_t at = 0; at < got;) {
                auto* entry = reinterpret_cast<struct dirent64*>(buffer_.get() + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (is_dot_or_dotdot(name)) continue;
                const unsigned char type = entry->d_type;
                if (type == DT_DIR) {
                    queue_name(name);
                    continue;
                }
                if (type != DT_REG && type != DT_UNKNOWN) continue;  // links, devices, pipes
                struct stat st;
                if (calls_.stat_at(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (S_ISREG(st.st_mode)) {
                    const uint64_t length = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
                    add_saturating(sizes_.totalBytes, length);
                    if (!checkout && (heavy || is_heavy_artifact_name(name)))
                        add_saturating(sizes_.heavyBytes, length);
                } else if (S_ISDIR(st.st_mode)) {
                    queue_name(name);
                }
            }
        }
        Frame& done = frames_[index];
        done.end = names_.size();
        // A folder without subfolders needs its descriptor no more.
        if (done.next == done.end) close_frame(done);
    }

    // Whether the folder open on `fd` lies on the start's mount, as `du -x` keeps to it: a
    // mount below the start, a bind mount of the same file system included, adds nothing.
    // One statx per folder. A folder whose identity cannot be read is left out too.
    bool on_root_mount(int fd) const { return on_mount(fd, root_mount_); }

    // Whether the folder open on `fd` has a ".git" entry of any type at its top.
    bool holds_git_entry(int fd) const {
        struct stat st;
        return calls_.stat_at(fd, ".git", &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    void queue_name(const char* name) { names_.append(name, std::strlen(name) + 1); }

    void close_frame(Frame& f) {
        if (f.fd >= 0) {
            ::close(f.fd);
            f.fd = -1;
            --open_;
        }
    }

    // Closes the shallowest open folder other than `keep`. False when there is none.
    bool shed_one(size_t keep) {
        for (size_t i = 0; i < frames_.size(); ++i) {
            if (i != keep && frames_[i].fd >= 0) {
                close_frame(frames_[i]);
                return true;
            }
        }
        return false;
    }

    // openat that, when the process runs out of descriptors, gives back one of its own
    // (never frame `keep`, which owns dirfd) and tries again instead of skipping the folder.
    int open_dir(int dirfd, const char* name, int flags, size_t keep) {
        for (;;) {
            int fd = calls_.open_at(dirfd, name, flags);
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !shed_one(keep)) return fd;
        }
    }

    // Opens frame `index` again, by name from the nearest open folder above it (or the start).
    bool reopen(size_t index) {
        size_t above = index;
        while (above > 0 && frames_[above - 1].fd < 0) --above;
        // frames_[above - 1] is open, or above == 0 and the walk starts again from the root.
        int base;
        bool owned;
        size_t k;
        if (above == 0) {
            base = open_dir(AT_FDCWD, root_, ROOT_DIR_FLAGS, SIZE_MAX);
            if (base < 0) return false;
            owned = true;
            k = 1;
        } else {
            base = frames_[above - 1].fd;
            owned = false;
            k = above;
        }
        for (; k <= index; ++k) {
            int next = open_dir(base, names_.data() + frames_[k].nameAt, CHILD_DIR_FLAGS,
                                owned ? SIZE_MAX : above - 1);
            if (owned) ::close(base);
            if (next < 0) return false;
            base = next;
            owned = true;
        }
        frames_[index].fd = base;
        ++open_;
        if (open_ > MAX_OPEN_DIRS) shed_one(index);
        return true;
    }

    const char* root_;
    const WalkSyscalls& calls_;
    std::unique_ptr<char[]> buffer_;
    std::vector<Frame> frames_;
    std::string names_;
    size_t open_ = 0;
    std::optional<MountIdentity> root_mount_;
    TreeSizes sizes_;
};

}  // namespace

bool is_heavy_artifact_name(std::string_view name) {
    // Every name is 4 to 17 bytes long; most entries fail this test at once.
    if (name.size() < 4 || name.size() > 17) return false;
    for (std::string_view heavy : HEAVY_ARTIFACT_NAMES) {
        if (heavy.size() == name.size() && heavy == name) return true;
    }
    return false;
}

const WalkSyscalls& system_walk_syscalls() {
    return SYSTEM_CALLS;
}

uint64_t modified_secs(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    // tv_sec truncates towards the epoch already: 5.9 s after it reads 5.
    return st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
}

TreeSizes walk_tree(const std::filesystem::path& root) {
    return walk_tree(root, SYSTEM_CALLS);
}

TreeSizes walk_tree(const std::filesystem::path& root, const WalkSyscalls& calls) {
    return Walker(root.c_str(), calls).run();
}

TreeSizes measure_worktree(const std::filesystem::path& path) {
    const auto start = std::chrono::steady_clock::now();
    TreeSizes sizes = walk_tree(path);
    add_worktree_size_call(elapsed_ns_since(start));
    return sizes;
}

bool raise_open_file_limit() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur == limit.rlim_max) return true;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return true;
    // An unlimited hard limit cannot be the soft one; the kernel's own ceiling can.
    if (limit.rlim_max != RLIM_INFINITY) return false;
    FILE* file = std::fopen("/proc/sys/fs/nr_open", "re");
    if (file == nullptr) return false;
    unsigned long long ceiling = 0;
    const bool read = std::fscanf(file, "%llu", &ceiling) == 1;
    std::fclose(file);
    if (!read || ceiling == 0) return false;
    limit.rlim_cur = static_cast<rlim_t>(ceiling);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace kestrom
