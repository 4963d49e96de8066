// The process environment as the platform's UTF-16 text.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "tqplatform/automation.h"
#include "tqplatform/oletext.h"
#include "tqplatform/syserror.h"

// The C library's environment is not safe against changes from other threads while it is
// read; callers change it while nothing else runs, as they must with the C library itself.
extern "C" {

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
    try {
        if (lpName == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const char* value = std::getenv(tq::Utf16ToUtf8(lpName).c_str());
        if (value == nullptr) {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return 0;
        }
        OleString text = tq::Utf8ToUtf16(value);
        if (lpBuffer == nullptr || text.size() >= nSize) {
            return static_cast<DWORD>(text.size() + 1);
        }
        std::char_traits<OLECHAR>::copy(lpBuffer, text.data(), text.size());
        lpBuffer[text.size()] = 0;
        // An empty value returns 0 like a missing one; the last error tells them apart.
        if (text.empty()) {
            SetLastError(ERROR_SUCCESS);
        }
        return static_cast<DWORD>(text.size());
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
    try {
        if (lpName == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::string name = tq::Utf16ToUtf8(lpName);
        int result = lpValue == nullptr
                         ? ::unsetenv(name.c_str())
                         : ::setenv(name.c_str(), tq::Utf16ToUtf8(lpValue).c_str(), 1);
        if (result != 0) {
            SetLastError(tq::Win32ErrorFromErrno(errno));
            return FALSE;
        }
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

}  // extern "C"
