// The thread's last error code, the system message table, the environment and loadable modules,
// for POSIX hosts.
#pragma once

#include <cstdarg>

#include "wintypes.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

extern "C" {
TQPLATFORM_API DWORD WINAPI GetLastError();
TQPLATFORM_API void WINAPI SetLastError(DWORD dwErrCode);

// Only FORMAT_MESSAGE_FROM_SYSTEM with FORMAT_MESSAGE_IGNORE_INSERTS into a caller's buffer
// is served; anything else fails with ERROR_NOT_SUPPORTED.
TQPLATFORM_API DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                           DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize,
                                           va_list* Arguments);
}

struct SYSTEMTIME;
extern "C" TQPLATFORM_API void WINAPI GetLocalTime(SYSTEMTIME* lpSystemTime);

// 100-nanosecond intervals since 1 January 1601 (UTC).
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;

// Accepted where the platform's signatures take it; there are no security descriptors here.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

extern "C" {
// The process environment as UTF-16 text. A name that is not set gives 0 and
// ERROR_ENVVAR_NOT_FOUND; a buffer too small for the value gives the size it needs, its
// terminating 0 counted. A null value removes the variable.
TQPLATFORM_API DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
TQPLATFORM_API BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
}

// Loadable modules. An HMODULE (and the HINSTANCE that DllMain receives) is the address at
// which the module's image starts, so any code can find the handle of the module it belongs
// to from one of its own addresses, as on Windows.
using FARPROC = INT_PTR(WINAPI*)();

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

extern "C" {
// A name without a folder is looked for beside the executable first, then where the dynamic
// loader looks; a name without an extension gets ".so". Each successful load counts once, and
// each FreeLibrary takes one count back; at zero the module is unloaded. A module that cannot
// be loaded gives ERROR_MOD_NOT_FOUND (the loader's own words: tq::LastModuleLoadError in
// tqplatform/modules.h), one whose DllMain refuses to attach ERROR_DLL_INIT_FAILED.
TQPLATFORM_API HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
// The flags that only choose folders to search are accepted and have no effect, since the
// search above is the same for all; the ones asking for an image that is mapped but not run
// fail with ERROR_NOT_SUPPORTED. hFile must be null.
TQPLATFORM_API HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
TQPLATFORM_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// Only names, no ordinals; only what the module itself exports, not what it imports.
TQPLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// The full path of the module (null: the executable). A buffer too small receives as much as
// fits with a terminating 0; the result is then nSize and the last error
// ERROR_INSUFFICIENT_BUFFER. Otherwise the result is the length without the terminating 0.
TQPLATFORM_API DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// A module already loaded, by its file name or full path (null: the executable); its count
// is unchanged.
TQPLATFORM_API HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
TQPLATFORM_API BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName,
                                              HMODULE* phModule);
// There are no thread notifications to turn off: DllMain is only told of process attach and
// detach here.
TQPLATFORM_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);
}
