// What the platform tests share: HRESULTs that print in hex, BSTR text as UTF-8 and an
// IUnknown that counts its references.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "tqplatform/automation.h"
#include "tqplatform/bstr.h"
#include "tqplatform/oletext.h"

namespace tqtest {

// An HRESULT that an expectation prints as 0x8002000B rather than as a negative number.
struct Hr {
    HRESULT value;
    friend bool operator==(Hr left, Hr right) { return left.value == right.value; }
    friend std::ostream& operator<<(std::ostream& out, Hr hr) {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr.value));
        return out << text;
    }
};

#define EXPECT_HR(expected, actual) EXPECT_EQ(::tqtest::Hr{expected}, ::tqtest::Hr{actual})
#define ASSERT_HR(expected, actual) ASSERT_EQ(::tqtest::Hr{expected}, ::tqtest::Hr{actual})

// The whole text of a BSTR, embedded zeros included; a null BSTR reads as "".
inline std::string Utf8(BSTR text) {
    return tq::Utf16ToUtf8(OleStringView(text, SysStringLen(text)));
}

inline UniqueBstr MakeBstr(std::string_view utf8) {
    OleString text = tq::Utf8ToUtf16(utf8);
    return UniqueBstr(OleStringView(text));
}

// An object whose creator holds the first reference; releasing that one, or more, is a
// mistake of the code under test and fails the test.
class CountingUnknown final : public IUnknown {
  public:
    CountingUnknown() = default;
    CountingUnknown(const CountingUnknown&) = delete;
    CountingUnknown& operator=(const CountingUnknown&) = delete;
    virtual ~CountingUnknown() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppvObject = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        if (references_ <= 1) {
            ADD_FAILURE() << "Release of a reference that was never added";
            return references_;
        }
        return --references_;
    }

    ULONG References() const { return references_; }

  private:
    ULONG references_ = 1;
};

}  // namespace tqtest
