// CNameString's blocks and name equality.
#include "classmapping/name_string.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

namespace tq {

CNameString::TextBlock* CNameString::MakeBlock(OleStringView text) {
    if (text.empty()) {
        // Every empty name shares one block that is never freed, so that making one cannot
        // fail.
        struct EmptyBlock {
            TextBlock Header;
            OLECHAR Terminator;
        };
        static_assert(offsetof(EmptyBlock, Terminator) == sizeof(TextBlock));
        static constinit EmptyBlock empty{{{TextBlock::kPinned}, 0}, 0};
        return &empty.Header;
    }
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::bad_alloc();
    }
    void* memory = ::operator new(sizeof(TextBlock) + (text.size() + 1) * sizeof(OLECHAR));
    auto* block = new (memory) TextBlock{{1}, static_cast<std::uint32_t>(text.size())};
    auto* units = reinterpret_cast<OLECHAR*>(block + 1);
    std::copy(text.begin(), text.end(), units);
    units[text.size()] = 0;
    return block;
}

void CNameString::Free(TextBlock* block) noexcept {
    block->~TextBlock();
    ::operator delete(block);
}

CNameString CNameString::FromBstr(BSTR text) {
    if (text == nullptr) {
        return {};
    }
    return CNameString(OleStringView(text, SysStringLen(text)));
}

NameKey NameKey::OfBstr(BSTR text) noexcept {
    if (text == nullptr) {
        return {};
    }
    return {false, OleStringView(text, SysStringLen(text))};
}

BSTR CNameString::ToBstr() const {
    if (Block == nullptr) {
        return nullptr;
    }
    BSTR copy = SysAllocStringLen(Block->Units(), static_cast<UINT>(Block->Length));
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

bool NamesEqual(const CNameString& left, NameKey right) noexcept {
    if (left.IsAbsent() || right.Absent) {
        return left.IsAbsent() && right.Absent;
    }
    return NamesEqual(left, right.Text);
}

bool NamesEqual(const CNameString& left, const CNameString& right) noexcept {
    return NamesEqual(left, NameKey::Of(right));
}

}  // namespace tq
