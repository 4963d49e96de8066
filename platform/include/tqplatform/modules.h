// Entry points of loaded modules as typed function pointers, and the loader's own words for
// the last module that failed to load.
#pragma once

#include <string>

#include "automation.h"

namespace tq {

// GetProcAddress hands out one function type for all; the entry point's own type is the
// caller's knowledge. Converting through the generic function type keeps compilers from
// warning about the cast.
template <class Function>
Function ProcedureAs(FARPROC procedure) noexcept {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(procedure));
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
