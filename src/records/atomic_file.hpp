#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "records/fs_calls.hpp"

namespace kestrom {

// Replaces the whole file at `path` with `content`: writes a temporary file in the same folder,
// fsyncs it and renames it into place, so a reader sees either the old or the new content.
// When `path` is a symbolic link (a chain of them, or a dangling one), the file it leads to is
// written that way instead and the link stays as it is.
// An existing file keeps its permission bits; a new one gets 0666 before the file-creation mask.
// The folder must exist. Fails with the system's error text; the old file is then untouched.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(
    const std::string& path, std::string_view content, const FsCalls& calls = system_fs_calls());

}  // namespace kestrom
