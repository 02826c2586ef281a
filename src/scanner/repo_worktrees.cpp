#include "scanner/repo_worktrees.hpp"

#include "base/utf8.hpp"
#include "scanner/scan_fs.hpp"
#include "scanner/scan_primitives.hpp"
#include "scanner/work_pool.hpp"
#include "scanner/worktree_links.hpp"

namespace kestrom {
namespace {

bool is_live(const std::set<std::string>& liveCwds, const std::string& key) {
    return !liveCwds.empty() && liveCwds.contains(key);
}

// The last component as text; empty for a path without one ("/", "", "..").
std::string last_component_text(const std::filesystem::path& p) {
    std::filesystem::path last;
    for (const auto& part : p) {
        if (!part.empty()) last = part;
    }
    const auto& name = last.native();
    if (name.empty() || name == "/" || name == "..") return "";
    return lossy_utf8(name);
}

void scan_claude_worktrees(const std::filesystem::path& repo, const std::string& repoName,
                           const std::set<std::string>& liveCwds, RepoWorktrees& out) {
    const auto dir = repo / ".claude" / "worktrees";
    if (!is_dir_followed(dir)) return;
    const auto names = list_dir_names(dir);
    if (!names) return;
    for (const auto& name : *names) {
        const auto p = dir / name;
        if (!is_dir_followed(p)) continue;
        const auto key = path_key(p);
        const bool live = is_live(liveCwds, key);
        WorktreeCandidate c;
        c.id = "repo-claude-wt::" + key;
        c.name = repoName + " / " + lossy_utf8(name);
        c.path = path_text(p);
        c.note = "Worktree Claude dentro do repositório";
        c.parentRepo = path_text(repo);
        if (live) c.activeReason = "PID Claude ativo nesta worktree";
        c.agentActive = live;
        c.orphaned = false;
        c.app = AppId::claude;
        out.claudeCandidates.push_back(std::move(c));
    }
}

ScanItem metadata_item(const std::filesystem::path& repo, const std::filesystem::path& entry,
                       const std::string& entryName, const std::filesystem::path& worktree,
                       int64_t now) {
    ScanItem item;
    item.id = "git-meta-orphan::" + path_key(entry);
    item.app = AppId::git_workspace;
    item.appLabel = app_label(AppId::git_workspace);
    item.category = ItemCategory::orphaned_git_meta;
    item.sessionState = SessionState::orphaned;
    item.riskLevel = RiskLevel::safe_zero_loss;
    item.impactCode = "git_meta_orphan";
    item.name = "Metadado Git órfão: " + lossy_utf8(entryName);
    item.path = path_text(entry);
    item.sizeBytes = dir_size(entry);
    const uint64_t mtime = modified_secs(entry);
    item.lastModifiedEpoch = static_cast<int64_t>(mtime);
    item.ageHours = age_hours(now, mtime);
    item.sessionNote =
        "Aponta para pasta removida (" + path_text(worktree) + ") — limpar com git worktree prune";
    item.parentRepo = path_text(repo);
    item.heavyArtifactsBytes = 0;
    item.isPinned = false;
    item.isPermanentBranch = false;
    item.safeToAutoSelect = true;
    return item;
}

void scan_git_worktrees(const std::filesystem::path& repo, const std::string& repoName,
                        const std::set<std::string>& liveCwds, int64_t now, RepoWorktrees& out) {
    const auto meta = repo / ".git" / "worktrees";
    if (!is_dir_followed(meta)) return;
    const auto names = list_dir_names(meta);
    if (!names) return;
    for (const auto& name : *names) {
        const auto entry = meta / name;
        if (!is_dir_followed(entry)) continue;
        const auto worktree = entry_worktree_folder(entry);
        if (!worktree) continue;

        if (!stat_exists(*worktree)) {
            ScanItem item = metadata_item(repo, entry, name, *worktree, now);
            // A locked entry is a registration git keeps on purpose, often for a checkout on
            // a disk that is not mounted: "prune" keeps it, and so does any automatic choice.
            if (entry_locked_in_git(entry)) item.safeToAutoSelect = false;
            out.metadataItems.push_back(std::move(item));
            continue;
        }
        // Git links a worktree both ways. A folder at the recorded path whose ".git" does not
        // name this entry is something else (a new clone, a plain folder, a forged path such
        // as "/" or the home): git cannot vouch for it and it is not this repository's to
        // remove, so the entry yields nothing, like one whose "gitdir" cannot be read.
        if (!links_back_to_entry(*worktree, entry)) continue;
        const auto key = path_key(*worktree);
        const bool live = is_live(liveCwds, key);
        WorktreeCandidate c;
        c.id = std::string(LINKED_GIT_ID_PREFIX) + key;
        c.name = repoName + " / " + last_component_text(*worktree);
        c.path = path_text(*worktree);
        c.note = "Worktree Git vinculada a " + path_text(repo);
        c.parentRepo = path_text(repo);
        if (live) c.activeReason = "Sessão ativa neste diretório";
        c.agentActive = live;
        c.orphaned = false;
        c.app = AppId::git_workspace;
        out.gitCandidates.push_back(std::move(c));
    }
}

}  // namespace

RepoWorktrees scan_repo_worktrees(const std::filesystem::path& repo,
                                  const std::set<std::string>& liveCwds, int64_t now) {
    RepoWorktrees out;
    const std::string repoName = last_component_text(repo);
    scan_claude_worktrees(repo, repoName, liveCwds, out);
    scan_git_worktrees(repo, repoName, liveCwds, now, out);
    return out;
}

std::vector<RepoWorktrees> scan_repos_worktrees(const std::vector<std::filesystem::path>& repos,
                                                const std::set<std::string>& liveCwds,
                                                int64_t now) {
    return parallel_map(repos, [&](const std::filesystem::path& repo) {
        return scan_repo_worktrees(repo, liveCwds, now);
    });
}

}  // namespace kestrom
