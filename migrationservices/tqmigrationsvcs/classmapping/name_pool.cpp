// CNamePool: an open-addressing table of shared names.
#include "classmapping/name_pool.h"

#include <cstring>
#include <utility>

namespace tq {

namespace {

constexpr std::size_t kFirstSlotCount = 64;

}  // namespace

std::uint32_t CNamePool::Hash(OleStringView text) noexcept {
    // Four units at a time into a multiply-and-shift mix, then a final avalanche: names are
    // short, and hashing one must cost less than the allocation it saves.
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = text.size() * kMultiplier;
    const OLECHAR* units = text.data();
    std::size_t left = text.size();
    constexpr std::size_t kUnitsPerWord = sizeof(std::uint64_t) / sizeof(OLECHAR);
    while (left >= kUnitsPerWord) {
        std::uint64_t word = 0;
        std::memcpy(&word, units, sizeof(word));
        hash = ((hash ^ word) * kMultiplier);
        hash ^= hash >> 29U;
        units += kUnitsPerWord;
        left -= kUnitsPerWord;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, units, left * sizeof(OLECHAR));
        hash = ((hash ^ word) * kMultiplier);
    }
    hash ^= hash >> 32U;
    hash *= 0xD6E8FEB86659FD93ULL;
    hash ^= hash >> 32U;
    return static_cast<std::uint32_t>(hash);
}

void CNamePool::Reserve() {
    if ((Used + 1) * 2 <= SlotCount) {
        return;
    }
    const std::size_t count = SlotCount == 0 ? kFirstSlotCount : SlotCount * 2;
    auto grown = std::make_unique<CNameString[]>(count);
    const std::size_t mask = count - 1;
    for (std::size_t index = 0; index < SlotCount; ++index) {
        CNameString& name = Slots[index];
        if (name.IsPresent()) {
            std::size_t slot = Hash(name.View()) & mask;
            while (grown[slot].IsPresent()) {
                slot = (slot + 1) & mask;
            }
            grown[slot] = std::move(name);
        }
    }
    Slots = std::move(grown);
    SlotCount = count;
}

CNameString CNamePool::Intern(OleStringView text) {
    if (text.empty()) {
        return CNameString(text);
    }
    const std::uint32_t hash = Hash(text);
    if (SlotCount != 0) {
        const std::size_t mask = SlotCount - 1;
        for (std::size_t slot = hash & mask; Slots[slot].IsPresent(); slot = (slot + 1) & mask) {
            const CNameString& name = Slots[slot];
            if (name.Length() == text.size() && name.View() == text) {
                return name;
            }
        }
    }
    // The name is made before the table grows: when either fails, the pool holds what it held.
    CNameString name(text);
    Reserve();
    const std::size_t mask = SlotCount - 1;
    std::size_t slot = hash & mask;
    while (Slots[slot].IsPresent()) {
        slot = (slot + 1) & mask;
    }
    Slots[slot] = name;
    ++Used;
    return name;
}

}  // namespace tq
