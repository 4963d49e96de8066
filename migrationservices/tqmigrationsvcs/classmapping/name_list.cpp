// CNameList: appending with the growth rule, reserving, copies with arrays of their own.
#include "classmapping/name_list.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace tq {

namespace {

constexpr std::int32_t kGrowthLimit = 512;

std::int32_t RoundUpToFour(std::int64_t count) {
    std::int64_t rounded = (count + 3) / 4 * 4;
    if (rounded > std::numeric_limits<std::int32_t>::max()) {
        throw std::bad_alloc();
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

CNameList::CNameList(const CNameList& other) {
    Reserve(other.Count());
    for (const CNameString& name : other) {
        Append(name);
    }
}

CNameList::CNameList(CNameList&& other) noexcept : Items(std::exchange(other.Items, nullptr)) {}

CNameList& CNameList::operator=(const CNameList& other) {
    if (this != &other) {
        CNameList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CNameList& CNameList::operator=(CNameList&& other) noexcept {
    if (this != &other) {
        Clear();
        Items = std::exchange(other.Items, nullptr);
    }
    return *this;
}

void CNameList::Reallocate(std::int32_t capacity) {
    void* memory =
        ::operator new(sizeof(Block) + static_cast<std::size_t>(capacity) * sizeof(CNameString));
    auto* block = new (memory) Block{Count(), capacity};
    CNameString* names = block->Names();
    // Moving a name cannot fail: the old block's names are carried over whole.
    for (std::int32_t index = 0; index < block->Count; ++index) {
        new (names + index) CNameString(std::move(Items->Names()[index]));
    }
    Clear();
    Items = block;
}

void CNameList::Append(const CNameString& name) {
    if (Count() == Capacity()) {
        const std::int32_t capacity = Capacity();
        std::int64_t growth = capacity == 0 ? 1 : std::min(capacity, kGrowthLimit);
        Reallocate(RoundUpToFour(static_cast<std::int64_t>(capacity) + growth));
    }
    new (Items->Names() + Items->Count) CNameString(name);
    ++Items->Count;
}

void CNameList::Reserve(std::int32_t count) {
    std::int32_t capacity = RoundUpToFour(std::max<std::int32_t>(count, 0));
    if (capacity > Capacity()) {
        Reallocate(capacity);
    }
}

void CNameList::DropLast() noexcept {
    if (Count() == 0) {
        return;
    }
    --Items->Count;
    Items->Names()[Items->Count].~CNameString();
}

void CNameList::Clear() noexcept {
    if (Items == nullptr) {
        return;
    }
    CNameString* names = Items->Names();
    for (std::int32_t index = 0; index < Items->Count; ++index) {
        names[index].~CNameString();
    }
    Items->~Block();
    ::operator delete(Items);
    Items = nullptr;
}

}  // namespace tq
