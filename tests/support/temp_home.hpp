#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrom::testing {

// A throw-away home for one test: HOME and every XDG_* folder point inside it and a
// private bin folder stands first on PATH, so fake programs (gh, notify-send) win.
// The folder name holds no '-' or '.'; afterwards every mount inside is undone and the
// whole tree is removed (it is kept when a mount cannot be undone).
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& bin() const { return bin_; }
    std::filesystem::path path(const std::string& rel) const { return home_ / rel; }

    // Creates the file (and its parents) under HOME with the given content.
    std::filesystem::path write(const std::string& rel, const std::string& content = "");
    // Creates a folder (and its parents) under HOME.
    std::filesystem::path mkdir(const std::string& rel);
    // Installs an executable shell script named `name` in the private bin folder.
    std::filesystem::path fake_program(const std::string& name, const std::string& script);

  private:
    std::filesystem::path root_, home_, bin_;
    std::map<std::string, std::optional<std::string>> saved_env_;
};

// Sets the access and modification times of `p` (links followed) to `secs`; fails the test
// when that is not possible.
void set_mtime(const std::filesystem::path& p, int64_t secs);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program (argv[0] looked up on PATH) with the given standard input and waits for it.
RunResult run_program(const std::vector<std::string>& argv, const std::string& input = "");

// Runs build/kestrom with the given arguments.
RunResult run_kestrom(const std::vector<std::string>& args, const std::string& input = "");

// Runs a command in a checkout: git -C dir args...; fails the test on a non-zero status.
std::string git(const std::filesystem::path& dir, const std::vector<std::string>& args);

}  // namespace kestrom::testing
