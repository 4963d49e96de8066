// CNameString and name equality.
#include "classmapping/name_string.h"

#include <new>

CNameString CNameString::FromBstr(BSTR text) {
    if (text == nullptr) {
        return CNameString();
    }
    return CNameString(OleStringView(text, SysStringLen(text)));
}

BSTR CNameString::ToBstr() const {
    if (!Text) {
        return nullptr;
    }
    BSTR copy = SysAllocStringLen(Text->data(), static_cast<UINT>(Text->size()));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    return copy;
}

namespace {

// Only the ASCII letters fold: names never depend on a locale.
OLECHAR FoldAscii(OLECHAR unit) noexcept {
    return (unit >= OLESTR('A') && unit <= OLESTR('Z'))
               ? static_cast<OLECHAR>(unit - OLESTR('A') + OLESTR('a'))
               : unit;
}

}  // namespace

bool NamesEqual(const CNameString& left, OleStringView right) noexcept {
    if (left.IsAbsent()) {
        return false;
    }
    OleStringView text = left.View();
    if (text.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (FoldAscii(text[index]) != FoldAscii(right[index])) {
            return false;
        }
    }
    return true;
}

bool NamesEqual(const CNameString& left, const CNameString& right) noexcept {
    if (left.IsAbsent() || right.IsAbsent()) {
        return left.IsAbsent() && right.IsAbsent();
    }
    return NamesEqual(left, right.View());
}
