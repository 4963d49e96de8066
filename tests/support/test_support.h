// Small helpers shared by the unit tests: readable texts and codes, the thread's error.
#pragma once

#include <cstdio>
#include <string>

#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>
#include <tqplatform/oletext.h>

namespace tq::test {

// UTF-16 texts are compared as UTF-8 so that a mismatch prints readably.
inline std::string U8(OleStringView text) {
    return Utf16ToUtf8(text);
}
inline std::string U8(const OLECHAR* text) {
    return text == nullptr ? std::string() : U8(OleStringView(text));
}

// HRESULTs are compared as hexadecimal text so that a mismatch prints the code.
inline std::string Hex(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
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
