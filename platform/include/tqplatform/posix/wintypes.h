// Fixed-width base types, result codes and GUIDs of the automation platform, for POSIX hosts.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(TQPLATFORM_BUILDING)
#define TQPLATFORM_API __attribute__((visibility("default")))
#else
#define TQPLATFORM_API
#endif

// x86-64 has one calling convention; the macros keep declarations spelled as on Windows.
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI
#define STDAPI extern "C" TQPLATFORM_API HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" TQPLATFORM_API type STDAPICALLTYPE
#define WINOLEAUTAPI STDAPI
#define WINOLEAUTAPI_(type) STDAPI_(type)

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using CHAR = char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using LONG64 = std::int64_t;
using ULONG64 = std::uint64_t;
using BOOL = std::int32_t;
using FLOAT = float;
using DOUBLE = double;
using BOOLEAN = BYTE;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using SIZE_T = std::size_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;

using LPSTR = CHAR*;
using LPCSTR = const CHAR*;

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
#define OLESTR(str) u##str
#define TEXT(str) u##str

using HRESULT = LONG;
using SCODE = LONG;
using LCID = DWORD;
using LANGID = WORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using HANDLE = void*;
using HINSTANCE = void*;
using HMODULE = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Result codes: the platform's values, as signed 32-bit numbers.
#define TQ_HR(value) static_cast<HRESULT>(static_cast<ULONG>(value))

#define S_OK TQ_HR(0x00000000)
#define S_FALSE TQ_HR(0x00000001)
#define NOERROR S_OK
#define E_NOTIMPL TQ_HR(0x80004001)
#define E_NOINTERFACE TQ_HR(0x80004002)
#define E_POINTER TQ_HR(0x80004003)
#define E_ABORT TQ_HR(0x80004004)
#define E_FAIL TQ_HR(0x80004005)
#define E_UNEXPECTED TQ_HR(0x8000FFFF)
#define E_ACCESSDENIED TQ_HR(0x80070005)
#define E_HANDLE TQ_HR(0x80070006)
#define E_OUTOFMEMORY TQ_HR(0x8007000E)
#define E_INVALIDARG TQ_HR(0x80070057)

#define STG_E_INVALIDFUNCTION TQ_HR(0x80030001)
#define STG_E_FILENOTFOUND TQ_HR(0x80030002)
#define STG_E_PATHNOTFOUND TQ_HR(0x80030003)
#define STG_E_TOOMANYOPENFILES TQ_HR(0x80030004)
#define STG_E_ACCESSDENIED TQ_HR(0x80030005)
#define STG_E_INVALIDHANDLE TQ_HR(0x80030006)
#define STG_E_INSUFFICIENTMEMORY TQ_HR(0x80030008)
#define STG_E_INVALIDPOINTER TQ_HR(0x80030009)
#define STG_E_WRITEFAULT TQ_HR(0x8003001D)
#define STG_E_READFAULT TQ_HR(0x8003001E)
#define STG_E_MEDIUMFULL TQ_HR(0x80030070)

#define DISP_E_UNKNOWNINTERFACE TQ_HR(0x80020001)
#define DISP_E_MEMBERNOTFOUND TQ_HR(0x80020003)
#define DISP_E_PARAMNOTFOUND TQ_HR(0x80020004)
#define DISP_E_TYPEMISMATCH TQ_HR(0x80020005)
#define DISP_E_UNKNOWNNAME TQ_HR(0x80020006)
#define DISP_E_NONAMEDARGS TQ_HR(0x80020007)
#define DISP_E_BADVARTYPE TQ_HR(0x80020008)
#define DISP_E_EXCEPTION TQ_HR(0x80020009)
#define DISP_E_OVERFLOW TQ_HR(0x8002000A)
#define DISP_E_BADINDEX TQ_HR(0x8002000B)
#define DISP_E_UNKNOWNLCID TQ_HR(0x8002000C)
#define DISP_E_ARRAYISLOCKED TQ_HR(0x8002000D)
#define DISP_E_BADPARAMCOUNT TQ_HR(0x8002000E)
#define DISP_E_PARAMNOTOPTIONAL TQ_HR(0x8002000F)
#define DISP_E_BADCALLEE TQ_HR(0x80020010)
#define DISP_E_NOTACOLLECTION TQ_HR(0x80020011)

