/*
 * Wraps each real file-system call so fault_due is consulted first: the one due to fail returns -1
 * with the chosen errno and never reaches the system. The counters are thread_local, so each
 * thread numbers its own calls.
 */
#include "support/failing_calls.hpp"

#include <cerrno>

namespace kestrom::testing {

namespace {

thread_local int counted = 0;
thread_local int failing = 0;
thread_local int failing_error = 0;

int open_at(int dirfd, const char* name, int flags, mode_t mode) {
    return fault_due() ? -1 : system_fs_calls().open_at(dirfd, name, flags, mode);
}
int stat_at(int dirfd, const char* name, struct stat* st, int flags) {
    return fault_due() ? -1 : system_fs_calls().stat_at(dirfd, name, st, flags);
}
int unlink_at(int dirfd, const char* name, int flags) {
    return fault_due() ? -1 : system_fs_calls().unlink_at(dirfd, name, flags);
}
ssize_t write(int fd, const void* data, size_t size) {
    return fault_due() ? -1 : system_fs_calls().write(fd, data, size);
}
int fsync(int fd) {
    return fault_due() ? -1 : system_fs_calls().fsync(fd);
}
int rename_at(int from_dirfd, const char* from, int to_dirfd, const char* to) {
    return fault_due() ? -1 : system_fs_calls().rename_at(from_dirfd, from, to_dirfd, to);
}
int link_at(int from_dirfd, const char* from, int to_dirfd, const char* to, int flags) {
    return fault_due() ? -1 : system_fs_calls().link_at(from_dirfd, from, to_dirfd, to, flags);
}

}  // namespace

const FsCalls& failing_fs_calls() {
    // Built once on first use; the order must match FsCalls' members.
    static const FsCalls calls{open_at, stat_at, unlink_at, write, fsync, rename_at, link_at};
    return calls;
}

void fail_call_number(int n, int error) {
    counted = 0;
    failing = n;
    failing_error = error;
}

int calls_counted() {
    return counted;
}

bool fault_due() {
    // Pre-increment makes the first call number 1; with failing 0 nothing ever matches, and calls
    // after the failing one pass through.
    if (++counted != failing) return false;
    errno = failing_error;
    return true;
}

}  // namespace kestrom::testing
