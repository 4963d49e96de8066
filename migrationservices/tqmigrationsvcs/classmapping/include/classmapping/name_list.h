// CNameList: an ordered list of names, appended to at its end, with its own growth rule.
#pragma once

#include <cstdint>
#include <memory>

#include "classmapping/name_string.h"

namespace tq {

class CNameList {
  public:
    CNameList() = default;
    CNameList(const CNameList& other);
    CNameList(CNameList&& other) noexcept;
    CNameList& operator=(const CNameList& other);
    CNameList& operator=(CNameList&& other) noexcept;
    ~CNameList() = default;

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

    std::int32_t Count() const noexcept { return ItemCount; }
    std::int32_t Capacity() const noexcept { return ItemCapacity; }
    const CNameString& operator[](std::int32_t index) const noexcept {
        return Items[static_cast<std::size_t>(index)];
    }
    const CNameString* begin() const noexcept { return Items.get(); }
    const CNameString* end() const noexcept { return Items.get() + ItemCount; }

  private:
    void Reallocate(std::int32_t capacity);

    std::int32_t ItemCount = 0;
    std::int32_t ItemCapacity = 0;
    std::unique_ptr<CNameString[]> Items;
};

}  // namespace tq
