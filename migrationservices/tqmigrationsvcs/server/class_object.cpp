// The class object of the service: creation of Main, aggregated or not, and LockServer.
#include "server/class_object.h"

#include <new>

#include "main/main.h"
#include "server/module.h"

HRESULT STDMETHODCALLTYPE CMainClassObject::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    *ppvObject = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE CMainClassObject::AddRef() {
    std::lock_guard<std::mutex> hold(CountGuard);
    if (++ReferenceCount == 2) {
        Module().Lock();
    }
    return ReferenceCount;
}

ULONG STDMETHODCALLTYPE CMainClassObject::Release() {
    ULONG remaining = 0;
    {
        std::lock_guard<std::mutex> hold(CountGuard);
        remaining = --ReferenceCount;
        if (remaining == 1) {
            Module().Unlock();
        }
    }
    if (remaining == 0) {
        delete this;
    }
    return remaining;
}

HRESULT STDMETHODCALLTYPE CMainClassObject::CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                           void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    *ppvObject = nullptr;
    // An outer object may only ask for the inner object's own IUnknown: any other interface
    // would delegate to an outer object that is not yet built around it.
    if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown)) {
        return CLASS_E_NOAGGREGATION;
    }
    Main* created = nullptr;
    try {
        created = new Main(pUnkOuter);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The object's first reference is given up after the query: a failed query destroys it.
    IUnknown* inner = created->NonDelegatingUnknown();
    HRESULT hr = inner->QueryInterface(riid, ppvObject);
    inner->Release();
    return hr;
}

HRESULT STDMETHODCALLTYPE CMainClassObject::LockServer(BOOL fLock) {
    if (fLock) {
        Module().Lock();
    } else {
        Module().Unlock();
    }
    return S_OK;
}
