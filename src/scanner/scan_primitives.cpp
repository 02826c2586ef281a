/*
 * Builds comparison keys for paths, decides which paths count as protected roots, and measures a
 * file or folder. is_protected_root compares path_key forms on both sides, so trailing slashes
 * never make two spellings differ; dir_size stats once and hands folders to walk_tree.
 */
#include "scanner/scan_primitives.hpp"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <string_view>

#include "base/scan_counters.hpp"
#include "base/utf8.hpp"
#include "fs/tree_walk.hpp"
#include "records/paths.hpp"

namespace kestrom {

std::string path_key(const std::filesystem::path& path) {
    std::string key = lossy_utf8(path.native());
    // Only the root keeps its slash; trimming it would leave an empty key that matches no
    // protected root.
    if (key == "/") return key;
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

bool is_protected_root(const std::filesystem::path& path) {
    const std::string key = path_key(path);
    if (key == "/users" || key == "/home" || key == "/root" || key == "/") return true;

    const std::string home = home_dir();
    if (home.empty()) return false;
    const std::string h = path_key(home);
    if (key == h) return true;
    static constexpr std::array<std::string_view, 6> AGENT_FOLDERS = {
        ".claude", ".cursor", ".codex", ".gemini", ".gemini/antigravity", ".hermes"};
    // Each folder sits behind exactly one "/" after the home key, whatever the key ends in.
    if (key.size() <= h.size() || key.compare(0, h.size(), h) != 0 || key[h.size()] != '/')
        return false;
    // For home "/home/u", the key "/home/u/x/y" gives rest "x/y", which counts only if listed
    // exactly; a name that merely starts with a listed entry does not.
    const std::string_view rest = std::string_view(key).substr(h.size() + 1);
    for (std::string_view folder : AGENT_FOLDERS) {
        if (rest == folder) return true;
    }
    return false;
}

uint64_t dir_size(const std::filesystem::path& path) {
    const auto start = std::chrono::steady_clock::now();
    uint64_t size = 0;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode))
            size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
        else if (S_ISDIR(st.st_mode))
            size = walk_tree(path).totalBytes;
    }
    add_dir_size_call(elapsed_ns_since(start));
    return size;
}

}  // namespace kestrom
