// Entry points of loaded modules as typed function pointers, and the loader's own words for
// the last module that failed to load.
#pragma once

#include <string>

#include "automation.h"
#include "oletext.h"

namespace tq {

// GetProcAddress hands out one function type for all; the entry point's own type is the
// caller's knowledge. Converting through the generic function type keeps compilers from
// warning about the cast.
template <class Function>
Function ProcedureAs(FARPROC procedure) noexcept {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(procedure));
}

// The full path of a module's file (the program's for null), read into a buffer that grows
// until the whole path fits, since long paths do not fit the classic limit. Empty, with the
// thread's last error set, when it cannot be read.
inline OleString ModuleFileName(HMODULE module) {
    OleString path(260, OLECHAR{});
    for (;;) {
        DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return {};
        }
        path.resize(path.size() * 2);
    }
}

#if defined(_WIN32)
// The system's message for the last error says everything there is to say there.
inline std::string LastModuleLoadError() {
    return {};
}
#else
// What the dynamic loader said when LoadLibraryW last failed on this thread ("" when the
// failure was not the loader's), for messages to people: the error code alone cannot tell a
// missing file from a missing dependency or an unresolved symbol.
TQPLATFORM_API std::string LastModuleLoadError();

namespace detail {
// Called by the load-time hook of an in-process server (tq::inproc_entry) when its DllMain
// refuses DLL_PROCESS_ATTACH, so that LoadLibraryW can fail as on Windows.
TQPLATFORM_API void ReportRefusedAttach(HINSTANCE instance) noexcept;
}  // namespace detail
#endif

}  // namespace tq
