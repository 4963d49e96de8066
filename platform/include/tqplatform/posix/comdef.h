// The compiler support library's exception for a failed call, for POSIX hosts.
#pragma once

#include "objbase.h"

// Carries a failure code and, optionally, one reference on the error information that
// describes it.
class _com_error {  // NOLINT(bugprone-reserved-identifier): the platform's own name
  public:
    explicit _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false) noexcept
        : m_hresult(hr), m_perrinfo(perrinfo) {
        if (m_perrinfo != nullptr && fAddRef) {
            m_perrinfo->AddRef();
        }
    }
    _com_error(const _com_error& that) noexcept
        : m_hresult(that.m_hresult), m_perrinfo(that.m_perrinfo) {
        if (m_perrinfo != nullptr) {
            m_perrinfo->AddRef();
        }
    }
    _com_error& operator=(const _com_error& that) noexcept {
        if (this != &that) {
            if (that.m_perrinfo != nullptr) {
                that.m_perrinfo->AddRef();
            }
            if (m_perrinfo != nullptr) {
                m_perrinfo->Release();
            }
            m_hresult = that.m_hresult;
            m_perrinfo = that.m_perrinfo;
        }
        return *this;
    }
    virtual ~_com_error() {
        if (m_perrinfo != nullptr) {
            m_perrinfo->Release();
        }
    }

    HRESULT Error() const noexcept { return m_hresult; }
    // Adds a reference for the caller, who releases it.
    IErrorInfo* ErrorInfo() const noexcept {
        if (m_perrinfo != nullptr) {
            m_perrinfo->AddRef();
        }
        return m_perrinfo;
    }

  private:
    HRESULT m_hresult;
    IErrorInfo* m_perrinfo;
};
