// The service object: its lifetime, the callback it holds, IDispatch and the factory function.
#include "main/main.h"

#include <new>

#include "diagnostics/method_frame.h"
#include "modulestate/module_state.h"

namespace tq {

Main::Main(IUnknown* outer) noexcept : AggregatableBase(outer) {
    ModuleState().Lock();
}

// The object stops counting as live as soon as its destruction starts; its members then go in
// the reverse order of their declaration.
Main::~Main() {
    ModuleState().Unlock();
}

HRESULT STDMETHODCALLTYPE Main::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo == nullptr) {
        return E_POINTER;
    }
    *pctinfo = 1;
    return S_OK;
}

// The library's locale is the only one there is, so the caller's is not looked at.
HRESULT STDMETHODCALLTYPE Main::GetTypeInfo(UINT iTInfo, LCID /*lcid*/, ITypeInfo** ppTInfo) {
    if (ppTInfo == nullptr) {
        return E_POINTER;
    }
    *ppTInfo = nullptr;
    if (iTInfo != 0) {
        return DISP_E_BADINDEX;
    }
    return ModuleState().GetServiceTypeInfo(ppTInfo);
}

namespace {

// Late-bound calls name no interface of their own (IID_NULL) and are answered from the
// service's type information.
HRESULT DispatchTypeInfo(REFIID riid, ComPtr<ITypeInfo>& type_info) noexcept {
    if (!IsEqualIID(riid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    return ModuleState().GetServiceTypeInfo(type_info.Put());
}

}  // namespace

HRESULT STDMETHODCALLTYPE Main::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                              LCID /*lcid*/, DISPID* rgDispId) {
    ComPtr<ITypeInfo> type_info;
    HRESULT hr = DispatchTypeInfo(riid, type_info);
    return FAILED(hr) ? hr : DispGetIDsOfNames(type_info.Get(), rgszNames, cNames, rgDispId);
}

HRESULT STDMETHODCALLTYPE Main::Invoke(DISPID dispIdMember, REFIID riid, LCID /*lcid*/, WORD wFlags,
                                       DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                       EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    ComPtr<ITypeInfo> type_info;
    HRESULT hr = DispatchTypeInfo(riid, type_info);
    if (FAILED(hr)) {
        return hr;
    }
    return DispInvoke(static_cast<ITQMigrationSvcs2*>(this), type_info.Get(), dispIdMember, wFlags,
                      pDispParams, pVarResult, pExcepInfo, puArgErr);
}

HRESULT STDMETHODCALLTYPE Main::Initialise(ITQMigrationCB* pMigrationCB) {
    if (pMigrationCB == MigrationCB.Get()) {
        return S_OK;
    }
    if (QueriesRunning > 0) {
        return RunOperation(
            OLESTR("TQMigrationSvcs::Initialise"), 1, TQ_HERE, [&](TQComException& record) {
                RequireNoQueryRunning(record, OLESTR("The host callback cannot be replaced"));
            });
    }
    // The new callback is referenced before the old one is let go, so a host that hands the
    // same object back never sees it released in between.
    MigrationCB = ComPtr<ITQMigrationCB>(pMigrationCB);
    return S_OK;
}

// Only the service's own interfaces leave error information behind; IDispatch does not.
HRESULT STDMETHODCALLTYPE Main::InterfaceSupportsErrorInfo(REFIID riid) {
    return IsEqualIID(riid, IID_ITQMigrationSvcs) || IsEqualIID(riid, IID_ITQMigrationSvcs2)
               ? S_OK
               : S_FALSE;
}

HRESULT CreateMigrationService(IUnknown* outer, REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // An outer object may only ask for the inner object's own IUnknown: any other interface
    // would delegate to an outer object that is not yet built around it.
    if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) {
        return CLASS_E_NOAGGREGATION;
    }
    try {
        // The object's first reference is given up after the query: a failed query destroys it.
        ComPtr<IUnknown> service = tq::MakeAggregatable<Main>(outer);
        return service->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace tq
