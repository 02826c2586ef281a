#include "agent_bridge/submodule_guard.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>

#include "github/probe_runner.hpp"
#include "scanner/worktree_links.hpp"

namespace kestrom {

namespace {

// Whether an entry exists, or its presence cannot be read.
bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace

bool holds_submodules(const std::string& worktree) {
    if (const auto gitdir = linked_gitdir(worktree);
        gitdir && present(gitdir->string() + "/modules"))
        return true;
    if (!present(worktree + "/.gitmodules")) return false;
    const ProgramRun run = run_git(worktree, {"submodule", "status"});
    if (!run.succeeded()) return true;
    // One line per submodule; a "-" in front marks one that is not initialized.
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.front() != '-') return true;
    return false;
}

}  // namespace kestrom
