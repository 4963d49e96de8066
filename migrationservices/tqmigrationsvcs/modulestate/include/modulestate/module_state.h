// CModuleState: what every service object shares with the module that serves it: the lock
// count that keeps the component loaded, the module's instance, and the service's type
// information. A leaf below the service object and the server shell alike.
#pragma once

#include <atomic>
#include <mutex>

#include <tqplatform/automation.h>
#include <tqplatform/comptr.h>

namespace tq {

class CModuleState {
  public:
    CModuleState() = default;
    CModuleState(const CModuleState&) = delete;
    CModuleState& operator=(const CModuleState&) = delete;

    // Raised by every live service object, by LockServer(TRUE) and by the class object while
    // it is referenced from outside; safe from any thread.
    LONG Lock() noexcept { return ++LockCount; }
    LONG Unlock() noexcept { return --LockCount; }
    LONG GetLockCount() const noexcept { return LockCount.load(); }

    // The component's file, recorded when the loader attaches it.
    void SetInstance(HINSTANCE instance) noexcept { ModuleInstance = instance; }
    HINSTANCE Instance() const noexcept { return ModuleInstance; }

    // The type information of ITQMigrationSvcs2, which the service's IDispatch answers from,
    // out of the component's own type library, loaded once and kept; the caller's locale plays
    // no part.
    HRESULT GetServiceTypeInfo(ITypeInfo** type_info) noexcept;
    // Gives up the cached type information, before the library it describes is withdrawn.
    void ReleaseServiceTypeInfo() noexcept;

  private:
    std::atomic<LONG> LockCount{0};
    HINSTANCE ModuleInstance = nullptr;
    std::mutex Guard;  // the type information is made under it
    ComPtr<ITypeInfo> ServiceTypeInfo;
};

// The one module state of the component.
CModuleState& ModuleState() noexcept;

}  // namespace tq
