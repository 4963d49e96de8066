// Small helpers shared by the unit tests: readable texts and codes, the thread's error, and
// objects that count their references.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>
#include <tqplatform/error_text.h>
#include <tqplatform/oletext.h>

namespace tq::test {

// An HRESULT that an expectation prints as 0x8002000B rather than as a negative number.
struct Hr {
    HRESULT value;
    friend bool operator==(Hr left, Hr right) { return left.value == right.value; }
    friend std::ostream& operator<<(std::ostream& out, Hr hr) {
        return out << HexCode(hr.value, HexLetters::Upper, HexDigits::Eight);
    }
};

#define EXPECT_HR(expected, actual) EXPECT_EQ(::tq::test::Hr{expected}, ::tq::test::Hr{actual})
#define ASSERT_HR(expected, actual) ASSERT_EQ(::tq::test::Hr{expected}, ::tq::test::Hr{actual})

// The whole text of a BSTR, embedded zeros included; a null BSTR reads as "".
inline std::string Utf8(BSTR text) {
    return Utf16ToUtf8(OleStringView(text, SysStringLen(text)));
}

// The same, but a null BSTR reads as "<null>", so that a test tells it from an empty one.
inline std::string Utf8OrNull(BSTR text) {
    return text == nullptr ? "<null>" : Utf8(text);
}

inline UniqueBstr MakeBstr(std::string_view utf8) {
    OleString text = Utf8ToUtf16(utf8);
    return UniqueBstr(OleStringView(text));
}

// QueryInterface of a test object of one interface: IUnknown and that interface.
template <class Interface>
HRESULT AnswerOwnInterface(Interface* self, REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, InterfaceTraits<Interface>::Id())) {
        *ppvObject = self;
        self->AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

// An object of one interface whose creator holds the first reference; releasing that one,
// or more, is a mistake of the code under test and fails the test. It answers IUnknown and
// its own interface.
template <class Interface>
class Counting : public Interface {
  public:
    Counting() = default;
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;
    virtual ~Counting() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return AnswerOwnInterface<Interface>(this, riid, ppvObject);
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

class CountingUnknown final : public Counting<IUnknown> {};

// An object of one interface made with new, as a real one is, and destroyed when its last
// reference goes; for tests of code that must keep what it uses alive.
template <class Interface>
class HeapCounted : public Interface {
  public:
    HeapCounted() = default;
    HeapCounted(const HeapCounted&) = delete;
    HeapCounted& operator=(const HeapCounted&) = delete;
    virtual ~HeapCounted() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return AnswerOwnInterface<Interface>(this, riid, ppvObject);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  private:
    ULONG references_ = 1;
};

// UTF-16 texts are compared as UTF-8 so that a mismatch prints readably.
inline std::string U8(OleStringView text) {
    return Utf16ToUtf8(text);
}
inline std::string U8(const OLECHAR* text) {
    return text == nullptr ? std::string() : U8(OleStringView(text));
}

// The text with every `mark` in it replaced by `by`, for cases written once with a placeholder
// and run with several characters in its place.
inline std::string ReplaceEvery(std::string text, char mark, std::string_view by) {
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + by.size())) {
        text.replace(at, 1, by);
    }
    return text;
}

// HRESULTs are compared as hexadecimal text so that a mismatch prints the code.
inline std::string Hex(HRESULT code) {
    return HexCode(code, HexLetters::Upper, HexDigits::Eight);
}

struct ErrorSnapshot {
    bool Present = false;
    std::string Source;
    std::string Description;
};

// Takes (and so clears) the calling thread's current error information.
inline ErrorSnapshot TakeCurrentError() {
    ErrorSnapshot snapshot;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) {
        return snapshot;
    }
    snapshot.Present = true;
    UniqueBstr source;
    UniqueBstr description;
    info->GetSource(source.Put());
    info->GetDescription(description.Put());
    snapshot.Source = U8(source.View());
    snapshot.Description = U8(description.View());
    return snapshot;
}

// Makes a plain error-information object current, as a foreign component would.
inline void SetForeignError(const OLECHAR* description, const OLECHAR* source) {
    ComPtr<ICreateErrorInfo> creator;
    if (FAILED(CreateErrorInfo(creator.Put()))) {
        return;
    }
    OleString description_copy = description == nullptr ? OleString() : OleString(description);
    OleString source_copy = source == nullptr ? OleString() : OleString(source);
    if (description != nullptr) {
        creator->SetDescription(description_copy.data());
    }
    if (source != nullptr) {
        creator->SetSource(source_copy.data());
    }
    ComPtr<IErrorInfo> info = creator.As<IErrorInfo>();
    SetErrorInfo(0, info.Get());
}

}  // namespace tq::test
