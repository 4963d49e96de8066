// The module state: lock count, instance and the service's cached type information.
#include "modulestate/module_state.h"

#include <utility>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/typelib_publish.h>

namespace tq {

CModuleState& ModuleState() noexcept {
    static CModuleState state;
    return state;
}

HRESULT CModuleState::GetServiceTypeInfo(ITypeInfo** type_info) noexcept {
    if (type_info == nullptr) {
        return E_POINTER;
    }
    *type_info = nullptr;
    std::lock_guard<std::mutex> hold(Guard);
    if (!ServiceTypeInfo) {
        // Read without keeping the component's file loaded: the cache lives as long as it does.
        ComPtr<ITypeLib> library;
        HRESULT hr = tq::LoadModuleTypeLibrary(ModuleInstance, library.Put());
        if (SUCCEEDED(hr)) {
            hr = library->GetTypeInfoOfGuid(IID_ITQMigrationSvcs2, ServiceTypeInfo.Put());
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    *type_info = ComPtr<ITypeInfo>(ServiceTypeInfo).Detach();
    return S_OK;
}

void CModuleState::ReleaseServiceTypeInfo() noexcept {
    ComPtr<ITypeInfo> released;
    {
        std::lock_guard<std::mutex> hold(Guard);
        released = std::move(ServiceTypeInfo);
    }
}

}  // namespace tq
