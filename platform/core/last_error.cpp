/*
 * Keeps the last-error value separately for each thread and turns POSIX errno values into Windows
 * error numbers. The platform calls store their failures here through SetLastError, or through
 * SetLastErrorFromErrno after a failed system call.
 */
#include "platform/core/last_error.h"

#include <cerrno>

namespace {
// thread_local gives each thread its own copy, starting at ERROR_SUCCESS, so one thread's failure
// never shows in another thread's GetLastError.
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

DWORD GetLastError() {
    return t_last_error;
}

void SetLastError(DWORD error) {
    t_last_error = error;
}

namespace vt {

// Several errno values share one number, and unlisted ones fall to ERROR_GEN_FAILURE, so the errno
// cannot be recovered from the result. EISDIR, EFAULT and ELOOP are mapped too.
DWORD ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        case ETIMEDOUT:
            return ERROR_TIMEOUT;
        case EBUSY:
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case ENOSYS:
        case ENOTSUP:
            return ERROR_NOT_SUPPORTED;
        case EFAULT:
            return ERROR_NOACCESS;
        case ELOOP:
            return ERROR_CANTOPEN;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Returning the number lets a caller set and test the error in one expression.
DWORD SetLastErrorFromErrno(int err) {
    DWORD error = ErrorFromErrno(err);
    SetLastError(error);
    return error;
}

}  // namespace vt
