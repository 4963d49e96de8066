// CRevisionNameIndex: for each class and enumeration name of a loaded store, the revisions that
// hold a record of it, so that a query visits only the revisions that can change its answer
// instead of every revision the store has ever loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <tqplatform/oletext.h>

#include "classmapping/name_string.h"
#include "classmapping/revision_mapping.h"

namespace tq {

// Made once the store is complete, over records that then stay where they are: it points into
// the store and must be cleared before the store changes. Within one revision only the first
// record of a name counts, as it does for the store's own lookups.
class CRevisionNameIndex {
  public:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    // One revision's record of a class name. Next is the occurrence that a walk following the
    // class's renames visits after this one: of the record's MapsTo when that is not empty,
    // else of the same name, in the first later revision that holds it; kNone when none does.
    struct ClassOccurrence {
        const CClassMapping* Record;
        std::uint32_t Revision;
        std::uint32_t Next;
    };
    // One revision's record of an enumeration name. Next follows the record's MapsTo as it
    // stands, empty or absent included, as the option walk does.
    struct EnumOccurrence {
        const CEnumMapping* Record;
        std::uint32_t Revision;
        std::uint32_t Next;
    };

    // Made over the store as it stands, replacing what the index held. Throws std::bad_alloc
    // and then leaves the index as it was.
    void Build(const CRevisionStore& store);
    void Clear() noexcept;
    bool IsBuilt() const noexcept { return Built; }

    // What following the name through every revision from the first maps it to (the store's
    // name, as the walk over every revision finds it), or null when nothing maps it.
    const CNameString* MappedClass(NameKey name) const noexcept;
    const CNameString* MappedEnum(NameKey name) const noexcept;

    // The occurrences of one name, which follow each other in ascending revisions; First
    // equals End when no revision holds the name.
    struct OccurrenceRange {
        std::uint32_t First = 0;
        std::uint32_t End = 0;
    };
    OccurrenceRange ClassOccurrencesOf(NameKey name) const noexcept;
    // The first occurrence of the name, in its earliest revision, or kNone.
    std::uint32_t FirstClassOccurrence(NameKey name) const noexcept;
    const ClassOccurrence& ClassAt(std::uint32_t occurrence) const noexcept {
        return ClassOccurrences[occurrence];
    }
    std::uint32_t FirstEnumOccurrence(NameKey name) const noexcept;
    const EnumOccurrence& EnumAt(std::uint32_t occurrence) const noexcept {
        return EnumOccurrences[occurrence];
    }

    // What the index holds, for the memory figures.
    std::size_t HeldBytes() const noexcept;

  private:
    // The names of one kind: an open-addressed table of entries, each the range of its
    // occurrences and its composed answer.
    struct NameEntry {
        std::uint32_t Hash;
        std::uint32_t First;
        std::uint32_t End;
        const CNameString* Mapped;
    };
    struct NameTable {
        std::vector<NameEntry> Entries;
        std::vector<std::uint32_t> Slots;  // entry + 1, 0 when empty; a power of two of them

        template <class Occurrence, class NameOf>
        const NameEntry* Find(NameKey name, const std::vector<Occurrence>& occurrences,
                              NameOf name_of) const noexcept;
    };
    // Fills the table and the occurrences of one kind of record (Kind: ClassKind, EnumKind).
    template <class Kind>
    static void BuildNames(const CRevisionStore& store, NameTable& names,
                           std::vector<typename Kind::Occurrence>& occurrences);

    const NameEntry* FindClass(NameKey name) const noexcept;
    const NameEntry* FindEnum(NameKey name) const noexcept;

    NameTable ClassNames;
    std::vector<ClassOccurrence> ClassOccurrences;
    NameTable EnumNames;
    std::vector<EnumOccurrence> EnumOccurrences;
    bool Built = false;
};

}  // namespace tq
