// TEMPORARY stand-in until the platform branch lands.
#pragma once
#include "automation.h"
#include "typelib_spec.h"
namespace tq {
inline HRESULT PublishTypeLibrary(HMODULE, const typelib::TypeLibrarySpec&) noexcept { return S_OK; }
inline void WithdrawTypeLibrary(HMODULE) noexcept {}
}
