// The operating system's error numbers as Win32 error codes, for the layer and the file streams.
#pragma once

#include "automation.h"

namespace tq {

// ENOENT gives ERROR_FILE_NOT_FOUND, ENOTDIR ERROR_PATH_NOT_FOUND, EACCES and EPERM
// ERROR_ACCESS_DENIED, ENOSPC ERROR_DISK_FULL, EFBIG ERROR_FILE_TOO_LARGE, EROFS
// ERROR_WRITE_PROTECT, EMFILE ERROR_TOO_MANY_OPEN_FILES, and so on; 0 gives ERROR_SUCCESS. A
// number without a closer match gives ERROR_INVALID_FUNCTION... see the table in the source.
TQPLATFORM_API DWORD Win32ErrorFromErrno(int error_number) noexcept;

// The POSIX error number that a Win32 error code stands for, or 0 when none does.
TQPLATFORM_API int ErrnoFromWin32Error(DWORD win32_error) noexcept;

}  // namespace tq
