// CNamePool: one shared name for each distinct text met during a load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "classmapping/name_string.h"

namespace tq {

// The records of a load repeat the same few names over and over (the same routes and options
// in every class, the superclasses, the names one revision maps to and the next maps from), so
// the parser makes every name through the load's pool, and all the records holding one text
// hold one block. Texts are told apart by their exact units: the store keeps each statement's
// own letter case. The pool only holds references: the names it gave out stay valid after it
// is gone, and a name it keeps that no record holds (one of a file that failed) goes with it.
class CNamePool {
  public:
    CNamePool() noexcept = default;
    CNamePool(const CNamePool&) = delete;
    CNamePool& operator=(const CNamePool&) = delete;
    ~CNamePool() = default;

    // The name with exactly these units, present even when empty: the same block as every
    // earlier request for them. Throws std::bad_alloc and then leaves the pool as it was.
    CNameString Intern(OleStringView text);

    // The distinct nonempty texts held.
    std::size_t Size() const noexcept { return Used; }

  private:
    static std::uint32_t Hash(OleStringView text) noexcept;
    // Room for one more name; all or nothing.
    void Reserve();

    // Each slot one name, absent when empty: a slot costs no more than the pointer, since
    // the table is memory a load holds besides its store. A probe compares lengths first.
    std::unique_ptr<CNameString[]> Slots;
    std::size_t SlotCount = 0;  // a power of two, or 0 before the first name
    std::size_t Used = 0;       // at most half of SlotCount
};

}  // namespace tq
