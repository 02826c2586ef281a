// Times the size walk against `du -sb` over the same synthetic tree of 200,000 files.
// Warm cache: one untimed run of each first, then the median of several timed runs.
// Usage: walk_bench [repetitions]

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/tree_walk.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The tree is TOP_FOLDERS package folders, each holding SUB_FOLDERS leaf folders of
// FILES_PER_FOLDER files.
constexpr int TOP_FOLDERS = 40;
constexpr int SUB_FOLDERS = 25;
constexpr int FILES_PER_FOLDER = 200;  // 40 * 25 * 200 = 200,000 files

// Files get lengths by ftruncate, so building the tree writes almost nothing.
bool build_tree(const fs::path& root) {
    // Leaves are spread over these five names by s % 5, so each name gets five leaves per package;
    // for example, s = 6 lands in src/m6.
    const char* heavy[] = {"node_modules", "src", "dist", "lib", "target"};
    unsigned length = 1;
    for (int t = 0; t < TOP_FOLDERS; ++t) {
        const fs::path top = root / ("pkg" + std::to_string(t));
        for (int s = 0; s < SUB_FOLDERS; ++s) {
            const fs::path dir = top / heavy[s % 5] / ("m" + std::to_string(s));
            std::error_code ec;
            fs::create_directories(dir, ec);
            if (ec) return false;
            // Opening the leaf once lets every file be created with openat relative to it instead
            // of by its full path.
            int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dfd < 0) return false;
            for (int f = 0; f < FILES_PER_FOLDER; ++f) {
                const std::string name = "file" + std::to_string(f) + ".js";
                int fd = ::openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd < 0) {
                    ::close(dfd);
                    return false;
                }
                // A linear congruential step in unsigned arithmetic gives the same lengths on
                // every run. Starting from 1, the first step gives 1103527590, and % 20000 makes
                // that file 7590 bytes. Every file is 0 to 19,999 bytes long.
                length = length * 1103515245u + 12345u;
                // A failed ftruncate is only reported; the file stays and the build carries on.
                if (::ftruncate(fd, length % 20000) != 0) std::perror("ftruncate");
                ::close(fd);
            }
            ::close(dfd);
        }
    }
    return true;
}

// Milliseconds from just before the spawn until the child is reaped, or -1 when du cannot start or
// does not exit with status 0.
double run_du(const fs::path& root) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // du's stdin and stdout go to /dev/null so its output stays out of the benchmark's; stderr
    // still reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string a0 = "du", a1 = "-sb", a2 = root.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid;
    // posix_spawnp looks du up on PATH, and the child gets this process's environ.
    int rc = posix_spawnp(&pid, "du", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    const auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Times one walk_tree call in milliseconds and hands its result out through sizes, so main prints
// the totals of the last run.
double run_walk(const fs::path& root, kestrom::TreeSizes& sizes) {
    const auto start = Clock::now();
    sizes = kestrom::walk_tree(root);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value so sorting leaves the caller's data alone; an even count averages the
// two middle values, e.g. {3,1,4,2} sorts to {1,2,3,4} and gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to 5 repetitions; a zero, negative or non-numeric argument (atoi gives 0) becomes
    // 1.
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // mkdtemp rewrites the trailing X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/walkbenchXXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = tmpl;
    std::printf("building %d files in %s ...\n", TOP_FOLDERS * SUB_FOLDERS * FILES_PER_FOLDER,
                root.c_str());
    // Flushed so the message shows before the long build starts.
    std::fflush(stdout);
    int status = 0;
    if (!build_tree(root)) {
        std::fprintf(stderr, "could not build the tree\n");
        status = 1;
    } else {
        kestrom::TreeSizes sizes;
        // One untimed run of each tool warms the cache; the du run also checks that du can run at
        // all before any timing.
        run_walk(root, sizes);  // warm the caches
        if (run_du(root) < 0) {
            std::fprintf(stderr, "du -sb failed to run\n");
            status = 1;
        } else {
            std::vector<double> ours, du;
            for (int i = 0; i < reps; ++i) {
                ours.push_back(run_walk(root, sizes));
                du.push_back(run_du(root));
            }
            const double o = median(ours), d = median(du);
            std::printf("total %llu bytes, heavy %llu bytes\n",
                        static_cast<unsigned long long>(sizes.totalBytes),
                        static_cast<unsigned long long>(sizes.heavyBytes));
            std::printf("walk_tree %.1f ms, du -sb %.1f ms (median of %d)\n", o, d, reps);
            // A ratio below 1 means walk_tree was faster; the d > 0 test avoids a division by
            // zero.
            std::printf("ratio walk_tree / du = %.3f\n", d > 0 ? o / d : 0.0);
        }
    }
    std::error_code ec;
    // The tree is removed whatever the outcome; errors go to ec and are ignored.
    fs::remove_all(root, ec);
    return status;
}
