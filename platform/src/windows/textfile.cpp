// The UTF-8 text stream on Windows: the C runtime's text mode does the decoding and encoding.
#include "tqplatform/textfile.h"

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <new>

#include "tqplatform/syserror.h"

namespace tq {

namespace {

// The runtime fails some opens before it asks the system, and then only sets errno.
std::FILE* OpenInTextMode(const OLECHAR* path, const wchar_t* mode) noexcept {
    SetLastError(ERROR_SUCCESS);
    errno = 0;
    std::FILE* file = _wfopen(path == nullptr ? L"" : path, mode);
    if (file == nullptr && GetLastError() == ERROR_SUCCESS) {
        SetLastError(Win32ErrorFromErrno(errno));
    }
    return file;
}

// After the runtime reported an error: the system's code when it gave one, else errno's.
DWORD RuntimeError() noexcept {
    const DWORD code = GetLastError();
    return code != ERROR_SUCCESS ? code : Win32ErrorFromErrno(errno);
}

// Only a file on a disk is read: a device such as NUL or CON, or a pipe, would block the reader
// or never end. ERROR_SUCCESS when the file may be read.
DWORD RefusalToRead(std::FILE* file) noexcept {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return GetFileType(handle) == FILE_TYPE_DISK ? ERROR_SUCCESS : ERROR_BAD_FILE_TYPE;
}

}  // namespace

struct TextFile::Stream {
    std::FILE* file;
    bool writing;
    DWORD error_code = ERROR_SUCCESS;
};

TextFile::~TextFile() {
    Close();
}

bool TextFile::OpenForReading(const OLECHAR* path) noexcept {
    Close();
    std::FILE* file = OpenInTextMode(path, L"rt, ccs=UTF-8");
    if (file == nullptr) {
        return false;
    }
    const DWORD refusal = RefusalToRead(file);
    if (refusal != ERROR_SUCCESS) {
        std::fclose(file);
        SetLastError(refusal);
        return false;
    }
    stream_ = new (std::nothrow) Stream{file, false};
    if (stream_ == nullptr) {
        std::fclose(file);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

bool TextFile::CreateForWriting(const OLECHAR* path) noexcept {
    Close();
    std::FILE* file = OpenInTextMode(path, L"wt, ccs=UTF-8");
    if (file == nullptr) {
        return false;
    }
    stream_ = new (std::nothrow) Stream{file, true};
    if (stream_ == nullptr) {
        std::fclose(file);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

bool TextFile::Close() noexcept {
    if (stream_ == nullptr) {
        return true;
    }
    SetLastError(ERROR_SUCCESS);
    errno = 0;
    // Closing writes out what the runtime still buffers.
    const bool closed = std::fclose(stream_->file) == 0;
    const DWORD code = closed ? ERROR_SUCCESS : RuntimeError();
    const bool writing = stream_->writing;
    delete stream_;
    stream_ = nullptr;
    if (!closed && writing) {
        SetLastError(code);
        return false;
    }
    return true;
}

bool TextFile::ReadUnit(OLECHAR& unit) noexcept {
    if (stream_ == nullptr || stream_->writing) {
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    errno = 0;
    std::wint_t got = std::fgetwc(stream_->file);
    // WEOF is also the unit U+FFFF: only the indicators tell them apart.
    if (got == WEOF && (std::feof(stream_->file) != 0 || std::ferror(stream_->file) != 0)) {
        if (std::ferror(stream_->file) != 0 && stream_->error_code == ERROR_SUCCESS) {
            stream_->error_code = RuntimeError();
        }
        return false;
    }
    unit = static_cast<OLECHAR>(got);
    return true;
}

bool TextFile::AtEnd() const noexcept {
    return stream_ != nullptr && std::feof(stream_->file) != 0;
}

bool TextFile::HasError() const noexcept {
    return stream_ != nullptr && std::ferror(stream_->file) != 0;
}

DWORD TextFile::ErrorCode() const noexcept {
    return stream_ == nullptr ? ERROR_SUCCESS : stream_->error_code;
}

std::size_t TextFile::Write(const OLECHAR* units, std::size_t count) noexcept {
    SetLastError(ERROR_SUCCESS);
    if (stream_ == nullptr || !stream_->writing) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    errno = 0;
    std::size_t written = std::fwrite(units, sizeof(OLECHAR), count, stream_->file);
    if (written < count) {
        if (GetLastError() == ERROR_SUCCESS) {
            SetLastError(Win32ErrorFromErrno(errno));
        }
        if (stream_->error_code == ERROR_SUCCESS) {
            stream_->error_code = GetLastError();
        }
    }
    return written;
}

bool DeleteFileAtPath(const OLECHAR* path) noexcept {
    return path != nullptr && _wremove(path) == 0;
}

}  // namespace tq
