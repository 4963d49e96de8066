// TextFile: a buffered UTF-8 text stream read and written as UTF-16 units, and file deletion.
#pragma once

#include <cstddef>

#include "automation.h"

namespace tq {

// Reading decodes UTF-8 into UTF-16 units: a UTF-8 byte-order mark at the start is skipped, a
// UTF-16LE mark switches to UTF-16LE, CR LF arrives as one LF. Writing always creates a new
// file that starts with a UTF-8 byte-order mark and writes every LF as CR LF. The system's
// text streams do this on Windows; elsewhere the layer does the same itself.
class TQPLATFORM_API TextFile {
  public:
    TextFile() noexcept = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

    // Both close whatever was open first. On failure they return false, the file stays
    // closed and the thread's last error (GetLastError) holds the reason: a missing file is
    // ERROR_FILE_NOT_FOUND, a missing folder on the way ERROR_PATH_NOT_FOUND, a folder
    // ERROR_ACCESS_DENIED; 0 when the system gave none. Only a regular file is read (after
    // following links): a device, a pipe or a socket is ERROR_BAD_FILE_TYPE, found without
    // waiting for a pipe's writer.
    bool OpenForReading(const OLECHAR* path) noexcept;
    bool CreateForWriting(const OLECHAR* path) noexcept;

    bool IsOpen() const noexcept { return stream_ != nullptr; }
    // Writes out what is still buffered and closes the file, which is closed afterwards in any
    // case. False when buffered text could not be written: the thread's last error then holds
    // the reason, or 0 when the system gave none.
    bool Close() noexcept;

    // One unit, or false when none could be read: at the end of the file or after an error.
    bool ReadUnit(OLECHAR& unit) noexcept;
    // Set once a read has found the end of the file, or an error; a closed file is neither.
    bool AtEnd() const noexcept;
    bool HasError() const noexcept;
    // The system's code for the first error that HasError reports; 0 when it gave none or there
    // was no error.
    DWORD ErrorCode() const noexcept;

    // Returns how many units were taken. After a short write the thread's last error holds
    // the reason, or 0 when the system gave none. A surrogate pair may arrive split over two
    // calls.
    std::size_t Write(const OLECHAR* units, std::size_t count) noexcept;

  private:
    struct Stream;
    Stream* stream_ = nullptr;
};

// Deletes the file at the path; false when it could not be deleted (or did not exist).
TQPLATFORM_API bool DeleteFileAtPath(const OLECHAR* path) noexcept;

}  // namespace tq
