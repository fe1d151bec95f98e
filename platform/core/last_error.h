// The calling thread's last error, holding Windows error numbers.
//
// Every platform call that fails stores a Windows error number here (and
// successful calls that Windows documents as clearing it store 0). The value is
// thread-local, like on Windows. `vt::ErrorFromErrno` is the one mapping from
// POSIX errno values to those numbers, so every platform folder reports the
// same number for the same failure.
#pragma once

#include "platform/core/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace vt {

// ENOENT -> 2, ENOTDIR -> 3, EACCES/EPERM/EROFS -> 5, EBADF -> 6, ENOMEM -> 8,
// EEXIST -> 183, EINVAL -> 87, ENOSPC -> 112, ENAMETOOLONG -> 206, ENOTEMPTY ->
// 145, EMFILE/ENFILE -> 4, EPIPE -> 109, ETIMEDOUT -> 1460, EBUSY/ETXTBSY -> 32,
// ENOSYS/ENOTSUP -> 50; anything else -> 31 (ERROR_GEN_FAILURE).
DWORD ErrorFromErrno(int err);

// SetLastError(ErrorFromErrno(err)); returns the Windows number.
DWORD SetLastErrorFromErrno(int err);

// SetLastError(error); returns `result`, what a call that fails with it returns
// (FALSE unless named).
template <class Result = BOOL>
Result FailWith(DWORD error, Result result = FALSE) {
    SetLastError(error);
    return result;
}

}  // namespace vt
