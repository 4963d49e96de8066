// The revision name index: made in one pass over the store's records in load order, then the
// walks that each record starts composed from the last revision back to the first.
#include "classmapping/revision_name_index.h"

#include <algorithm>
#include <new>
#include <utility>

namespace tq {

namespace {

struct ClassKind {
    using Record = CClassMapping;
    using Occurrence = CRevisionNameIndex::ClassOccurrence;
    static const std::vector<CClassMapping>& RecordsOf(const CRevisionMapping& revision) noexcept {
        return revision.ClassMappings;
    }
    static const CNameString& NameOf(const CClassMapping& record) noexcept {
        return record.ClassName;
    }
    // A class walk stays on its name when the record maps to nothing.
    static constexpr bool kFollowsEmptyMapsTo = false;
};

struct EnumKind {
    using Record = CEnumMapping;
    using Occurrence = CRevisionNameIndex::EnumOccurrence;
    static const std::vector<CEnumMapping>& RecordsOf(const CRevisionMapping& revision) noexcept {
        return revision.EnumMappings;
    }
    static const CNameString& NameOf(const CEnumMapping& record) noexcept {
        return record.EnumName;
    }
    // The option walk moves on to the enumeration's MapsTo whatever it holds.
    static constexpr bool kFollowsEmptyMapsTo = true;
};

constexpr std::size_t kMostEntries = std::numeric_limits<std::uint32_t>::max() / 4;

}  // namespace

template <class Occurrence, class NameOf>
const CRevisionNameIndex::NameEntry* CRevisionNameIndex::NameTable::Find(
    NameKey name, const std::vector<Occurrence>& occurrences, NameOf name_of) const noexcept {
    if (Slots.empty()) {
        return nullptr;
    }
    const std::uint32_t hash = HashNameKey(name);
    const std::size_t mask = Slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry_plus_one = Slots[slot];
        if (entry_plus_one == 0) {
            return nullptr;
        }
        const NameEntry& entry = Entries[entry_plus_one - 1];
        if (entry.Hash == hash &&
            NamesEqualOnceHashed(name_of(*occurrences[entry.First].Record), name)) {
            return &entry;
        }
    }
}

template <class Kind>
void CRevisionNameIndex::BuildNames(const CRevisionStore& store, NameTable& names,
                                    std::vector<typename Kind::Occurrence>& occurrences) {
    using Occurrence = typename Kind::Occurrence;
    std::size_t record_count = 0;
    for (const CRevisionMapping& revision : store) {
        record_count += Kind::RecordsOf(revision).size();
    }
    if (record_count >= kMostEntries || store.size() >= kMostEntries) {
        throw std::bad_alloc();
    }

    // The records that count, in load order, each with its name's entry. The table has room
    // for every record's name from the start, at most half full.
    struct Met {
        std::uint32_t Entry;
        std::uint32_t Revision;
        const typename Kind::Record* Record;
    };
    std::vector<Met> met;
    met.reserve(record_count);
    std::vector<NameEntry> entries;
    entries.reserve(record_count);
    std::vector<std::uint32_t> last_revision;  // of each entry, so a revision counts it once
    last_revision.reserve(record_count);
    std::size_t slot_count = 16;
    while (slot_count / 2 < record_count) {
        slot_count *= 2;
    }
    std::vector<std::uint32_t> slots(slot_count, 0);
    const std::size_t mask = slot_count - 1;

    for (std::uint32_t revision = 0; revision < store.size(); ++revision) {
        for (const typename Kind::Record& record : Kind::RecordsOf(store[revision])) {
            const CNameString& name = Kind::NameOf(record);
            const NameKey key = NameKey::Of(name);
            const std::uint32_t hash = HashNameKey(key);
            std::size_t slot = hash & mask;
            std::uint32_t entry = kNone;
            for (; slots[slot] != 0; slot = (slot + 1) & mask) {
                const std::uint32_t candidate = slots[slot] - 1;
                if (entries[candidate].Hash == hash &&
                    NamesEqualOnceHashed(Kind::NameOf(*met[entries[candidate].First].Record),
                                         key)) {
                    entry = candidate;
                    break;
                }
            }
            if (entry == kNone) {
                entry = static_cast<std::uint32_t>(entries.size());
                // First holds the first met record of the name until the ranges are laid out.
                entries.push_back(
                    NameEntry{hash, static_cast<std::uint32_t>(met.size()), 0, nullptr});
                last_revision.push_back(kNone);
                slots[slot] = entry + 1;
            } else if (last_revision[entry] == revision) {
                // A later record of a name in the same revision: its lookups find the first.
                continue;
            }
            last_revision[entry] = revision;
            ++entries[entry].End;  // the count, until the ranges are laid out
            met.push_back(Met{entry, revision, &record});
        }
    }

    // Each name's occurrences together, in ascending revisions.
    std::uint32_t start = 0;
    for (NameEntry& entry : entries) {
        const std::uint32_t count = entry.End;
        entry.First = start;
        entry.End = start;
        start += count;
    }
    std::vector<Occurrence> laid_out(met.size(), Occurrence{nullptr, 0, kNone});
    std::vector<std::uint32_t> place_of_met(met.size());
    for (std::size_t i = 0; i < met.size(); ++i) {
        NameEntry& entry = entries[met[i].Entry];
        place_of_met[i] = entry.End;
        laid_out[entry.End++] = Occurrence{met[i].Record, met[i].Revision, kNone};
    }

    NameTable table{std::move(entries), std::move(slots)};
    auto name_of = [](const typename Kind::Record& record) -> const CNameString& {
        return Kind::NameOf(record);
    };
    // The first occurrence of a name in a revision after `revision`, or kNone.
    auto first_after = [&](const CNameString& name, std::uint32_t revision) {
        const NameEntry* entry = table.Find(NameKey::Of(name), laid_out, name_of);
        if (entry == nullptr) {
            return kNone;
        }
        const auto begin = laid_out.begin() + entry->First;
        const auto end = laid_out.begin() + entry->End;
        const auto found = std::upper_bound(
            begin, end, revision,
            [](std::uint32_t value, const Occurrence& item) { return value < item.Revision; });
        return found == end ? kNone : static_cast<std::uint32_t>(found - laid_out.begin());
    };

    // From the last record back: each walk's rest is known before the record that leads to it.
    // `mapped` is what the walk from an occurrence on maps its name to, as the walk over every
    // revision keeps the last non-empty MapsTo it met.
    std::vector<const CNameString*> mapped(laid_out.size(), nullptr);
    for (std::size_t i = met.size(); i-- > 0;) {
        const std::uint32_t at = place_of_met[i];
        Occurrence& occurrence = laid_out[at];
        const NameEntry& own = table.Entries[met[i].Entry];
        const std::uint32_t same_name_next = at + 1 < own.End ? at + 1 : kNone;
        const CNameString& maps_to = occurrence.Record->MapsTo;
        const bool renames = !maps_to.IsEmpty();
        const std::uint32_t renamed_next = renames || Kind::kFollowsEmptyMapsTo
                                               ? first_after(maps_to, occurrence.Revision)
                                               : kNone;
        occurrence.Next = renames || Kind::kFollowsEmptyMapsTo ? renamed_next : same_name_next;
        if (renames) {
            const CNameString* later = renamed_next == kNone ? nullptr : mapped[renamed_next];
            mapped[at] = later != nullptr ? later : &maps_to;
        } else {
            mapped[at] = same_name_next == kNone ? nullptr : mapped[same_name_next];
        }
    }
    for (NameEntry& entry : table.Entries) {
        entry.Mapped = mapped[entry.First];
    }

    table.Entries.shrink_to_fit();
    names = std::move(table);
    occurrences = std::move(laid_out);
}

