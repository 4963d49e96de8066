// The hash table behind CNameIndex.
#include "classmapping/name_index.h"

#include <limits>
#include <new>

namespace tq {

void CNameIndex::Table::Reserve(std::size_t records) {
    if (records >= std::numeric_limits<std::uint32_t>::max()) {
        // More records than positions fit a slot: far beyond any memory this could run in.
        throw std::bad_alloc();
    }
    std::size_t capacity = Slots.empty() ? 32 : Slots.size();
    while (capacity / 2 < records) {
        capacity *= 2;
    }
    if (capacity == Slots.size()) {
        return;
    }
    std::vector<Slot> grown(capacity, Slot{0, 0});
    const std::size_t mask = capacity - 1;
    for (const Slot& entry : Slots) {
        if (entry.PositionPlusOne != 0) {
            std::size_t slot = entry.Hash & mask;
            while (grown[slot].PositionPlusOne != 0) {
                slot = (slot + 1) & mask;
            }
            grown[slot] = entry;
        }
    }
    Slots.swap(grown);
}

}  // namespace tq
