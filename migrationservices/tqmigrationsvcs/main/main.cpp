// The service object: its lifetime, the callback it holds, IDispatch and the factory function.
#include "main/main.h"

#include <new>

#include "server/module.h"

Main::Main() noexcept {
    Module().Lock();
}

// The object stops counting as live as soon as its destruction starts; its members then go in
// the reverse order of their declaration.
Main::~Main() {
    Module().Unlock();
}

// Until the server shell embeds the type library there is nothing to describe the interface
// with, so late-bound callers are told plainly that it is not there.
HRESULT STDMETHODCALLTYPE Main::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo != nullptr) {
        *pctinfo = 0;
    }
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Main::GetTypeInfo(UINT /*iTInfo*/, LCID /*lcid*/, ITypeInfo** ppTInfo) {
    if (ppTInfo != nullptr) {
        *ppTInfo = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Main::GetIDsOfNames(REFIID /*riid*/, LPOLESTR* /*rgszNames*/,
                                              UINT /*cNames*/, LCID /*lcid*/,
                                              DISPID* /*rgDispId*/) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Main::Invoke(DISPID /*dispIdMember*/, REFIID /*riid*/, LCID /*lcid*/,
                                       WORD /*wFlags*/, DISPPARAMS* /*pDispParams*/,
                                       VARIANT* /*pVarResult*/, EXCEPINFO* /*pExcepInfo*/,
                                       UINT* /*puArgErr*/) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Main::Initialise(ITQMigrationCB* pMigrationCB) {
    // The new callback is referenced before the old one is let go, so a host that hands the
    // same object back never sees it released in between.
    if (pMigrationCB != MigrationCB.Get()) {
        MigrationCB = ComPtr<ITQMigrationCB>(pMigrationCB);
    }
    return S_OK;
}

// Only the service's own interface leaves error information behind; IDispatch does not.
HRESULT STDMETHODCALLTYPE Main::InterfaceSupportsErrorInfo(REFIID riid) {
    return IsEqualIID(riid, IID_ITQMigrationSvcs) ? S_OK : S_FALSE;
}

HRESULT CreateMigrationService(REFIID riid, void** ppv) noexcept {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    try {
        ComPtr<Main> service = tq::MakeObject<Main>();
        return service->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
