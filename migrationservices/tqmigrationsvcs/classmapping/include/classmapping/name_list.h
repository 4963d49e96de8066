// CNameList: an ordered list of names, appended to at its end, with its own growth rule.
#pragma once

#include <cstdint>
#include <new>

#include "classmapping/name_string.h"

namespace tq {

// One pointer: null while the list has never held a name, otherwise a block with the count,
// the capacity and the names, so that the many records whose lists stay empty pay 8 bytes
// and a list's count and capacity cost no more memory than the allocation's own rounding.
class CNameList {
  public:
    CNameList() noexcept = default;
    CNameList(const CNameList& other);
    CNameList(CNameList&& other) noexcept;
    CNameList& operator=(const CNameList& other);
    CNameList& operator=(CNameList&& other) noexcept;
    ~CNameList() { Clear(); }

    // Keeps insertion order and never removes duplicates. When count reaches capacity the
    // capacity grows by itself but by at most 512 (from 0 to 1), rounded up to a multiple of
    // 4. Either the name is appended or, when memory runs out, the list is left as it was.
    void Append(const CNameString& name);
    // Capacity becomes n rounded up to a multiple of 4 when that is more than it is now.
    void Reserve(std::int32_t count);
    void Clear() noexcept;
    // Drops the last name, if there is one; the capacity stays. Never fails, so that undoing an
    // append cannot fail either.
    void DropLast() noexcept;

    std::int32_t Count() const noexcept { return Items != nullptr ? Items->Count : 0; }
    std::int32_t Capacity() const noexcept { return Items != nullptr ? Items->Capacity : 0; }
    const CNameString& operator[](std::int32_t index) const noexcept { return begin()[index]; }
    const CNameString* begin() const noexcept {
        return Items != nullptr ? Items->Names() : nullptr;
    }
    const CNameString* end() const noexcept {
        return Items != nullptr ? Items->Names() + Items->Count : nullptr;
    }

  private:
    // The names follow the header directly, Capacity of them, the first Count made.
    struct Block {
        std::int32_t Count;
        std::int32_t Capacity;
        CNameString* Names() noexcept {
            return std::launder(reinterpret_cast<CNameString*>(this + 1));
        }
        const CNameString* Names() const noexcept {
            return std::launder(reinterpret_cast<const CNameString*>(this + 1));
        }
    };
    static_assert(sizeof(Block) % alignof(CNameString) == 0);

    void Reallocate(std::int32_t capacity);

    Block* Items = nullptr;
};

}  // namespace tq