#define CLASS_E_NOAGGREGATION TQ_HR(0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE TQ_HR(0x80040111)
#define CLASS_E_NOTLICENSED TQ_HR(0x80040112)
#define REGDB_E_READREGDB TQ_HR(0x80040150)
#define REGDB_E_WRITEREGDB TQ_HR(0x80040151)
#define REGDB_E_CLASSNOTREG TQ_HR(0x80040154)
#define CO_E_NOTINITIALIZED TQ_HR(0x800401F0)
#define CO_E_CLASSSTRING TQ_HR(0x800401F3)
#define CO_E_IIDSTRING TQ_HR(0x800401F4)
#define CO_E_DLLNOTFOUND TQ_HR(0x800401F8)
#define CO_E_ERRORINDLL TQ_HR(0x800401F9)
#define RPC_E_CHANGED_MODE TQ_HR(0x80010106)
#define SELFREG_E_TYPELIB TQ_HR(0x80040200)
#define SELFREG_E_CLASS TQ_HR(0x80040201)
#define TYPE_E_REGISTRYACCESS TQ_HR(0x8002801C)
#define TYPE_E_LIBNOTREGISTERED TQ_HR(0x8002801D)
#define TYPE_E_UNDEFINEDTYPE TQ_HR(0x80028027)
#define TYPE_E_INVALIDSTATE TQ_HR(0x80028029)
#define TYPE_E_WRONGTYPEKIND TQ_HR(0x8002802A)
#define TYPE_E_ELEMENTNOTFOUND TQ_HR(0x8002802B)
#define TYPE_E_AMBIGUOUSNAME TQ_HR(0x8002802C)
#define TYPE_E_BADMODULEKIND TQ_HR(0x800288BD)
#define TYPE_E_IOERROR TQ_HR(0x80028CA2)
#define TYPE_E_CANTLOADLIBRARY TQ_HR(0x80029C4A)

#define FACILITY_NULL 0
#define FACILITY_RPC 1
#define FACILITY_DISPATCH 2
#define FACILITY_STORAGE 3
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
#define FACILITY_WINDOWS 8

#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define IS_ERROR(hr) (static_cast<ULONG>(hr) >> 31 == SEVERITY_ERROR)
#define HRESULT_CODE(hr) (static_cast<HRESULT>(hr) & 0xFFFF)
#define HRESULT_FACILITY(hr) ((static_cast<HRESULT>(hr) >> 16) & 0x1FFF)
#define HRESULT_SEVERITY(hr) ((static_cast<HRESULT>(hr) >> 31) & 0x1)
#define MAKE_HRESULT(sev, fac, code)                                                         \
    static_cast<HRESULT>((static_cast<ULONG>(sev) << 31) | (static_cast<ULONG>(fac) << 16) | \
                         static_cast<ULONG>(code))

constexpr HRESULT HRESULT_FROM_WIN32(unsigned long error) {
    return static_cast<HRESULT>(error) <= 0
               ? static_cast<HRESULT>(error)
               : static_cast<HRESULT>((static_cast<ULONG>(error) & 0x0000FFFFU) |
                                      (static_cast<ULONG>(FACILITY_WIN32) << 16) | 0x80000000U);
}

// Win32 error codes that the layer reports.
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_NOT_READY 21L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_ENVVAR_NOT_FOUND 203L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_BAD_FILE_TYPE 222L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_NOACCESS 998L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_KEY_DELETED 1018L
#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_IO_DEVICE 1117L
#define ERROR_TOO_MANY_LINKS 1142L

// Languages and locales: only the neutral and default identifiers are meaningful here.
#define MAKELANGID(primary, sub) \
    static_cast<WORD>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary))
#define MAKELCID(lang, sort) \
    static_cast<DWORD>((static_cast<DWORD>(sort) << 16) | static_cast<DWORD>(lang))
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define SORT_DEFAULT 0x0
#define LANG_SYSTEM_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
#define LOCALE_SYSTEM_DEFAULT MAKELCID(LANG_SYSTEM_DEFAULT, SORT_DEFAULT)
#define LOCALE_USER_DEFAULT MAKELCID(LANG_USER_DEFAULT, SORT_DEFAULT)
#define LOCALE_NEUTRAL MAKELCID(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), SORT_DEFAULT)

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;

inline bool IsEqualGUID(REFGUID left, REFGUID right) {
    if (left.Data1 != right.Data1 || left.Data2 != right.Data2 || left.Data3 != right.Data3) {
        return false;
    }
    for (int index = 0; index < 8; ++index) {
        if (left.Data4[index] != right.Data4[index]) {
            return false;
        }
    }
    return true;
}
inline bool IsEqualIID(REFIID left, REFIID right) {
    return IsEqualGUID(left, right);
}
inline bool IsEqualCLSID(REFCLSID left, REFCLSID right) {
    return IsEqualGUID(left, right);
}
inline bool operator==(REFGUID left, REFGUID right) {
    return IsEqualGUID(left, right);
}

extern "C" TQPLATFORM_API const GUID GUID_NULL;
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

static_assert(sizeof(GUID) == 16);
static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4);
