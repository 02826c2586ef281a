#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "fs/fs_calls.hpp"

namespace kestrom {

// Replaces the whole file at `path` with `content`: writes a temporary file in the same folder,
// fsyncs it and renames it into place, so a reader sees either the old or the new content.
// When `path` is a symbolic link (a chain of them, or a dangling one), the file it leads to is
// written that way instead and the link stays as it is.
// An existing file keeps its permission bits; a new one gets 0666 before the file-creation mask.
// The folder must exist. Fails with the system's error text; the old file is then untouched.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(
    const std::string& path, std::string_view content, const FsCalls& calls = system_fs_calls());

// Runs on the written temporary file (closed, fsynced, with its final permission bits) just
// before it is renamed into place; an error stops the replacement.
using BeforeReplace = std::function<std::expected<void, std::string>(const std::string& temp_path)>;

// As write_file_atomic, with `before_replace` run before the rename. When it fails, the
// temporary file is removed, the old file is untouched and its error is returned unchanged.
[[nodiscard]] std::expected<void, std::string> write_file_atomic_checked(
    const std::string& path, std::string_view content, const BeforeReplace& before_replace,
    const FsCalls& calls = system_fs_calls());

// Syncs the folder that holds `path`, so that a rename into it survives a crash. Best effort:
// a folder that cannot be opened is left as it is.
void sync_parent_folder(const std::string& path, const FsCalls& calls = system_fs_calls());

}  // namespace kestrom
