#pragma once

#include "fs/fs_calls.hpp"

namespace kestrom::testing {

// File-system calls that count themselves and make one of them fail, for the code under test
// to meet a full disk, a refused permission or a path that vanished mid-way. Every call of
// failing_fs_calls() (and every fault_due() of a test's own stand-ins) counts as one; the Nth
// fails with the error set by fail_call_number, doing nothing. The count is per thread.
const FsCalls& failing_fs_calls();

// Makes call number `n` (from 1) fail with `error`; 0 makes none fail. Resets the count.
void fail_call_number(int n, int error);

// The calls counted since the last fail_call_number.
int calls_counted();

// Counts one call; true (with errno set) when it is the one to fail.
bool fault_due();

}  // namespace kestrom::testing
