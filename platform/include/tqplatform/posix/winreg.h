// The registry's classes root (HKEY_CLASSES_ROOT) and its functions, for POSIX hosts.
#pragma once

#include "winbase.h"
#include "wintypes.h"

// The whole classes root lives in one file: the one that TQ_REGISTRY_FILE names when it is set
// and not empty, otherwise $XDG_CONFIG_HOME/tqplatform/registry or, without that,
// $HOME/.config/tqplatform/registry. A missing file is an empty registry; its folders are
// made on the first change. Every change is one transaction of the whole file under a lock
// beside it (the file's name with ".lock"), so processes may register at the same time; a file
// that does not read back exactly as written is left alone and every call that needs it fails
// with ERROR_BADDB.
//
// Names of keys and values are compared with A-Z and a-z taken for the same letters and keep
// the case they were created with; "\\" separates the levels of a subkey path. A handle names
// a key by its path: a key deleted (or replaced) behind a handle is seen as deleted
// (ERROR_KEY_DELETED) or as the new key of that path.

struct HKEY__;  // NOLINT(bugprone-reserved-identifier): the platform's own name; never defined
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

namespace tq::detail {
// The predefined keys are the platform's fixed handle values, sign-extended as there.
inline HKEY PredefinedKey(std::uint32_t value) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle value, never dereferenced
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(value)));
}
}  // namespace tq::detail

#define TQ_PREDEFINED_KEY(value) (::tq::detail::PredefinedKey(value))
#define HKEY_CLASSES_ROOT TQ_PREDEFINED_KEY(0x80000000)
// Named so that code written for Windows compiles; there is nothing behind them here, and
// every call with them fails with ERROR_INVALID_HANDLE.
#define HKEY_CURRENT_USER TQ_PREDEFINED_KEY(0x80000001)
#define HKEY_LOCAL_MACHINE TQ_PREDEFINED_KEY(0x80000002)

#define DELETE 0x00010000
#define READ_CONTROL 0x00020000
#define WRITE_DAC 0x00040000
#define WRITE_OWNER 0x00080000
#define SYNCHRONIZE 0x00100000
#define STANDARD_RIGHTS_REQUIRED 0x000F0000
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000
#define MAXIMUM_ALLOWED 0x02000000
#define GENERIC_ALL 0x10000000
#define GENERIC_EXECUTE 0x20000000
#define GENERIC_WRITE 0x40000000
#define GENERIC_READ 0x80000000

// Of the rights a handle is opened with, these are checked: KEY_QUERY_VALUE for reading and
// listing values, KEY_SET_VALUE for changing them, KEY_ENUMERATE_SUB_KEYS for listing subkeys;
// as on Windows, creating and deleting keys are not limited by the handle.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ                                                                      \
    ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & \
     (~SYNCHRONIZE))
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & (~SYNCHRONIZE))
#define KEY_EXECUTE ((KEY_READ) & (~SYNCHRONIZE))
#define KEY_ALL_ACCESS                                                             \
    ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | \
      KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &                     \
     (~SYNCHRONIZE))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

// Every key is kept in the file, so a volatile key is kept like any other; links do not exist
// here, so REG_OPTION_CREATE_LINK fails with ERROR_INVALID_PARAMETER.
#define REG_OPTION_RESERVED 0x00000000
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_OPTION_CREATE_LINK 0x00000002
#define REG_OPTION_BACKUP_RESTORE 0x00000004
#define REG_OPTION_OPEN_LINK 0x00000008

#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

extern "C" {
TQPLATFORM_API LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved,
                                              LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                                              LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                              PHKEY phkResult, LPDWORD lpdwDisposition);
TQPLATFORM_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions,
                                            REGSAM samDesired, PHKEY phkResult);
TQPLATFORM_API LSTATUS WINAPI RegCloseKey(HKEY hKey);

// REG_SZ data is kept exactly as given, so it reads back with the terminating 0 counted in its
// size when the caller counted it, as the platform asks callers to.
TQPLATFORM_API LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved,
                                             DWORD dwType, const BYTE* lpData, DWORD cbData);
TQPLATFORM_API LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                               LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
TQPLATFORM_API LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// A key that still has subkeys is not deleted: ERROR_ACCESS_DENIED.
TQPLATFORM_API LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// A null or empty subkey deletes the key's subkeys and values and keeps the key.
TQPLATFORM_API LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);

// Subkeys are listed by name, the letters compared as capitals, as Windows lists them; values
// in the order they were first set. Keys have no class here (it reads as "") and their last
// write time is that of the file.
TQPLATFORM_API LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName,
                                            LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                                            LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
TQPLATFORM_API LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName,
                                            LPDWORD lpcchValueName, LPDWORD lpReserved,
                                            LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
TQPLATFORM_API LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass,
                                               LPDWORD lpReserved, LPDWORD lpcSubKeys,
                                               LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                               LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                               LPDWORD lpcbMaxValueLen,
                                               LPDWORD lpcbSecurityDescriptor,
                                               PFILETIME lpftLastWriteTime);
}
