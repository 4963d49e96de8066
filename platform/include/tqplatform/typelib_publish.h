// How a module makes its type library known. On Windows the module's TYPELIB resource is the
// library and the real LoadTypeLib reads it, so both calls do nothing there. On POSIX a module
// (shared library or program) publishes its description when it is loaded, typically from a
// load-time constructor, and withdraws it when it is unloaded; LoadTypeLibEx(path) then finds
// the library of the module at that path.
#pragma once

#include <iterator>

#include "automation.h"
#include "typelib_description.h"

namespace tq {

#if defined(_WIN32)
inline HRESULT PublishTypeLibrary(HMODULE /*module*/,
                                  const typelib::TypeLibraryDescription& /*outline*/) noexcept {
    return S_OK;
}
inline void WithdrawTypeLibrary(HMODULE /*module*/) noexcept {}

// A module's own type library, for the module itself (its IDispatch): read from its file.
inline HRESULT LoadModuleTypeLibrary(HMODULE module, ITypeLib** library) noexcept {
    if (library == nullptr) {
        return E_INVALIDARG;
    }
    *library = nullptr;
    OLECHAR path[32768];
    DWORD length = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    if (length == 0 || length >= std::size(path)) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    return LoadTypeLibEx(path, REGKIND_NONE, library);
}
#else
// module is the module's load base address (dladdr's dli_fbase for any address in it). The
// description is static data of the module and must stay valid until it is withdrawn. A
// module publishes one library; publishing again replaces it. E_INVALIDARG for a description
// that names a type it does not contain, or has an interface without a known base.
TQPLATFORM_API HRESULT PublishTypeLibrary(HMODULE module,
                                          const typelib::TypeLibraryDescription& outline) noexcept;
TQPLATFORM_API void WithdrawTypeLibrary(HMODULE module) noexcept;

// A module's own published type library, for the module itself (its IDispatch). Unlike
// LoadTypeLibEx it does not keep the module loaded: a module that kept its own library would
// keep itself loaded for ever. The module releases the library before it withdraws it.
// TYPE_E_CANTLOADLIBRARY when the module has published nothing.
TQPLATFORM_API HRESULT LoadModuleTypeLibrary(HMODULE module, ITypeLib** library) noexcept;

// An ITypeLib served from a description directly, for tests and for tools that hold one: the
// caller keeps the description alive for as long as the library is referenced.
TQPLATFORM_API HRESULT CreateTypeLibraryFromDescription(
    const typelib::TypeLibraryDescription& outline, ITypeLib** library) noexcept;

// The module that holds an address, as PublishTypeLibrary wants it; null when none does.
TQPLATFORM_API HMODULE ModuleOfAddress(const void* address) noexcept;
#endif

}  // namespace tq
