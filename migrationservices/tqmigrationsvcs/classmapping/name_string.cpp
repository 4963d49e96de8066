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

namespace {

// Four folded units a step: one multiplication for every four, where a unit at a time would
// chain a multiplication per unit.
std::uint64_t FoldedWord(const OLECHAR* units, std::size_t count) noexcept {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) {
        word |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(FoldAscii(units[i])))
                << (16U * i);
    }
    return word;
}

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

}  // namespace

std::uint32_t HashNameKey(NameKey name) noexcept {
    if (name.Absent) {
        return 0x8F3A61C5U;
    }
    const OLECHAR* units = name.Text.data();
    const std::size_t length = name.Text.size();
    std::uint64_t hash = 0x243F6A8885A308D3ULL ^ length;
    std::size_t at = 0;
    for (; at + 4 <= length; at += 4) {
        hash = (hash ^ FoldedWord(units + at, 4)) * kMultiplier;
        hash ^= hash >> 29U;
    }
    if (at < length) {
        hash = (hash ^ FoldedWord(units + at, length - at)) * kMultiplier;
        hash ^= hash >> 29U;
    }
    hash *= kMultiplier;
    return static_cast<std::uint32_t>(hash >> 32U);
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
