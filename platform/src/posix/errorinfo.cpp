// The error information object and the calling thread's error information slot.
#include "tqplatform/automation.h"
#include "tqplatform/bstr.h"
#include "tqplatform/implements.h"

#include <new>

namespace {

class ErrorInfo final : public tq::ImplementsAtomic<ErrorInfo, ICreateErrorInfo, IErrorInfo> {
  public:
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
        guid_ = rguid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) override {
        return Assign(source_, szSource);
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) override {
        return Assign(description_, szDescription);
    }
    HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) override {
        return Assign(help_file_, szHelpFile);
    }
    HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) override {
        help_context_ = dwHelpContext;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
        if (pGUID == nullptr) {
            return E_INVALIDARG;
        }
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) override {
        return CopyOut(source_, pBstrSource);
    }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) override {
        return CopyOut(description_, pBstrDescription);
    }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) override {
        return CopyOut(help_file_, pBstrHelpFile);
    }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) override {
        if (pdwHelpContext == nullptr) {
            return E_INVALIDARG;
        }
        *pdwHelpContext = help_context_;
        return S_OK;
    }

  private:
    // The object is filled on one thread and then only read, so its fields need no lock.
    static HRESULT Assign(UniqueBstr& field, const OLECHAR* text) noexcept {
        try {
            field = UniqueBstr(text);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    static HRESULT CopyOut(const UniqueBstr& field, BSTR* target) noexcept {
        if (target == nullptr) {
            return E_INVALIDARG;
        }
        *target = nullptr;
        try {
            *target = UniqueBstr(field).Detach();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    GUID guid_ = GUID_NULL;
    UniqueBstr source_;
    UniqueBstr description_;
    UniqueBstr help_file_;
    DWORD help_context_ = 0;
};

// One slot per thread, in this library only, so that every module of the process that sets
// or takes error information on a thread sees the same one.
thread_local ComPtr<IErrorInfo> t_error_info;

}  // namespace

WINOLEAUTAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
    if (pperrinfo == nullptr) {
        return E_INVALIDARG;
    }
    *pperrinfo = nullptr;
    try {
        *pperrinfo = tq::MakeObject<ErrorInfo>().Detach();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

WINOLEAUTAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
    if (dwReserved != 0) {
        return E_INVALIDARG;
    }
    t_error_info = ComPtr<IErrorInfo>(perrinfo);
    return S_OK;
}

WINOLEAUTAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
    if (dwReserved != 0 || pperrinfo == nullptr) {
        return E_INVALIDARG;
    }
    *pperrinfo = t_error_info.Detach();
    return *pperrinfo == nullptr ? S_FALSE : S_OK;
}