void CRevisionNameIndex::Build(const CRevisionStore& store) {
    CRevisionNameIndex built;
    BuildNames<ClassKind>(store, built.ClassNames, built.ClassOccurrences);
    BuildNames<EnumKind>(store, built.EnumNames, built.EnumOccurrences);
    built.Built = true;
    *this = std::move(built);
}

void CRevisionNameIndex::Clear() noexcept {
    *this = CRevisionNameIndex();
}

const CRevisionNameIndex::NameEntry* CRevisionNameIndex::FindClass(NameKey name) const noexcept {
    return ClassNames.Find(name, ClassOccurrences, ClassKind::NameOf);
}

const CRevisionNameIndex::NameEntry* CRevisionNameIndex::FindEnum(NameKey name) const noexcept {
    return EnumNames.Find(name, EnumOccurrences, EnumKind::NameOf);
}

const CNameString* CRevisionNameIndex::MappedClass(NameKey name) const noexcept {
    const NameEntry* entry = FindClass(name);
    return entry == nullptr ? nullptr : entry->Mapped;
}

const CNameString* CRevisionNameIndex::MappedEnum(NameKey name) const noexcept {
    const NameEntry* entry = FindEnum(name);
    return entry == nullptr ? nullptr : entry->Mapped;
}

std::uint32_t CRevisionNameIndex::FirstClassOccurrence(NameKey name) const noexcept {
    const NameEntry* entry = FindClass(name);
    return entry == nullptr ? kNone : entry->First;
}

CRevisionNameIndex::OccurrenceRange CRevisionNameIndex::ClassOccurrencesOf(
    NameKey name) const noexcept {
    const NameEntry* entry = FindClass(name);
    return entry == nullptr ? OccurrenceRange{} : OccurrenceRange{entry->First, entry->End};
}

std::uint32_t CRevisionNameIndex::FirstEnumOccurrence(NameKey name) const noexcept {
    const NameEntry* entry = FindEnum(name);
    return entry == nullptr ? kNone : entry->First;
}

std::size_t CRevisionNameIndex::HeldBytes() const noexcept {
    return ClassNames.Entries.capacity() * sizeof(NameEntry) +
           ClassNames.Slots.capacity() * sizeof(std::uint32_t) +
           ClassOccurrences.capacity() * sizeof(ClassOccurrence) +
           EnumNames.Entries.capacity() * sizeof(NameEntry) +
           EnumNames.Slots.capacity() * sizeof(std::uint32_t) +
           EnumOccurrences.capacity() * sizeof(EnumOccurrence);
}

}  // namespace tq
