#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrom::testing {

// The mount points at or below `root` in this process's mount table, read without the code
// under test so that clean-up never depends on it.
std::vector<std::string> mount_points_below(const std::filesystem::path& root);

// Unmounts everything mounted at or below `root`, deepest first: umount, then a lazy umount
// as the fallback. True when nothing is mounted there any more. A tree that still holds a
// mount must never be removed recursively: the removal would empty the mounted folder.
bool unmount_all_below(const std::filesystem::path& root);

// A real mount for one test, undone when it goes out of scope (before the temp tree that holds
// it is removed). Needs root; when it cannot be made, active() is false and skip_reason() says
// why, for GTEST_SKIP.
class TestMount {
  public:
    enum class Kind { bind, tmpfs };
    // Bind-mounts `source` on `target` (Kind::bind), or mounts an empty tmpfs on `target`
    // (Kind::tmpfs, `source` unused). The target folder is created when missing.
    TestMount(Kind kind, const std::filesystem::path& source, const std::filesystem::path& target);
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool active() const { return active_; }
    const std::string& skip_reason() const { return skip_reason_; }

  private:
    std::filesystem::path target_;
    bool active_ = false;
    std::string skip_reason_;
};

// A folder with known content in its own temp folder, outside every test home, to be mounted
// into one. It is removed afterwards only when nothing is mounted on or below it.
class OutsideFolder {
  public:
    OutsideFolder();
    ~OutsideFolder();
    OutsideFolder(const OutsideFolder&) = delete;
    OutsideFolder& operator=(const OutsideFolder&) = delete;

    // The folder to mount (its content: "keep.txt", "sub/deep.bin").
    const std::filesystem::path& path() const { return data_; }
    // The total length of its files.
    std::uint64_t bytes() const;
    // Success when every file it was made with is still there, unchanged.
    ::testing::AssertionResult intact() const;

  private:
    std::filesystem::path root_, data_;
    std::map<std::string, std::string> files_;
};

}  // namespace kestrom::testing
