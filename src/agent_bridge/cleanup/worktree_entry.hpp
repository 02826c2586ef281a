#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>

#include "fs/fs_calls.hpp"

namespace kestrom {

// One entry of a repository's ".git/worktrees" (git's registration of a linked worktree), held
// by a descriptor of that ".git/worktrees" folder so that it is removed where it was checked.
class WorktreeEntry {
  public:
    WorktreeEntry(int worktrees_fd, std::string name, std::string path, dev_t dev, ino_t ino);
    ~WorktreeEntry();
    WorktreeEntry(WorktreeEntry&& other) noexcept;
    WorktreeEntry& operator=(WorktreeEntry&&) = delete;
    WorktreeEntry(const WorktreeEntry&) = delete;
    WorktreeEntry& operator=(const WorktreeEntry&) = delete;

    // "<repo>/.git/worktrees/<name>", for messages and the trash (which goes by path).
    const std::string& path() const { return path_; }

    // Removes the entry and everything in it through the held descriptor, no link followed.
    // Fails when the name no longer is the folder that was checked. Touches the disk.
    [[nodiscard]] std::expected<void, std::string> remove(const FsCalls& calls) const;

    // Moves the entry to the trash by its path, after checking that the path still reaches,
    // through real folders, the very entry that was checked. Touches the disk.
    [[nodiscard]] std::expected<void, std::string> trash(
        std::expected<void, std::string> (*to_trash)(const std::string& path)) const;

  private:
    bool still_in_place() const;

    int worktrees_fd_;
    std::string name_;
    std::string path_;
    dev_t dev_;
    ino_t ino_;
};

// The entry of the linked worktree at `worktree` in `repo`'s ".git/worktrees": the one its
// ".git" file names, which must name the worktree again (both compared by identity). None when
// that entry is gone already. Fails with the cause, before anything is touched, when the
// worktree's ".git" is not a "gitdir:" file naming an entry directly in that folder, when
// "<repo>/.git", "<repo>/.git/worktrees" or the entry is a symbolic link or not a folder, or
// when the entry names another folder. Reads the disk only.
[[nodiscard]] std::expected<std::optional<WorktreeEntry>, std::string> own_worktree_entry(
    const std::string& worktree, const std::string& repo);

// The entry at `path`, which must be "<repo>/.git/worktrees/<name>" with that ".git", that
// ".git/worktrees" and the entry itself real folders (not links); `repo`, when given, must be
// the repository it lies in (by identity). None when the entry is gone. Fails with the cause
// otherwise. Reads the disk only.
[[nodiscard]] std::expected<std::optional<WorktreeEntry>, std::string> metadata_entry(
    const std::string& path, const std::optional<std::string>& repo);

}  // namespace kestrom
