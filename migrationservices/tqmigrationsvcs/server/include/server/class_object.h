// CMainClassObject: the class object that creates service objects, kept cached by the module.
#pragma once

#include <mutex>

#include <tqplatform/automation.h>

namespace tq {

class CMainClassObject final : public IClassFactory {
  public:
    CMainClassObject() noexcept = default;
    CMainClassObject(const CMainClassObject&) = delete;
    CMainClassObject& operator=(const CMainClassObject&) = delete;
    ~CMainClassObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    // The module's cache holds the first reference. While anyone else holds one too the
    // object holds one lock on the module, taken when the count rises from 1 to 2 and given
    // back when it falls back to 1.
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

  private:
    std::mutex CountGuard;  // the class object is shared by every thread of the process
    ULONG ReferenceCount = 1;
};

}  // namespace tq
