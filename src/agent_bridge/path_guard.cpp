/*
 * Decides whether an inspection request may proceed. The requested path must exist and, once
 * realpath resolves it, lie under an allowed root. The roots are the canonical paths of the
 * scanned items plus the agents' folders in the home folder. Comparing canonical forms means a
 * symbolic link that points outside every root is refused.
 */
#include "agent_bridge/path_guard.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "records/paths.hpp"
#include "scanner/folder_contents.hpp"

namespace kestrom {

namespace {

// realpath with a null buffer allocates its result, freed here after copying; any failure, a
// missing path for instance, gives no value.
std::optional<std::string> canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Component-wise prefix test on canonical paths: /a/.claude covers /a/.claude/x but not
// /a/.claude2.
bool covers(const std::string& root, const std::string& path) {
    // The root / covers every absolute path.
    if (root == "/") return !path.empty() && path[0] == '/';
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace

std::vector<std::string> canonical_item_paths(const std::vector<ScanItem>& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        if (auto c = canonical(item.path)) out.push_back(std::move(*c));
    }
    return out;
}

std::expected<InspectResult, std::string> inspect_path_checked(const std::string& requested,
                                                               const std::vector<ScanItem>& items) {
    // Existence is checked first, so a vanished path gets its own message instead of access
    // denied.
    struct stat st {};
    if (::stat(requested.c_str(), &st) != 0)
        return std::unexpected(std::string(PATH_NO_LONGER_EXISTS));

    std::vector<std::string> roots = canonical_item_paths(items);
    std::string home = home_dir();
    if (!home.empty()) {
        // Agent folders that do not exist fail realpath and add no root.
        for (const char* agent : {".claude", ".codex", ".cursor", ".gemini", ".hermes"}) {
            std::string joined = home.back() == '/' ? home + agent : home + "/" + agent;
            if (auto c = canonical(joined)) roots.push_back(std::move(*c));
        }
    }

    auto target = canonical(requested);
    if (target) {
        for (const auto& root : roots) {
            // The path exactly as requested, not its canonical form, is what gets inspected.
            if (covers(root, *target)) return inspect_folder_contents(requested);
        }
    }
    return std::unexpected(std::string(INSPECT_ACCESS_DENIED));
}

}  // namespace kestrom
