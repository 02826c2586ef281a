#include "scanner/repo_set.hpp"

#include <vector>

namespace kestrom {
namespace {

// The components that decide membership: the root name and directory, then every
// non-empty component other than ".".
std::vector<std::filesystem::path> member_components(const std::filesystem::path& p) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : p) {
        const auto& text = part.native();
        if (text.empty() || text == ".") continue;
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

bool RepoPathLess::operator()(const std::filesystem::path& a,
                              const std::filesystem::path& b) const {
    auto pa = member_components(a);
    auto pb = member_components(b);
    size_t n = pa.size() < pb.size() ? pa.size() : pb.size();
    for (size_t i = 0; i < n; ++i) {
        int c = pa[i].native().compare(pb[i].native());
        if (c != 0) return c < 0;
    }
    return pa.size() < pb.size();
}

}  // namespace kestrom
