// CNameString and name equality.
#include "classmapping/name_string.h"

#include <new>

namespace tq {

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

bool NamesEqual(const CNameString& left, OleStringView right) noexcept {
    if (left.IsAbsent()) {
        return false;
    }
    return tq::EqualsIgnoringAsciiCase(left.View(), right);
}

bool NamesEqual(const CNameString& left, const CNameString& right) noexcept {
    if (left.IsAbsent() || right.IsAbsent()) {
        return left.IsAbsent() && right.IsAbsent();
    }
    return NamesEqual(left, right.View());
}

}  // namespace tq
