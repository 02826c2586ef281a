/*
 * Finds git repositories at most two levels below each root and merges the results of all roots
 * into one RepoSet. It also resolves which repository owns a linked checkout by reading its ".git"
 * file. Repository tests are a single metadata lookup on "<folder>/.git". Unreadable folders and
 * files are treated as absent rather than reported as errors.
 */
#include "scanner/repo_discovery.hpp"

#include <chrono>
#include <string_view>

#include "base/utf8.hpp"
#include "scanner/agent_scan_result.hpp"
#include "scanner/scan_fs.hpp"
#include "scanner/work_pool.hpp"

namespace kestrom {
namespace {

bool is_skipped_name(std::string_view name) {
    for (const char* skipped : SKIPPED_WORKSPACE_NAMES) {
        if (name == skipped) return true;
    }
    return false;
}

// Only ASCII letters fold, so ".GIT" and ".Git" also count as the marker.
bool is_dot_git_component(const std::string& name) {
    if (name.size() != 4) return false;
    const char lower[] = ".git";
    for (size_t i = 0; i < 4; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

bool is_git_repo(const std::filesystem::path& folder) {
    return stat_exists(folder / ".git");
}

RepoSet find_git_repos(const std::filesystem::path& root) {
    RepoSet repos;
    // A root that is itself a repository is still listed, so repositories beneath it are found
    // too.
    if (!is_dir_followed(root)) return repos;
    if (is_git_repo(root)) repos.insert(root);
    const auto children = list_dir_names(root);
    if (!children) return repos;
    for (const auto& name : *children) {
        const auto child = root / name;
        if (!is_dir_followed(child)) continue;
        if (is_skipped_name(lossy_utf8(name))) continue;
        // A child repository is not descended into, so repositories nested below it are not
        // reported.
        if (is_git_repo(child)) {
            repos.insert(child);
            continue;
        }
        const auto grandchildren = list_dir_names(child);
        if (!grandchildren) continue;
        for (const auto& gname : *grandchildren) {
            const auto grandchild = child / gname;
            // Grandchildren are tested but never listed, which caps the walk at two levels, and
            // skipped names do not apply to them.
            if (is_dir_followed(grandchild) && is_git_repo(grandchild)) repos.insert(grandchild);
        }
    }
    return repos;
}

RepoDiscovery discover_repos(const std::vector<std::string>& roots) {
    const auto start = std::chrono::steady_clock::now();
    RepoDiscovery result;
    const auto perRoot = parallel_map(
        roots, [](const std::string& root) { return find_git_repos(std::filesystem::path(root)); });
    // Overlapping roots merge here: roots "/w" and "/w/a" can both yield "/w/a/r", and the set
    // keeps one copy.
    for (const auto& set : perRoot) result.repos.insert(set.begin(), set.end());
    result.elapsedMs = elapsed_ms_since(start);
    return result;
}

std::optional<std::string> read_gitdir(const std::filesystem::path& folder) {
    const auto content = read_whole_file(folder / ".git");
    if (!content || !is_valid_utf8(*content)) return std::nullopt;

    constexpr std::string_view marker = "gitdir:";
    std::optional<std::string_view> value;
    std::string_view rest = *content;
    // Stops at the first line that starts with "gitdir:" after leading white space; a file without
    // such a line gives nothing.
    while (!value) {
        const size_t nl = rest.find('\n');
        std::string_view line = trim_space_start(rest.substr(0, nl));
        if (line.starts_with(marker)) {
            while (line.starts_with(marker)) line.remove_prefix(marker.size());
            value = trim_space(line);
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    if (!value) return std::nullopt;

    const std::filesystem::path v{std::string(*value)};
    const std::filesystem::path target = value->starts_with('/') ? v : folder / v;

    // Walk up the components (empty ones from repeated or trailing separators left out) to
    // the nearest ".git" and answer the folder that holds it.
    std::vector<std::filesystem::path> parts;
    for (const auto& part : target) {
        if (!part.empty()) parts.push_back(part);
    }
    // Searches backwards and never tests index 0. For "/r/.git/worktrees/a" the parts are "/",
    // "r", ".git", "worktrees" and "a"; the match is at index 2 and the answer is "/r".
    for (size_t i = parts.size(); i-- > 1;) {
        if (is_dot_git_component(parts[i].native())) {
            std::filesystem::path parent;
            for (size_t k = 0; k < i; ++k) parent /= parts[k];
            return path_text(parent);
        }
    }
    return std::nullopt;
}

}  // namespace kestrom
