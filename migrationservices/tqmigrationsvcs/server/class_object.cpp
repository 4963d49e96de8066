// The class object of the service: creation of Main, aggregated or not, and LockServer.
#include "server/class_object.h"

#include "main/main.h"
#include "server/module.h"

namespace tq {

HRESULT STDMETHODCALLTYPE CMainClassObject::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    *ppvObject = static_cast<IClassFactory*>(this);
    // Counts the caller's reference; if only the cache held one, the count goes from 1 to 2 and
    // this call also locks the module.
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE CMainClassObject::AddRef() {
    std::lock_guard<std::mutex> hold(CountGuard);
    // The module lock changes while CountGuard is held, so a Release on another thread cannot give
    // the lock back before it is taken.
    if (++ReferenceCount == 2) {
        Module().Lock();
    }
    return ReferenceCount;
}

ULONG STDMETHODCALLTYPE CMainClassObject::Release() {
    // Kept in a local because the member cannot be read once the object is deleted.
    ULONG remaining = 0;
    {
        // The inner block ends this hold before the delete below, since the mutex is a member and
        // must not be destroyed while locked.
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
    return CreateMigrationService(pUnkOuter, riid, ppvObject);
}

// Works on the module's count alone, apart from ReferenceCount, so each TRUE call needs its own
// FALSE call.
HRESULT STDMETHODCALLTYPE CMainClassObject::LockServer(BOOL fLock) {
    if (fLock) {
        Module().Lock();
    } else {
        Module().Unlock();
    }
    return S_OK;
}

}  // namespace tq
