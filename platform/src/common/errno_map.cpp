// The two tables between the operating system's error numbers and Win32 error codes.
#include "tqplatform/syserror.h"

#include <cerrno>

namespace tq {

namespace {

struct ErrnoToWin32 {
    int error_number;
    DWORD win32_error;
};

struct Win32ToErrno {
    DWORD win32_error;
    int error_number;
};

// Several numbers share one code; the code is chosen so that a caller who only knows the
// platform's codes reacts the way it would on Windows (a directory opened as a file is
// "access denied" there).
constexpr ErrnoToWin32 kFromErrno[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENODEV, ERROR_INVALID_DRIVE},
    {EROFS, ERROR_WRITE_PROTECT},
    // EIO says nothing about the direction of the transfer, so neither does the code.
    {EIO, ERROR_IO_DEVICE},
    {EBUSY, ERROR_BUSY},
#ifdef ETXTBSY
    {ETXTBSY, ERROR_SHARING_VIOLATION},
#endif
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOSPC, ERROR_DISK_FULL},
    // A write beyond the process's file size limit: the file cannot grow, though the disk may.
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EMLINK, ERROR_TOO_MANY_LINKS},
#ifdef ELOOP
    {ELOOP, ERROR_TOO_MANY_LINKS},
#endif
#ifdef ENOTSUP
    {ENOTSUP, ERROR_NOT_SUPPORTED},
#endif
#ifdef EOPNOTSUPP
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
#endif
    {ENOSYS, ERROR_INVALID_FUNCTION},
};

// Where several numbers gave one code, the first listed here is the most general of them.
constexpr Win32ToErrno kToErrno[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_INVALID_DRIVE, ENODEV},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_IO_DEVICE, EIO},
    {ERROR_WRITE_FAULT, EIO},
    {ERROR_READ_FAULT, EIO},
    {ERROR_BUSY, EBUSY},
#ifdef ETXTBSY
    {ERROR_SHARING_VIOLATION, ETXTBSY},
#endif
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_TOO_MANY_LINKS, EMLINK},
#ifdef ENOTSUP
    {ERROR_NOT_SUPPORTED, ENOTSUP},
#endif
    {ERROR_INVALID_FUNCTION, ENOSYS},
};

}  // namespace

DWORD Win32ErrorFromErrno(int error_number) noexcept {
    for (const ErrnoToWin32& pair : kFromErrno) {
        if (pair.error_number == error_number) {
            return pair.win32_error;
        }
    }
    return ERROR_INVALID_FUNCTION;
}

int ErrnoFromWin32Error(DWORD win32_error) noexcept {
    for (const Win32ToErrno& pair : kToErrno) {
        if (pair.win32_error == win32_error) {
            return pair.error_number;
        }
    }
    return 0;
}

}  // namespace tq
