#pragma once

#include <string>
#include <string_view>

namespace kestrom {

// The refusal of a permanent removal of a worktree that holds submodules.
inline constexpr std::string_view HOLDS_SUBMODULES_TEXT =
    "holds submodules; remove them with git first";

// Whether the worktree at `worktree` holds submodule repositories that a removal would take:
// the git entry its ".git" file names holds "modules" (git keeps a linked worktree's submodule
// repositories there), or its ".gitmodules" lists a submodule that is initialized. When that
// cannot be told (git fails, an entry cannot be read) it counts as holding them. Reads the
// disk; starts git only when the worktree has a ".gitmodules".
bool holds_submodules(const std::string& worktree);

}  // namespace kestrom
