/*
 * Fills the table of file-system calls with thin wrappers that pass each argument straight to the
 * matching libc call, so the real table and a test's table share one shape.
 */
#include "fs/fs_calls.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace kestrom {

namespace {

int sys_open_at(int dirfd, const char* name, int flags, mode_t mode) {
    return ::openat(dirfd, name, flags, mode);
}
int sys_stat_at(int dirfd, const char* name, struct stat* st, int flags) {
    return ::fstatat(dirfd, name, st, flags);
}
int sys_unlink_at(int dirfd, const char* name, int flags) {
    return ::unlinkat(dirfd, name, flags);
}
ssize_t sys_write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}
int sys_fsync(int fd) {
    return ::fsync(fd);
}
int sys_rename_at(int from_dirfd, const char* from, int to_dirfd, const char* to) {
    return ::renameat(from_dirfd, from, to_dirfd, to);
}
int sys_link_at(int from_dirfd, const char* from, int to_dirfd, const char* to, int flags) {
    return ::linkat(from_dirfd, from, to_dirfd, to, flags);
}

}  // namespace

const FsCalls& system_fs_calls() {
    // A function-local static, built once on first use and then shared; the initializers must
    // follow the member order of FsCalls.
    static const FsCalls calls{sys_open_at, sys_stat_at,   sys_unlink_at, sys_write,
                               sys_fsync,   sys_rename_at, sys_link_at};
    return calls;
}

}  // namespace kestrom
