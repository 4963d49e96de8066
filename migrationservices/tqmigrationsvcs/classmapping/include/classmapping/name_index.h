// CNameIndex: where each distinct name stands in an array of records, so that merging into
// a large revision and looking names up in it do not search the array from its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "classmapping/name_string.h"

namespace tq {

// The array it describes grows at its end, and a record's name never changes once the record
// is in it. Whatever shortens the array (the undo of a file that did not finish) clears the
// index, which is always safe, and may rebuild it with Update. An index that does not cover
// the whole array (the array was filled without it) is never wrong, only unused: lookups then
// search the array itself. So are small arrays, which a search runs through faster than a hash is
// computed; most records hold a few routes or options, and their index costs one null pointer.
// Copying an index copies positions, which stay valid for the copy of the array.
class CNameIndex {
  public:
    // Arrays up to this size are searched, not indexed.
    static constexpr std::size_t kSearchedSize = 8;

    CNameIndex() noexcept = default;
    CNameIndex(const CNameIndex& other)
        : table_(other.table_ ? std::make_unique<Table>(*other.table_) : nullptr) {}
    CNameIndex(CNameIndex&&) noexcept = default;
    CNameIndex& operator=(const CNameIndex& other) {
        CNameIndex copy(other);
        table_.swap(copy.table_);
        return *this;
    }
    CNameIndex& operator=(CNameIndex&&) noexcept = default;
    ~CNameIndex() = default;

    // Position of the first record whose name equals `name` by name equality, or none.
    template <class Record, class NameOf>
    std::optional<std::size_t> Find(const std::vector<Record>& records, const CNameString& name,
                                    NameOf name_of) const noexcept {
        return Find(records, NameKey::Of(name), name_of);
    }
    // The same for a name as a view (a host's string, say), which needs no name made of it.
    template <class Record, class NameOf>
    std::optional<std::size_t> Find(const std::vector<Record>& records, NameKey name,
                                    NameOf name_of) const noexcept {
        if (!table_ || table_->Covered != records.size()) {
            for (std::size_t position = 0; position < records.size(); ++position) {
                if (NamesEqual(name_of(records[position]), name)) {
                    return position;
                }
            }
            return std::nullopt;
        }
        const std::vector<Slot>& slots = table_->Slots;
        const std::size_t mask = slots.size() - 1;
        const std::uint32_t hash = HashNameKey(name);
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const Slot& entry = slots[slot];
            if (entry.PositionPlusOne == 0) {
                return std::nullopt;
            }
            const std::size_t position = entry.PositionPlusOne - 1;
            if (entry.Hash == hash && NamesEqualOnceHashed(name_of(records[position]), name)) {
                return position;
            }
        }
    }

    // Brings the index up to the array: every record not yet indexed is entered unless an
    // earlier one has its name. Throws std::bad_alloc and then leaves the index as it was.
    template <class Record, class NameOf>
    void Update(const std::vector<Record>& records, NameOf name_of) {
        if (records.size() <= kSearchedSize) {
            table_.reset();
            return;
        }
        if (table_ && table_->Covered > records.size()) {
            // Not the array it was made for: start again.
            CNameIndex rebuilt;
            rebuilt.Update(records, name_of);
            table_.swap(rebuilt.table_);
            return;
        }
        if (table_ && table_->Covered == records.size()) {
            return;
        }
        std::unique_ptr<Table> made;
        Table* table = table_.get();
        if (table == nullptr) {
            made = std::make_unique<Table>();
            table = made.get();
        }
        table->Reserve(records.size());
        const std::size_t mask = table->Slots.size() - 1;
        for (std::size_t position = table->Covered; position < records.size(); ++position) {
            const CNameString& name = name_of(records[position]);
            const std::uint32_t hash = HashNameKey(NameKey::Of(name));
            std::size_t slot = hash & mask;
            bool known = false;
            for (; table->Slots[slot].PositionPlusOne != 0; slot = (slot + 1) & mask) {
                const Slot& entry = table->Slots[slot];
                if (entry.Hash == hash &&
                    NamesEqual(name_of(records[entry.PositionPlusOne - 1]), name)) {
                    known = true;
                    break;
                }
            }
            if (!known) {
                table->Slots[slot] = Slot{hash, static_cast<std::uint32_t>(position + 1)};
            }
        }
        table->Covered = records.size();
        if (made) {
            table_ = std::move(made);
        }
    }

    void Clear() noexcept { table_.reset(); }

  private:
    struct Slot {
        std::uint32_t Hash;
        std::uint32_t PositionPlusOne;  // 0 marks an empty slot
    };
    struct Table {
        std::vector<Slot> Slots;  // a power of two of them, at most half in use
        std::size_t Covered = 0;  // the records entered: the array's first Covered
        // Room for `records` entries; all or nothing.
        void Reserve(std::size_t records);
    };

    std::unique_ptr<Table> table_;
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

}  // namespace tq
