// CCustomModule: the module object of the component. It attaches to and detaches from the
// loader (the lock count and type information it shares with every service object live in the
// module state), keeps the one cached class object, and registers and unregisters the
// component.
#pragma once

#include <mutex>

#include <tqplatform/automation.h>
#include <tqplatform/oletext.h>

#include "modulestate/module_state.h"
#include "server/registrar.h"

namespace tq {

class CMainClassObject;

class CCustomModule {
  public:
    CCustomModule() = default;
    CCustomModule(const CCustomModule&) = delete;
    CCustomModule& operator=(const CCustomModule&) = delete;
    ~CCustomModule() = default;

    // The lock count lives in the module state, which every service object shares.
    LONG Lock() noexcept { return ModuleState().Lock(); }
    LONG Unlock() noexcept { return ModuleState().Unlock(); }
    LONG GetLockCount() const noexcept { return ModuleState().GetLockCount(); }

    // The loader's attach and detach duties. Detach at process end (process_ending) leaves
    // the cached objects alone: the libraries they belong to may already be gone.
    void Attach(HINSTANCE instance) noexcept;
    void Detach(bool process_ending) noexcept;

    HINSTANCE Instance() const noexcept { return ModuleState().Instance(); }
    const GUID& LibraryId() const noexcept { return LibId; }

    // The class object for CLSID_TQMigrationSvcs, created on first use and cached;
    // CLASS_E_CLASSNOTAVAILABLE for every other class.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept;

    HRESULT RegisterServer() noexcept;
    HRESULT UnregisterServer() noexcept;

  private:
    HRESULT UpdateRegistration(RegistrationMode mode) const noexcept;

    GUID LibId{};
    std::mutex Guard;                         // the cached class object is made under it
    CMainClassObject* ClassObject = nullptr;  // holds one reference while cached
};

// The one module object of the component.
CCustomModule& Module() noexcept;

}  // namespace tq
