// CNameIndex: where each distinct name stands in an array of records, so that merging into
// a large revision and looking names up in it do not search the array from its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "classmapping/name_string.h"

// The array it describes only grows at its end, and a record's name never changes once the
// record is in it. An index that does not cover the whole array (the array was filled
// without it) is never wrong, only unused: lookups then search the array itself.
// Copying an index copies positions, which stay valid for the copy of the array.
class CNameIndex {
  public:
    // Position of the first record whose name equals `name` by name equality, or none.
    template <class Record, class NameOf>
    std::optional<std::size_t> Find(const std::vector<Record>& records, const CNameString& name,
                                    NameOf name_of) const noexcept {
        if (covered_ != records.size() || slots_.empty()) {
            for (std::size_t position = 0; position < records.size(); ++position) {
                if (NamesEqual(name_of(records[position]), name)) {
                    return position;
                }
            }
            return std::nullopt;
        }
        const std::uint32_t hash = Hash(name);
        for (std::size_t slot = hash & Mask();; slot = (slot + 1) & Mask()) {
            const Slot& entry = slots_[slot];
            if (entry.PositionPlusOne == 0) {
                return std::nullopt;
            }
            const std::size_t position = entry.PositionPlusOne - 1;
            if (entry.Hash == hash && NamesEqual(name_of(records[position]), name)) {
                return position;
            }
        }
    }

    // Brings the index up to the array: every record not yet indexed is entered unless an
    // earlier one has its name. Throws std::bad_alloc and then leaves the index as it was.
    template <class Record, class NameOf>
    void Update(const std::vector<Record>& records, NameOf name_of) {
        if (covered_ > records.size()) {
            // Not the array it was made for: start again.
            CNameIndex rebuilt;
            rebuilt.Update(records, name_of);
            *this = std::move(rebuilt);
            return;
        }
        if (covered_ == records.size()) {
            return;
        }
        Reserve(records.size());
        for (std::size_t position = covered_; position < records.size(); ++position) {
            const CNameString& name = name_of(records[position]);
            const std::uint32_t hash = Hash(name);
            std::size_t slot = hash & Mask();
            bool known = false;
            for (; slots_[slot].PositionPlusOne != 0; slot = (slot + 1) & Mask()) {
                const Slot& entry = slots_[slot];
                if (entry.Hash == hash &&
                    NamesEqual(name_of(records[entry.PositionPlusOne - 1]), name)) {
                    known = true;
                    break;
                }
            }
            if (!known) {
                slots_[slot] = Slot{hash, static_cast<std::uint32_t>(position + 1)};
            }
        }
        covered_ = records.size();
    }

    void Clear() noexcept {
        slots_.clear();
        covered_ = 0;
    }

  private:
    struct Slot {
        std::uint32_t Hash;
        std::uint32_t PositionPlusOne;  // 0 marks an empty slot
    };

    // Equal names (by name equality) have equal hashes; absent differs from empty.
    static std::uint32_t Hash(const CNameString& name) noexcept;
    std::size_t Mask() const noexcept { return slots_.size() - 1; }
    // Room for `records` entries at most half the table full; all or nothing.
    void Reserve(std::size_t records);

    std::vector<Slot> slots_;
    std::size_t covered_ = 0;
};

// Appends a record and enters it in the index; when either runs out of memory, the array and
// the index are left as they were and std::bad_alloc propagates.
template <class Record, class NameOf>
Record& AppendIndexed(std::vector<Record>& records, CNameIndex& index, Record record,
                      NameOf name_of) {
    records.push_back(std::move(record));
    try {
        index.Update(records, name_of);
    } catch (...) {
        records.pop_back();
        throw;
    }
    return records.back();
}
