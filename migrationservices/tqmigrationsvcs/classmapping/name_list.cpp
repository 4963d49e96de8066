// CNameList: appending with the growth rule, reserving, deep copies.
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
    Reserve(other.ItemCount);
    for (const CNameString& name : other) {
        Append(name);
    }
}

CNameList::CNameList(CNameList&& other) noexcept
    : ItemCount(std::exchange(other.ItemCount, 0)),
      ItemCapacity(std::exchange(other.ItemCapacity, 0)),
      Items(std::move(other.Items)) {}

CNameList& CNameList::operator=(const CNameList& other) {
    if (this != &other) {
        CNameList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CNameList& CNameList::operator=(CNameList&& other) noexcept {
    if (this != &other) {
        ItemCount = std::exchange(other.ItemCount, 0);
        ItemCapacity = std::exchange(other.ItemCapacity, 0);
        Items = std::move(other.Items);
    }
    return *this;
}

void CNameList::Reallocate(std::int32_t capacity) {
    auto items = std::make_unique<CNameString[]>(static_cast<std::size_t>(capacity));
    std::move(Items.get(), Items.get() + ItemCount, items.get());
    Items = std::move(items);
    ItemCapacity = capacity;
}

void CNameList::Append(const CNameString& name) {
    // The copy is made first, so that a failure anywhere leaves the list as it was.
    CNameString copy = name;
    if (ItemCount == ItemCapacity) {
        std::int64_t growth = ItemCapacity == 0 ? 1 : std::min(ItemCapacity, kGrowthLimit);
        Reallocate(RoundUpToFour(static_cast<std::int64_t>(ItemCapacity) + growth));
    }
    Items[static_cast<std::size_t>(ItemCount)] = std::move(copy);
    ++ItemCount;
}

void CNameList::Reserve(std::int32_t count) {
    std::int32_t capacity = RoundUpToFour(std::max<std::int32_t>(count, 0));
    if (capacity > ItemCapacity) {
        Reallocate(capacity);
    }
}

void CNameList::DropLast() noexcept {
    if (ItemCount == 0) {
        return;
    }
    --ItemCount;
    Items[static_cast<std::size_t>(ItemCount)] = CNameString();
}

void CNameList::Clear() noexcept {
    Items.reset();
    ItemCount = 0;
    ItemCapacity = 0;
}

}  // namespace tq
