// The thread's last error, local time, system message texts and the errno mapping.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "test_support.h"
#include "tqplatform/syserror.h"

namespace {

TEST(LastError, BelongsToTheThread) {
    // Thread creation and joining are system calls that may set the last error themselves, so
    // the two threads compare their values while both are running, in lock step on atomics.
    std::atomic<int> step{0};
    DWORD seen_there = 99;
    DWORD kept_there = 0;
    std::thread other([&] {
        seen_there = GetLastError();
        SetLastError(5);
        step = 1;
        while (step.load() != 2) {
        }
        kept_there = GetLastError();
    });
    while (step.load() != 1) {
    }
    SetLastError(1234);
    DWORD kept_here = GetLastError();
    step = 2;
    other.join();
    EXPECT_EQ(seen_there, 0U);
    EXPECT_EQ(kept_there, 5U);
    EXPECT_EQ(kept_here, 1234U);
}

DATE ToDate(SYSTEMTIME time) {
    time.wMilliseconds = 0;
    DATE date = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&time, &date));
    return date;
}

TEST(LocalTime, AgreesWithTheCLibrary) {
    SYSTEMTIME platform{};
    GetLocalTime(&platform);
    std::time_t now = std::time(nullptr);
    std::tm local = *std::localtime(&now);
    SYSTEMTIME library{};
    library.wYear = static_cast<WORD>(local.tm_year + 1900);
    library.wMonth = static_cast<WORD>(local.tm_mon + 1);
    library.wDay = static_cast<WORD>(local.tm_mday);
    library.wHour = static_cast<WORD>(local.tm_hour);
    library.wMinute = static_cast<WORD>(local.tm_min);
    library.wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);

    EXPECT_NEAR(ToDate(platform), ToDate(library), 2.0 / 86400.0);
    EXPECT_EQ(platform.wDayOfWeek, local.tm_wday);
    EXPECT_LT(platform.wMilliseconds, 1000);
}

TEST(FormatMessage, KnownCodeEndsWithALineBreak) {
    for (HRESULT code : {E_FAIL, E_INVALIDARG, E_OUTOFMEMORY}) {
        SCOPED_TRACE(::testing::PrintToString(tq::test::Hr{code}));
        OLECHAR text[512] = {};
        DWORD written = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, static_cast<DWORD>(code), 0, text, 512, nullptr);
        ASSERT_GT(written, 2U);
        EXPECT_EQ(written, tq::OleLength(text));
        EXPECT_EQ(text[written - 2], '\r');
        EXPECT_EQ(text[written - 1], '\n');
    }
}

TEST(FormatMessage, TooSmallABuffer) {
    OLECHAR text[3] = {};
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(E_FAIL), 0, text, 3, nullptr),
              0U);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

#ifndef _WIN32
// What this layer itself decides: which codes have a text, and where Win32 codes take it from.
TEST(FormatMessage, UnknownCodeHasNoText) {
    OLECHAR text[256] = {};
    SetLastError(0);
    EXPECT_EQ(
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80041234U, 0, text, 256, nullptr),
        0U);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST(FormatMessage, OnlyTheSystemTableIsServed) {
    OLECHAR text[256] = {};
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, OLESTR("x"), 0, 0, text, 256, nullptr),
              0U);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

