#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace kestrom {

// The file-system calls that the file writers and the remover make, so that a test can make
// one of them fail. Each behaves like the libc call of the same name: -1 with errno set on
// failure. unlink_at with AT_REMOVEDIR is the rmdir.
struct FsCalls {
    int (*open_at)(int dirfd, const char* name, int flags, mode_t mode);
    int (*stat_at)(int dirfd, const char* name, struct stat* st, int flags);
    int (*unlink_at)(int dirfd, const char* name, int flags);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*rename_at)(int from_dirfd, const char* from, int to_dirfd, const char* to);
    int (*link_at)(int from_dirfd, const char* from, int to_dirfd, const char* to, int flags);
};

// The real calls.
const FsCalls& system_fs_calls();

}  // namespace kestrom
