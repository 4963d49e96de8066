// The UTF-8 text stream for POSIX hosts: decoding, encoding, byte-order marks and CR LF.
#include "tqplatform/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "safe_files.h"
#include "tqplatform/oletext.h"
#include "tqplatform/syserror.h"
#include "tqplatform/testing/io_failure_hook.h"

#include "../common/utf8_codec.h"

namespace {

std::atomic<tq::test_hooks::FileFailureHook> g_file_failure_hook{nullptr};

// The error number a test wants this read or write to fail with, or 0.
int InjectedFailure(tq::test_hooks::FileCall call) noexcept {
    tq::test_hooks::FileFailureHook hook = g_file_failure_hook.load(std::memory_order_acquire);
    return hook == nullptr ? 0 : hook(call);
}

ssize_t ReadSome(int fd, unsigned char* into, std::size_t count) noexcept {
    if (int injected = InjectedFailure(tq::test_hooks::FileCall::Read)) {
        errno = injected;
        return -1;
    }
    return ::read(fd, into, count);
}

ssize_t WriteSome(int fd, const unsigned char* from, std::size_t count) noexcept {
    if (int injected = InjectedFailure(tq::test_hooks::FileCall::Write)) {
        errno = injected;
        return -1;
    }
    return ::write(fd, from, count);
}

}  // namespace

namespace tq::test_hooks {

void SetFileFailure(FileFailureHook hook) noexcept {
    g_file_failure_hook.store(hook, std::memory_order_release);
}

}  // namespace tq::test_hooks

namespace tq {

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// The longest output of one unit: a UTF-8 sequence of four bytes, or CR LF.
constexpr std::size_t kLongestEncoding = 4;

constexpr OLECHAR kCarriageReturn = 0x000D;
constexpr OLECHAR kLineFeed = 0x000A;
using utf8::kReplacement;

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Windows tells a missing folder on the way from a missing file; callers show the difference.
DWORD OpenError(int error_number, const std::string& path) {
    if (error_number == ENOENT) {
        std::size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash != 0) {
            struct stat folder {};
            if (::stat(path.substr(0, slash).c_str(), &folder) != 0) {
                return ERROR_PATH_NOT_FOUND;
            }
        }
    }
    return Win32ErrorFromErrno(error_number);
}

