#include "scanner/worktree_links.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "base/utf8.hpp"
#include "scanner/scan_fs.hpp"

namespace kestrom {
namespace {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The non-empty components of a path, so that repeated and trailing separators do not count.
std::vector<std::filesystem::path> components(const std::filesystem::path& p) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : p) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

std::filesystem::path join_components(const std::vector<std::filesystem::path>& parts,
                                      size_t count) {
    std::filesystem::path out;
    for (size_t k = 0; k < count; ++k) out /= parts[k];
    return out;
}

// The value of the first "gitdir:" line of a ".git" file, read the way repository discovery
// reads it; none when the file is not readable UTF-8 text or has no such line.
std::optional<std::string> gitdir_value(const std::filesystem::path& gitFile) {
    const auto content = read_whole_file(gitFile);
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    constexpr std::string_view marker = "gitdir:";
    std::string_view rest = *content;
    for (;;) {
        const size_t nl = rest.find('\n');
        std::string_view line = trim_space_start(rest.substr(0, nl));
        if (line.starts_with(marker)) {
            while (line.starts_with(marker)) line.remove_prefix(marker.size());
            return std::string(trim_space(line));
        }
        if (nl == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(nl + 1);
    }
}

// Git may write the worktree path relative to the metadata folder. The existence test runs
// on the joined path as written, so the kernel resolves any ".." physically; the tidied form
// is used for the candidate only when it names the same file.
std::filesystem::path resolve_gitdir_target(const std::filesystem::path& entry,
                                            const std::filesystem::path& written) {
    if (written.empty() || written.is_absolute()) return written;
    const auto joined = entry / written;
    const auto tidy = joined.lexically_normal();
    if (same_file(joined, tidy)) return tidy;
    return joined;
}

}  // namespace

std::optional<std::filesystem::path> entry_worktree_folder(const std::filesystem::path& entry) {
    const auto content = read_whole_file(entry / "gitdir");
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    const std::filesystem::path written{std::string(trim_space(*content))};

    // Git writes the path of the worktree's ".git" file; the worktree is its folder.
    const auto parts = components(written);
    std::filesystem::path worktree = written;
    if (parts.size() >= 2 && parts.back().native() == ".git") {
        worktree = join_components(parts, parts.size() - 1);
    }
    return resolve_gitdir_target(entry, worktree);
}

std::optional<std::filesystem::path> linked_gitdir(const std::filesystem::path& folder) {
    const auto gitFile = folder / ".git";
    // Only a regular file is read: a FIFO or a device named ".git" must not block the scan.
    struct stat st {};
    if (::stat(gitFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto value = gitdir_value(gitFile);
    if (!value || value->empty()) return std::nullopt;
    const std::filesystem::path written{*value};
    return written.is_absolute() ? written : folder / written;
}

bool links_back_to_entry(const std::filesystem::path& folder, const std::filesystem::path& entry) {
    const auto gitdir = linked_gitdir(folder);
    return gitdir && same_file(*gitdir, entry);
}

bool links_back_to_repository(const std::filesystem::path& folder, const std::string& repo) {
    const auto entry = linked_gitdir(folder);
    if (!entry) return false;

    // The entry must sit directly in the repository's worktree metadata...
    const auto entryParts = components(*entry);
    if (entryParts.size() < 2) return false;
    const auto metadata = std::filesystem::path{repo} / ".git" / "worktrees";
    if (!same_file(join_components(entryParts, entryParts.size() - 1), metadata)) return false;

    // ...and its "gitdir" must name this folder (or its ".git" file) again.
    const auto back = read_whole_file(*entry / "gitdir");
    if (!back || !is_valid_utf8(*back)) return false;
    const std::filesystem::path backWritten{std::string(trim_space(*back))};
    if (backWritten.empty()) return false;
    const auto backPath = backWritten.is_absolute() ? backWritten : *entry / backWritten;
    return same_file(backPath, folder / ".git") || same_file(backPath, folder);
}

bool entry_locked_in_git(const std::filesystem::path& entry) {
    const auto lock = entry / "locked";
    struct stat st {};
    if (::lstat(lock.c_str(), &st) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

bool is_locked_in_git(const std::filesystem::path& folder) {
    const auto gitdir = linked_gitdir(folder);
    return gitdir && entry_locked_in_git(*gitdir);
}

}  // namespace kestrom
