/*
 * Translates errno values into the system's return codes through one switch, so callers branch on
 * a single set of numbers. Several errno values share a code, so the original errno can't be
 * recovered from the result.
 */
#include "platform/rc.h"

#include <cerrno>

namespace platform {

rc_t rc_from_errno(int err) {
  switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // EAGAIN maps to 33 whatever call set it, including a non-blocking read that found no data.
    case EAGAIN:
    case EDEADLK: return ERROR_LOCK_VIOLATION;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL:
    case ERANGE: return ERROR_INVALID_PARAMETER;
    case EINTR: return ERROR_INTERRUPT;
    case EPIPE:
    case ECONNRESET: return ERROR_BROKEN_PIPE;
    case ENOTCONN: return ERROR_PIPE_NOT_CONNECTED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ECHILD: return ERROR_WAIT_NO_CHILDREN;
    case ESRCH: return ERROR_INVALID_PROCID;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EIO: return ERROR_GEN_FAILURE;
    case ENOSYS:
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    // An errno not listed still answers a failure (31), never 0.
    default: return ERROR_GEN_FAILURE;
  }
}

// Call it directly after the failure, since a later library call may change errno.
rc_t last_rc() { return rc_from_errno(errno); }

}  // namespace platform