// Only a regular file is read: a FIFO or a device would block the reader or never end (a link
// to /dev/zero is one endless token). ERROR_SUCCESS when the file may be read, which then
// reads blocking again.
DWORD RefusalToRead(int fd) noexcept {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    if (const DWORD refusal = posix::ReadRefusal(status); refusal != ERROR_SUCCESS) {
        return refusal;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
}

bool Utf8Path(const OLECHAR* path, std::string& out) noexcept {
    try {
        out = Utf16ToUtf8(OleStringView(path == nullptr ? OLESTR("") : path));
        return true;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

// A new file takes the place of what stands at its path once it is complete, a link included,
// which is replaced and never followed. A folder cannot be replaced; that is refused before
// anything is written, as creating a file over it always was. ERROR_SUCCESS when the path may
// be written.
DWORD RefusalToReplace(const std::string& path) noexcept {
    if (path.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    struct stat existing {};
    if (path.back() == '/' ||
        (::lstat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))) {
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

}  // namespace

struct TextFile::Stream {
    explicit Stream(int descriptor, bool for_writing) noexcept
        : fd(descriptor), writing(for_writing) {}

    // Makes at least `count` bytes available from `position`, unless the file ends first.
    bool Ensure(std::size_t count) noexcept {
        while (length - position < count) {
            if (source_done) {
                return false;
            }
            if (position != 0) {
                std::memmove(buffer, buffer + position, length - position);
                length -= position;
                position = 0;
            }
            ssize_t got = ReadSome(fd, buffer + length, kBufferSize - length);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                Fail(Win32ErrorFromErrno(errno));
                source_done = true;
            } else if (got == 0) {
                source_done = true;
            } else {
                length += static_cast<std::size_t>(got);
            }
        }
        return true;
    }
    // The first error is the one the stream reports; the thread's last error gets each one.
    void Fail(DWORD code) noexcept {
        SetLastError(code);
        if (!error) {
            error = true;
            error_code = code;
        }
    }

    int Peek(std::size_t offset) noexcept {
        return Ensure(offset + 1) ? buffer[position + offset] : -1;
    }

    void SkipByteOrderMark() noexcept {
        if (Peek(0) == 0xEF && Peek(1) == 0xBB && Peek(2) == 0xBF) {
            position += 3;
        } else if (Peek(0) == 0xFF && Peek(1) == 0xFE) {
            position += 2;
            utf16 = true;
        }
    }

    // One unit as the file holds it, before CR LF is folded.
    bool RawUnit(OLECHAR& unit) noexcept {
        if (has_low) {
            has_low = false;
            unit = low;
            return true;
        }
        return utf16 ? Utf16Unit(unit) : Utf8Unit(unit);
    }

    bool Utf16Unit(OLECHAR& unit) noexcept {
        if (!Ensure(2)) {
            // A dangling odd byte at the end is no unit; the system's text mode drops it too.
            position = length;
            return false;
        }
        unit = static_cast<OLECHAR>(buffer[position] | (buffer[position + 1] << 8));
        position += 2;
        return true;
    }

    bool Utf8Unit(OLECHAR& unit) noexcept {
        if (Peek(0) < 0) {
            return false;
        }
        utf8::Decoded decoded = utf8::Decode([this](std::size_t offset) { return Peek(offset); });
        position += decoded.Length;
        if (decoded.CodePoint < 0x10000) {
            unit = static_cast<OLECHAR>(decoded.CodePoint);
        } else {
            char32_t offset = decoded.CodePoint - 0x10000;
            unit = static_cast<OLECHAR>(0xD800 + (offset >> 10));
            low = static_cast<OLECHAR>(0xDC00 + (offset & 0x3FF));
            has_low = true;
        }
        return true;
    }

    bool ReadUnit(OLECHAR& unit) noexcept {
        OLECHAR current = 0;
        if (has_pushback) {
            has_pushback = false;
            current = pushback;
        } else if (!RawUnit(current)) {
            end = !error;
            return false;
        }
        if (current == kCarriageReturn) {
            OLECHAR next = 0;
            if (RawUnit(next)) {
                if (next == kLineFeed) {
                    current = kLineFeed;
                } else {
                    pushback = next;
                    has_pushback = true;
                }
            }
        }
        unit = current;
        return true;
    }

    // The units of ReadUnit in a loop, with the common case decoded straight from the buffer:
    // a run of ASCII bytes other than CR is its own units, one byte each, with nothing waiting.
    // Whether the next unit, with the unit after a CR that folding looks at, is in the buffer
    // already, or no read of the system is left to make.
    bool NextUnitBuffered() const noexcept {
        constexpr std::size_t kLongestUnitWithFolding = 5;  // a CR and a four-byte sequence
        return source_done || has_low || length - position >= kLongestUnitWithFolding;
    }

    std::size_t ReadUnits(OLECHAR* units, std::size_t count, bool whole) noexcept {
        std::size_t done = 0;
        while (done < count) {
            if (!utf16 && !has_low && !has_pushback) {
                const std::size_t run = std::min(count - done, length - position);
                const unsigned char* bytes = buffer + position;
                std::size_t taken = 0;
                // Eight bytes at a time while none of them is above 0x7F or a CR.
                constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
                constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
                while (taken + sizeof(std::uint64_t) <= run) {
                    std::uint64_t word = 0;
                    std::memcpy(&word, bytes + taken, sizeof word);
                    const std::uint64_t carriage_returns = word ^ (kEveryByte * kCarriageReturn);
                    if ((word & kTopBits) != 0 ||
                        ((carriage_returns - kEveryByte) & ~carriage_returns & kTopBits) != 0) {
                        break;
                    }
                    for (std::size_t byte = 0; byte < sizeof word; ++byte) {
                        units[done + taken + byte] = bytes[taken + byte];
                    }
                    taken += sizeof word;
                }
                while (taken < run && bytes[taken] < 0x80 && bytes[taken] != kCarriageReturn) {
                    units[done + taken] = bytes[taken];
                    ++taken;
                }
                position += taken;
                done += taken;
                if (done == count) {
                    break;
                }
            }
            if (!whole && done > 0 && !NextUnitBuffered()) {
                break;
            }
            if (!ReadUnit(units[done])) {
                break;
            }
            ++done;
        }
        return done;
    }

    bool Flush() noexcept {
        std::size_t done = 0;
        while (done < length) {
            ssize_t put = WriteSome(fd, buffer + done, length - done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                Fail(Win32ErrorFromErrno(put < 0 ? errno : 0));
                // What could not be written is lost; the stream goes on after it.
                length = 0;
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
        length = 0;
        return true;
    }

    void Put(unsigned value) noexcept { buffer[length++] = static_cast<unsigned char>(value); }
    void PutCodePoint(char32_t code_point) noexcept {
        utf8::Encode(code_point, [this](char32_t byte) { Put(byte); });
    }
    // A high surrogate waits for the next unit, which may come with the next call.
    void Encode(OLECHAR value) noexcept {
        auto unit = static_cast<char32_t>(value);
        if (has_high) {
            has_high = false;
            if (IsLowSurrogate(unit)) {
                PutCodePoint(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                             (unit - 0xDC00));
                return;
            }
            PutCodePoint(kReplacement);
        }
        if (IsHighSurrogate(unit)) {
            high = value;
            has_high = true;
        } else if (IsLowSurrogate(unit)) {
            PutCodePoint(kReplacement);
        } else if (value == kLineFeed) {
            Put(kCarriageReturn);
            Put(kLineFeed);
        } else {
            PutCodePoint(unit);
        }
    }
    // Room for the longest encoding of one unit, plus a replacement for a waiting surrogate.
    bool MakeRoom() noexcept { return kBufferSize - length >= 2 * kLongestEncoding || Flush(); }

    int fd;
    bool writing;
    bool source_done = false;
    bool end = false;
    bool error = false;
    bool utf16 = false;
    bool has_low = false;
    bool has_pushback = false;
    bool has_high = false;
    OLECHAR low = 0;
    OLECHAR pushback = 0;
    OLECHAR high = 0;
    DWORD error_code = ERROR_SUCCESS;
    std::size_t position = 0;
    std::size_t length = 0;
    // Writing: the file written, and the path it takes the place of when it is closed.
    std::string temporary_path;
    std::string final_path;
    unsigned char buffer[kBufferSize];
};

TextFile::~TextFile() {
    Close();
}

bool TextFile::OpenForReading(const OLECHAR* path) noexcept {
    Close();
    std::string native;
    if (!Utf8Path(path, native)) {
        return false;
    }
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever if none comes; what
    // the file is, is known only once it is open.
    posix::Descriptor file(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen()) {
        SetLastError(OpenError(errno, native));
        return false;
    }
    const DWORD refusal = RefusalToRead(file.Get());
    if (refusal != ERROR_SUCCESS) {
        SetLastError(refusal);
        return false;
    }
    stream_ = new (std::nothrow) Stream(file.Get(), false);
    if (stream_ == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    file.Release();
    stream_->SkipByteOrderMark();
    return true;
}

bool TextFile::CreateForWriting(const OLECHAR* path) noexcept {
    Close();
    std::string native;
    if (!Utf8Path(path, native)) {
        return false;
    }
    const DWORD refusal = RefusalToReplace(native);
    if (refusal != ERROR_SUCCESS) {
        SetLastError(refusal);
        return false;
    }
    std::string temporary;
    posix::Descriptor file = posix::CreateExclusiveSibling(native, temporary);
    if (!file.IsOpen()) {
        SetLastError(OpenError(errno, temporary.empty() ? native : temporary));
        return false;
    }
    stream_ = new (std::nothrow) Stream(file.Get(), true);
    if (stream_ == nullptr) {
        ::unlink(temporary.c_str());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    file.Release();
    stream_->temporary_path = std::move(temporary);
    stream_->final_path = std::move(native);
    stream_->Put(0xEF);
    stream_->Put(0xBB);
    stream_->Put(0xBF);
    return true;
}

bool TextFile::Close() noexcept {
    if (stream_ == nullptr) {
        return true;
    }
    bool written = true;
    if (stream_->writing) {
        if (stream_->has_high) {
            stream_->has_high = false;
            stream_->PutCodePoint(kReplacement);
        }
        written = stream_->Flush();
    }
    DWORD code = GetLastError();
    // Some file systems report a failed write only when the file is closed.
    if (::close(stream_->fd) != 0 && stream_->writing && written && errno != EINTR) {
        written = false;
        code = Win32ErrorFromErrno(errno);
    }
    if (stream_->writing) {
        // Only a whole file takes the path's place, in one step, so that a reader sees the old
        // file or the new one and never one half written.
        if (written &&
            ::rename(stream_->temporary_path.c_str(), stream_->final_path.c_str()) != 0) {
            written = false;
            code = Win32ErrorFromErrno(errno);
        }
        if (!written) {
            ::unlink(stream_->temporary_path.c_str());
        }
    }
    delete stream_;
    stream_ = nullptr;
    if (!written) {
        SetLastError(code);
    }
    return written;
}

void TextFile::Discard() noexcept {
    if (stream_ == nullptr) {
        return;
    }
    ::close(stream_->fd);
    if (stream_->writing) {
        ::unlink(stream_->temporary_path.c_str());
    }
    delete stream_;
    stream_ = nullptr;
}

bool TextFile::ReadUnit(OLECHAR& unit) noexcept {
    return stream_ != nullptr && !stream_->writing && stream_->ReadUnit(unit);
}

std::size_t TextFile::ReadUnits(OLECHAR* units, std::size_t count) noexcept {
    return stream_ != nullptr && !stream_->writing ? stream_->ReadUnits(units, count, true) : 0;
}

std::size_t TextFile::ReadBufferedUnits(OLECHAR* units, std::size_t count) noexcept {
    return stream_ != nullptr && !stream_->writing ? stream_->ReadUnits(units, count, false) : 0;
}

bool TextFile::AtEnd() const noexcept {
    return stream_ != nullptr && stream_->end;
}

bool TextFile::HasError() const noexcept {
    return stream_ != nullptr && stream_->error;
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
    Stream& stream = *stream_;
    std::size_t index = 0;
    while (index < count) {
        // ASCII other than LF, with no surrogate waiting, is its own byte: most of any text.
        // While the buffer keeps the room that MakeRoom asks for, such units go straight in;
        // the unit that finds too little room flushes below, as every unit would.
        if (!stream.has_high) {
            unsigned char* const bytes = stream.buffer;
            std::size_t length = stream.length;
            constexpr std::size_t kRoomyLength = kBufferSize - 2 * kLongestEncoding;
            while (index < count && length <= kRoomyLength && units[index] < 0x80 &&
                   units[index] != kLineFeed) {
                bytes[length++] = static_cast<unsigned char>(units[index]);
                ++index;
            }
            stream.length = length;
            if (index == count) {
                break;
            }
        }
        if (!stream.MakeRoom()) {
            return index;
        }
        stream.Encode(units[index]);
        ++index;
    }
    return count;
}

bool DeleteFileAtPath(const OLECHAR* path) noexcept {
    std::string native;
    return Utf8Path(path, native) && ::unlink(native.c_str()) == 0;
}

}  // namespace tq
