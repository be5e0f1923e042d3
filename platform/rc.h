#pragma once
// Return codes of the system's services.  The programs print them
// ("Error %u opening ...") and branch on them, so every platform call
// that can fail answers one of these, never a raw errno.
#include <cstdint>

namespace platform {

using rc_t = std::uint16_t;

inline constexpr rc_t NO_ERROR = 0;
inline constexpr rc_t ERROR_INVALID_FUNCTION = 1;
inline constexpr rc_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr rc_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr rc_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr rc_t ERROR_ACCESS_DENIED = 5;
inline constexpr rc_t ERROR_INVALID_HANDLE = 6;
inline constexpr rc_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr rc_t ERROR_INVALID_DRIVE = 15;
inline constexpr rc_t ERROR_NO_MORE_FILES = 18;
inline constexpr rc_t ERROR_WRITE_PROTECT = 19;
inline constexpr rc_t ERROR_NOT_READY = 21;
inline constexpr rc_t ERROR_SEEK = 25;
inline constexpr rc_t ERROR_WRITE_FAULT = 29;
inline constexpr rc_t ERROR_READ_FAULT = 30;
inline constexpr rc_t ERROR_GEN_FAILURE = 31;
inline constexpr rc_t ERROR_SHARING_VIOLATION = 32;
inline constexpr rc_t ERROR_LOCK_VIOLATION = 33;
inline constexpr rc_t ERROR_HANDLE_EOF = 38;
inline constexpr rc_t ERROR_NOT_SUPPORTED = 50;
inline constexpr rc_t ERROR_FILE_EXISTS = 80;
inline constexpr rc_t ERROR_CANNOT_MAKE = 82;
inline constexpr rc_t ERROR_INVALID_PARAMETER = 87;
inline constexpr rc_t ERROR_INTERRUPT = 95;
inline constexpr rc_t ERROR_SEM_IS_SET = 102;
inline constexpr rc_t ERROR_SEM_OWNER_DIED = 105;
inline constexpr rc_t ERROR_BROKEN_PIPE = 109;
inline constexpr rc_t ERROR_OPEN_FAILED = 110;
inline constexpr rc_t ERROR_BUFFER_OVERFLOW = 111;
inline constexpr rc_t ERROR_DISK_FULL = 112;
inline constexpr rc_t ERROR_SEM_TIMEOUT = 121;
inline constexpr rc_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr rc_t ERROR_INVALID_NAME = 123;
inline constexpr rc_t ERROR_WAIT_NO_CHILDREN = 128;
inline constexpr rc_t ERROR_CHILD_NOT_COMPLETE = 129;
inline constexpr rc_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr rc_t ERROR_BAD_PATHNAME = 161;
inline constexpr rc_t ERROR_ALREADY_EXISTS = 183;
inline constexpr rc_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr rc_t ERROR_BAD_PIPE = 230;
inline constexpr rc_t ERROR_PIPE_BUSY = 231;
inline constexpr rc_t ERROR_NO_DATA = 232;
inline constexpr rc_t ERROR_PIPE_NOT_CONNECTED = 233;
inline constexpr rc_t ERROR_MORE_DATA = 234;
inline constexpr rc_t ERROR_TIMEOUT = 640;
inline constexpr rc_t ERROR_INVALID_PROCID = 303;
inline constexpr rc_t ERROR_NOT_DESCENDANT = 305;

// The handle value of a file that is not open.
inline constexpr int NO_HANDLE = 999;

// Maps an errno value to the code above that names the same failure.
[[nodiscard]] rc_t rc_from_errno(int err);

// rc_from_errno(errno), for the call that just failed.
[[nodiscard]] rc_t last_rc();

}  // namespace platform