// Every code that this layer's type library and registry functions return has a text, so that a
// tool's failure line says what went wrong (unregistering what was never registered gives
// TYPE_E_REGISTRYACCESS). That one has the system's own words, which people search for. A file
// that a reader refuses for what it is has no errno of its own: its text is this layer's.
TEST(FormatMessage, CodesWithoutAnErrnoHaveTexts) {
    struct Case {
        HRESULT Code;
        const char* Text;
    };
    constexpr const char* kNoRegularFile =
        "The file is a device, a pipe or a socket, not a regular file.";
    const Case cases[] = {
        {static_cast<HRESULT>(ERROR_BAD_FILE_TYPE), kNoRegularFile},
        {HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE), kNoRegularFile},
        {TYPE_E_REGISTRYACCESS, "Error accessing the OLE registry."},
        {TYPE_E_LIBNOTREGISTERED, "The type library is not registered."},
        {TYPE_E_UNDEFINEDTYPE, "The type referred to is not known."},
        {TYPE_E_INVALIDSTATE, "A type is referred to before it is complete."},
        {TYPE_E_WRONGTYPEKIND, "The type is of the wrong kind for this operation."},
        {TYPE_E_ELEMENTNOTFOUND, "The element was not found."},
        {TYPE_E_AMBIGUOUSNAME, "The name is ambiguous."},
        {TYPE_E_BADMODULEKIND, "The module is of the wrong kind for this operation."},
        {TYPE_E_IOERROR, "Reading or writing the type library failed."},
        {TYPE_E_CANTLOADLIBRARY, "The type library or its module could not be loaded."},
        {REGDB_E_READREGDB, "The registry could not be read."},
        {REGDB_E_WRITEREGDB, "The registry could not be written."},
        {REGDB_E_CLASSNOTREG, "The class is not registered."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(tq::test::Hr{test.Code}));
        OLECHAR text[512] = {};
        ASSERT_NE(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(test.Code), 0, text, 512, nullptr),
                  0U);
        EXPECT_EQ(tq::Utf16ToUtf8(OleStringView(text)), std::string(test.Text) + "\r\n");
    }
}

TEST(FormatMessage, Win32CodesTakeTheOperatingSystemText) {
    struct Case {
        DWORD code;
        int error_number;
    };
    const Case cases[] = {
        {static_cast<DWORD>(E_INVALIDARG), EINVAL},
        {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), ENOENT},
        {ERROR_ACCESS_DENIED, EACCES},
        {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)), EFBIG},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.code);
        OLECHAR text[512] = {};
        ASSERT_NE(
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, test.code, 0, text, 512, nullptr),
            0U);
        EXPECT_EQ(tq::Utf16ToUtf8(OleStringView(text)),
                  std::string(std::strerror(test.error_number)) + "\r\n");
    }
}
#endif

TEST(ErrnoMapping, ToWin32) {
    // The codes that file opening and writing report to callers.
    struct Case {
        int error_number;
        DWORD expected;
    };
    const Case cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EROFS, ERROR_WRITE_PROTECT},
        {ENOSPC, ERROR_DISK_FULL},
        {EFBIG, ERROR_FILE_TOO_LARGE},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EDOM, ERROR_INVALID_FUNCTION},  // no closer match
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.error_number);
        EXPECT_EQ(tq::Win32ErrorFromErrno(test.error_number), test.expected);
    }
}

TEST(ErrnoMapping, FromWin32) {
    // System messages of Win32 codes are the texts of these numbers.
    struct Case {
        DWORD win32_error;
        int expected;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, 0},
        {ERROR_FILE_NOT_FOUND, ENOENT},
        {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_ACCESS_DENIED, EACCES},
        {ERROR_OUTOFMEMORY, ENOMEM},
        {ERROR_DISK_FULL, ENOSPC},
        {ERROR_FILE_TOO_LARGE, EFBIG},
        {ERROR_MR_MID_NOT_FOUND, 0},  // no number stands for it
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.win32_error);
        EXPECT_EQ(tq::ErrnoFromWin32Error(test.win32_error), test.expected);
    }
}

// Each number that has a code of its own comes back from it.
TEST(ErrnoMapping, RoundTrip) {
    for (int error_number : {ENOENT, EACCES, EBADF, ENOMEM, EROFS, EIO, EBUSY, EEXIST, EINVAL,
                             EPIPE, ENOSPC, EFBIG, ENAMETOOLONG, ENOTEMPTY, EMLINK}) {
        SCOPED_TRACE(error_number);
        EXPECT_EQ(tq::ErrnoFromWin32Error(tq::Win32ErrorFromErrno(error_number)), error_number);
    }
}

}  // namespace
