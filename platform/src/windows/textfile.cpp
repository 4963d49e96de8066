// The UTF-8 text stream on Windows: the C runtime's text mode does the decoding and encoding.
#include "tqplatform/textfile.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <new>
#include <string>
#include <utility>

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
    // The runtime hands out a file's system handle as an integer; the cast is the only way back.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return GetFileType(handle) == FILE_TYPE_DISK ? ERROR_SUCCESS : ERROR_BAD_FILE_TYPE;
}

// A new file takes the place of what stands at its path once it is complete. A folder cannot
// be replaced; that is refused before anything is written, as creating a file over it always
// was. ERROR_SUCCESS when the path may be written.
DWORD RefusalToReplace(const OLECHAR* path) noexcept {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? ERROR_ACCESS_DENIED
               : ERROR_SUCCESS;
}

// A number that another user of the folder cannot easily guess, so that the new file's name is
// not taken before it is made; the exclusive creation keeps the file safe even then.
std::uint64_t UnguessableNumber() noexcept {
    static std::atomic<std::uint64_t> calls{0};
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15ULL;
    return (static_cast<std::uint64_t>(GetCurrentProcessId()) << 40U) ^
           static_cast<std::uint64_t>(counter.QuadPart) ^
           ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32U) | now.dwLowDateTime) ^
           (calls.fetch_add(1) * kSpread);
}

constexpr int kTemporaryNameAttempts = 100;

// "<path>.<16 hexadecimal digits>.tmp". Throws std::bad_alloc.
std::wstring TemporaryName(const OLECHAR* path) {
    constexpr unsigned kBitsPerDigit = 4;
    constexpr unsigned kDigits = 16;
    const std::uint64_t number = UnguessableNumber();
    std::wstring name = path;
    name += L'.';
    for (unsigned digit = kDigits; digit-- > 0;) {
        name += L"0123456789abcdef"[(number >> (digit * kBitsPerDigit)) & 0xFU];
    }
    name += L".tmp";
    return name;
}

// Opens the file that is written in the path's folder until it is complete, under a name of its
// own: exclusively (_O_EXCL, which the runtime asks of the system as CREATE_NEW), so never over
// a file that is there, and in the runtime's UTF-8 text mode, which starts it with a byte-order
// mark. nullptr with the thread's last error set on failure.
std::FILE* CreateTemporarySibling(const OLECHAR* path, std::wstring& temporary) noexcept {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        try {
            temporary = TemporaryName(path);
        } catch (...) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        SetLastError(ERROR_SUCCESS);
        errno = 0;
        const int fd =
            _wsopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_U8TEXT | _O_NOINHERIT,
                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            if (GetLastError() == ERROR_SUCCESS) {
                SetLastError(Win32ErrorFromErrno(errno));
            }
            return nullptr;
        }
        std::FILE* file = _wfdopen(fd, L"wt, ccs=UTF-8");
        if (file == nullptr) {
            const DWORD code = RuntimeError();
            _close(fd);
            _wremove(temporary.c_str());
            SetLastError(code);
        }
        return file;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return nullptr;
}

}  // namespace

struct TextFile::Stream {
    std::FILE* file;
    bool writing;
    DWORD error_code = ERROR_SUCCESS;
    // Writing: the file written, and the path it takes the place of when it is closed.
    std::wstring temporary_path{};
    std::wstring final_path{};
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
    if (path == nullptr || path[0] == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    const DWORD refusal = RefusalToReplace(path);
    if (refusal != ERROR_SUCCESS) {
        SetLastError(refusal);
        return false;
    }
    std::wstring final_path;
    try {
        final_path = path;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    std::wstring temporary;
    std::FILE* file = CreateTemporarySibling(path, temporary);
    if (file == nullptr) {
        return false;
    }
    stream_ = new (std::nothrow) Stream{file, true};
    if (stream_ == nullptr) {
        std::fclose(file);
        _wremove(temporary.c_str());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    stream_->temporary_path = std::move(temporary);
    stream_->final_path = std::move(final_path);
    return true;
}

bool TextFile::Close() noexcept {
    if (stream_ == nullptr) {
        return true;
    }
    SetLastError(ERROR_SUCCESS);
    errno = 0;
    // Closing writes out what the runtime still buffers.
    bool closed = std::fclose(stream_->file) == 0;
    DWORD code = closed ? ERROR_SUCCESS : RuntimeError();
    const bool writing = stream_->writing;
    if (writing) {
        // Only a whole file takes the path's place, in one step, so that a reader sees the old
        // file or the new one and never one half written.
        if (closed && MoveFileExW(stream_->temporary_path.c_str(), stream_->final_path.c_str(),
                                  MOVEFILE_REPLACE_EXISTING) == FALSE) {
            closed = false;
            code = GetLastError();
        }
        if (!closed) {
            _wremove(stream_->temporary_path.c_str());
        }
    }
    delete stream_;
    stream_ = nullptr;
    if (!closed && writing) {
        SetLastError(code);
        return false;
    }
    return true;
}

void TextFile::Discard() noexcept {
    if (stream_ == nullptr) {
        return;
    }
    // Clean-up after a failure leaves the failure's reason as it was.
    const DWORD reason = GetLastError();
    std::fclose(stream_->file);
    if (stream_->writing) {
        _wremove(stream_->temporary_path.c_str());
    }
    delete stream_;
    stream_ = nullptr;
    SetLastError(reason);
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

// The runtime decodes one unit a call; a block is that many calls.
std::size_t TextFile::ReadUnits(OLECHAR* units, std::size_t count) noexcept {
    std::size_t done = 0;
    while (done < count && ReadUnit(units[done])) {
        ++done;
    }
    return done;
}

// The runtime's buffer is its own: what it holds is not known here, so a block is read whole.
std::size_t TextFile::ReadBufferedUnits(OLECHAR* units, std::size_t count) noexcept {
    return ReadUnits(units, count);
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
