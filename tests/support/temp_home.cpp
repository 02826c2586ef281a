/*
 * Builds a throw-away test home under /tmp. For the object's lifetime it points HOME, the XDG
 * folders, PATH and git's configuration into that home, and the destructor restores the saved
 * environment before unmounting and deleting the tree. Helpers write files and fake executables
 * into it. run_program spawns a child with the current environ, so the child sees the redirected
 * variables; it feeds stdin from a writer thread, drains stderr on a second thread and stdout on
 * the caller's, then waits for the exit status.
 */
#include "support/temp_home.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_mount.hpp"

extern char** environ;

namespace kestrom::testing {

namespace fs = std::filesystem;

namespace {

// These are the variables the constructor overwrites, and the destructor restores only these, so a
// variable set below but left out of this list would leak into later tests.
const char* ENV_NAMES[] = {"HOME",
                           "XDG_CONFIG_HOME",
                           "XDG_DATA_HOME",
                           "XDG_CACHE_HOME",
                           "XDG_STATE_HOME",
                           "XDG_RUNTIME_DIR",
                           "PATH",
                           "GIT_CONFIG_GLOBAL",
                           "GIT_CONFIG_NOSYSTEM",
                           "GIT_AUTHOR_NAME",
                           "GIT_AUTHOR_EMAIL",
                           "GIT_COMMITTER_NAME",
                           "GIT_COMMITTER_EMAIL"};

}  // namespace

TempHome::TempHome() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array, not
    // a string literal.
    char tmpl[] = "/tmp/kestromtestXXXXXX";
    char* made = ::mkdtemp(tmpl);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = made;
    home_ = root_ / "home";
    bin_ = root_ / "bin";
    fs::create_directories(home_);
    fs::create_directories(bin_);
    // The XDG base directory specification requires the runtime folder to be private to its user,
    // hence mode 0700.
    fs::create_directories(root_ / "run");
    ::chmod((root_ / "run").c_str(), 0700);

    // Saved before any setenv; nullopt records an unset variable, so the destructor unsets it
    // again rather than leaving it set to an empty or test value.
    for (const char* name : ENV_NAMES) {
        const char* v = std::getenv(name);
        saved_env_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    // Falls back to /usr/bin:/bin when PATH is unset, so the private bin is prepended to something
    // searchable: PATH=/usr/bin becomes <root>/bin:/usr/bin.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home_ / ".local/state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("PATH", (bin_.string() + ":" + old_path).c_str(), 1);
    // git must not read the machine's own configuration, and commits need an identity.
    ::setenv("GIT_CONFIG_GLOBAL", (root_ / "gitconfig").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_AUTHOR_NAME", "Test", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "test@example.invalid", 1);
    ::setenv("GIT_COMMITTER_NAME", "Test", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "test@example.invalid", 1);
    // New repositories start on branch main, and the file protocol is allowed without restriction,
    // so clones from local paths are not refused.
    std::ofstream(root_ / "gitconfig") << "[init]\n\tdefaultBranch = main\n"
                                          "[protocol \"file\"]\n\tallow = always\n";
}

// The environment is restored first, so it is put back even when the tree is kept below.
TempHome::~TempHome() {
    for (auto& [name, value] : saved_env_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // A mount left inside (a test that failed half-way, a folder trashed with its mount) would
    // be emptied by the recursive removal below: undo every one first, or keep the tree.
    if (!unmount_all_below(root_)) {
        std::fprintf(stderr, "leaving %s in place: something is still mounted inside it\n",
                     root_.c_str());
        // Removing the tree now would delete the content of whatever is still mounted inside it.
        return;
    }
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable before removal.
    for (auto it = fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped because chmod follows them and could change a folder outside the
        // tree. Mode 0700 lets remove_all list and delete each folder's entries. The loop stops at
        // the first error.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    // Uses the error_code overload, so a failed removal is ignored instead of throwing from a
    // destructor.
    fs::remove_all(root_, ec);
}

// rel is joined to HOME. An absolute rel replaces HOME entirely, per path's operator/. An existing
// file is truncated and overwritten.
fs::path TempHome::write(const std::string& rel, const std::string& content) {
    fs::path p = home_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

fs::path TempHome::mkdir(const std::string& rel) {
    fs::path p = home_ / rel;
    fs::create_directories(p);
    return p;
}

// Because bin_ comes first on PATH, this script shadows any program of the same name elsewhere; an
// existing script of that name is overwritten.
fs::path TempHome::fake_program(const std::string& name, const std::string& script) {
    fs::path p = bin_ / name;
    std::ofstream(p) << script;
    ::chmod(p.c_str(), 0755);
    return p;
}

void set_mtime(const fs::path& p, int64_t secs) {
    // Flags 0 makes utimensat follow a symlink. Access and modification times both become secs
    // with zero nanoseconds.
    const timespec times[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    // When the file cannot be opened no characters are copied, so the result is empty.
    s << in.rdbuf();
    return s.str();
}

namespace {

// Reads until end of file or a non-EINTR error, then closes fd in every case.
void drain(int fd, std::string* into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into->append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const std::string& input) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 actions give the child
    // plain stdin, stdout and stderr. Without it the child would hold its own stdin write end and
    // never see end of input.
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches the parent's PATH, which already starts with the private bin folder.
    int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
    // The parent closes the child's ends next. While it held a write end itself, drain would never
    // reach end of file.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    RunResult r;
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // 127 follows the shell's convention for a command that could not be run.
        r.status = 127;
        return r;
    }
    // Writing on its own thread while both outputs are read avoids a deadlock when the child fills
    // a pipe before consuming all its input. input is captured by reference and outlives the
    // thread through join.
    std::thread writer([fd = in_pipe[1], &input] {
        size_t off = 0;
        while (off < input.size()) {
            ssize_t n = ::write(fd, input.data() + off, input.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    std::thread err_reader(drain, err_pipe[0], &r.err);
    // stdout and stderr are drained concurrently, so a child blocked writing to one pipe cannot
    // stall reading of the other.
    drain(out_pipe[0], &r.out);
    err_reader.join();
    writer.join();
    int st = 0;
    // Retries only on EINTR.
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // Exit code 3 gives 3; death by signal 9 gives 128 + 9 = 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

RunResult run_kestrom(const std::vector<std::string>& args, const std::string& input) {
    // KESTROM_BINARY is argv[0]; posix_spawnp searches PATH only when that name holds no slash.
    std::vector<std::string> argv{KESTROM_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, input);
}

std::string git(const fs::path& dir, const std::vector<std::string>& args) {
    // -C makes git run as if started in dir.
    std::vector<std::string> argv{"git", "-C", dir.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run_program(argv);
    // EXPECT rather than ASSERT: the test goes on and still receives git's stdout.
    EXPECT_EQ(r.status, 0) << "git failed: " << r.err;
    return r.out;
}

}  // namespace kestrom::testing
