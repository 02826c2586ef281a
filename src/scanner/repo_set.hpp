#pragma once

#include <filesystem>
#include <set>

namespace kestrom {

// Orders repository folders by their components, so that "/w/repo", "/w//repo", "/w/repo/"
// and "/w/./repo" are one member while a different letter case, a ".." or a link on the way
// still make another one.
struct RepoPathLess {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};

// A set of repository folders, compared component by component. Its order is not meaningful.
using RepoSet = std::set<std::filesystem::path, RepoPathLess>;

}  // namespace kestrom
