// TextFile: a buffered UTF-8 text stream read and written as UTF-16 units, and file deletion.
#pragma once

#include <cstddef>

#include "automation.h"

namespace tq {

// Reading decodes UTF-8 into UTF-16 units: a UTF-8 byte-order mark at the start is skipped, a
// UTF-16LE mark switches to UTF-16LE, CR LF arrives as one LF. Writing always creates a new
// file that starts with a UTF-8 byte-order mark and writes every LF as CR LF. The system's
// text streams do this on Windows; elsewhere the layer does the same itself.
//
// A file being written lies beside its path under a name of its own, created exclusively (so
// never through a link that someone else planted there), until Close puts it in the path's
// place in one step: whatever stands at the path then, a link included, is replaced and never
// written through, and a reader of the path sees either what was there or the whole new file.
class TQPLATFORM_API TextFile {
  public:
    TextFile() noexcept = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    // Closes as Close does.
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
    // case; a file written then takes its path's place. False when buffered text could not be
    // written or the file could not take its place, which then stays as it was and the written
    // file is removed: the thread's last error then holds the reason, or 0 when the system
    // gave none.
    bool Close() noexcept;
    // Closes without keeping anything: a file being written is removed and its path stays as
    // it is. Nothing to do when nothing is open.
    void Discard() noexcept;

    // One unit, or false when none could be read: at the end of the file or after an error.
    bool ReadUnit(OLECHAR& unit) noexcept;
    // Up to `count` units into `units`, as that many calls of ReadUnit would give them, in one
    // call; fewer only at the end of the file or after an error. Returns how many were read.
    std::size_t ReadUnits(OLECHAR* units, std::size_t count) noexcept;
    // The same, but once one unit is read it stops short of a unit that would have to ask the
    // system for more of the file: a reader that reads ahead in blocks then asks the system
    // only when its caller needs the unit that requires it, as a reader of single units would.
    std::size_t ReadBufferedUnits(OLECHAR* units, std::size_t count) noexcept;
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
