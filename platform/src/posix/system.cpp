// The thread's last error code, local time and the system message texts.
#include "tqplatform/automation.h"
#include "tqplatform/oletext.h"
#include "tqplatform/syserror.h"

#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <type_traits>

namespace {

thread_local DWORD t_last_error = ERROR_SUCCESS;

struct Message {
    HRESULT code;
    const char* text;
};

// Our own wording for the codes the component reports.
constexpr Message kMessages[] = {
    {S_OK, "The operation completed successfully."},
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {STG_E_INVALIDFUNCTION, "The storage operation is not valid."},
    {STG_E_FILENOTFOUND, "The storage file was not found."},
    {STG_E_PATHNOTFOUND, "The storage path was not found."},
    {STG_E_TOOMANYOPENFILES, "Too many storage files are open."},
    {STG_E_ACCESSDENIED, "Access to the storage was denied."},
    {STG_E_INVALIDHANDLE, "The storage handle is not valid."},
    {STG_E_INSUFFICIENTMEMORY, "There is not enough memory for the storage operation."},
    {STG_E_INVALIDPOINTER, "A pointer passed to the storage is not valid."},
    {STG_E_WRITEFAULT, "Writing to the storage failed."},
    {STG_E_READFAULT, "Reading from the storage failed."},
    {STG_E_MEDIUMFULL, "The storage medium is full."},
    {DISP_E_UNKNOWNINTERFACE, "The interface identifier passed to the call is not known."},
    {DISP_E_MEMBERNOTFOUND, "The member was not found."},
    {DISP_E_PARAMNOTFOUND, "A parameter was not found."},
    {DISP_E_TYPEMISMATCH, "The value has the wrong type for this operation."},
    {DISP_E_UNKNOWNNAME, "The name is not known."},
    {DISP_E_NONAMEDARGS, "Named arguments are not accepted."},
    {DISP_E_BADVARTYPE, "The variant type is not valid."},
    {DISP_E_EXCEPTION, "The called member raised an exception."},
    {DISP_E_OVERFLOW, "The value does not fit into the target type."},
    {DISP_E_BADINDEX, "An index is outside the bounds of the array."},
    {DISP_E_UNKNOWNLCID, "The locale identifier is not known."},
    {DISP_E_ARRAYISLOCKED, "The array is locked and cannot be changed."},
    {DISP_E_BADPARAMCOUNT, "The number of parameters does not match the member."},
    {DISP_E_PARAMNOTOPTIONAL, "A required parameter is missing."},
    {DISP_E_BADCALLEE, "The called object is not valid."},
    {DISP_E_NOTACOLLECTION, "The object is not a collection."},
    {CLASS_E_NOAGGREGATION, "The class cannot be created as part of an aggregate."},
    {CLASS_E_CLASSNOTAVAILABLE, "The class factory cannot supply the requested class."},
    {CLASS_E_NOTLICENSED, "The class is not licensed for use."},
    {REGDB_E_CLASSNOTREG, "The class is not registered."},
    {CO_E_CLASSSTRING, "The class identifier text is not valid."},
    {REGDB_E_READREGDB, "The registry could not be read."},
    {REGDB_E_WRITEREGDB, "The registry could not be written."},
    {CO_E_NOTINITIALIZED, "CoInitialize has not been called on this thread."},
    {CO_E_DLLNOTFOUND, "The library of the class was not found."},
    {CO_E_ERRORINDLL, "The library of the class is not a valid server."},
    {RPC_E_CHANGED_MODE, "The thread's concurrency model cannot be changed once it is set."},
    {SELFREG_E_TYPELIB, "The server could not register or unregister its type library."},
    {SELFREG_E_CLASS, "The server could not register or unregister its classes."},
    // The type library codes that this layer returns. The registry's failure has the system's
    // own words, which are what people look up when a registration tool prints them.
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
    // Win32 codes that no errno stands for, as HRESULTs.
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "The specified module could not be found."},
    {HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), "The specified procedure could not be found."},
    {HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME), "The path is not valid."},
    {HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE),
     "The file is a device, a pipe or a socket, not a regular file."},
    {HRESULT_FROM_WIN32(ERROR_ENVVAR_NOT_FOUND), "The environment variable is not set."},
    {HRESULT_FROM_WIN32(ERROR_MORE_DATA), "More data is available."},
    {HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS), "No more data is available."},
    {HRESULT_FROM_WIN32(ERROR_NOACCESS), "The memory to be read or written is not accessible."},
    {HRESULT_FROM_WIN32(ERROR_BADDB), "The configuration registry database is corrupt."},
    {HRESULT_FROM_WIN32(ERROR_KEY_DELETED), "The registry key has been deleted."},
    {HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED), "The library's initialisation failed."},
};

std::string ErrnoText(int error_number) {
    char buffer[256] = {};
    // Whichever strerror_r the C library declares: the GNU one returns the text, the POSIX
    // one fills the buffer and returns a status.
    auto result = strerror_r(error_number, buffer, sizeof(buffer));
    if constexpr (std::is_same_v<decltype(result), char*>) {
        return result != nullptr ? std::string(result) : std::string();
    } else {
        return result == 0 ? std::string(buffer) : std::string();
    }
}

std::optional<std::string> OwnText(HRESULT code) {
    for (const Message& message : kMessages) {
        if (message.code == code) {
            return std::string(message.text);
        }
    }
    return std::nullopt;
}

// Win32 errors, bare or as HRESULTs, are told in the operating system's words where an errno
// stands for them, and in ours otherwise.
std::optional<std::string> MessageText(DWORD message_id) {
    auto code = static_cast<HRESULT>(message_id);
    std::optional<DWORD> win32_error;
    if (message_id <= 0xFFFF) {
        win32_error = message_id;
    } else if (HRESULT_FACILITY(code) == FACILITY_WIN32 &&
               HRESULT_SEVERITY(code) == SEVERITY_ERROR) {
        win32_error = static_cast<DWORD>(HRESULT_CODE(code));
    }
    if (win32_error) {
        if (int error_number = tq::ErrnoFromWin32Error(*win32_error); error_number != 0) {
            if (std::string text = ErrnoText(error_number); !text.empty()) {
                return text;
            }
        }
        return OwnText(HRESULT_FROM_WIN32(*win32_error));
    }
    return OwnText(code);
}

}  // namespace

extern "C" {

DWORD WINAPI GetLastError() {
    return t_last_error;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    t_last_error = dwErrCode;
}

void WINAPI GetLocalTime(SYSTEMTIME* lpSystemTime) {
    if (lpSystemTime == nullptr) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
    lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
    lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
    // A leap second is shown as the last ordinary one, as SYSTEMTIME has no room for it.
    lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    lpSystemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPWSTR lpBuffer, DWORD nSize, va_list* Arguments) {
    static_cast<void>(lpSource);
    static_cast<void>(dwLanguageId);
    static_cast<void>(Arguments);
    // Our texts have no inserts, so whether inserts are ignored makes no difference.
    if ((dwFlags & ~static_cast<DWORD>(FORMAT_MESSAGE_IGNORE_INSERTS)) !=
        FORMAT_MESSAGE_FROM_SYSTEM) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    std::optional<std::string> text = MessageText(dwMessageId);
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    OleString message = tq::Utf8ToUtf16(*text + "\r\n");
    if (lpBuffer == nullptr || message.size() >= nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::char_traits<OLECHAR>::copy(lpBuffer, message.data(), message.size());
    lpBuffer[message.size()] = 0;
    return static_cast<DWORD>(message.size());
}

}  // extern "C"
