// The merge operations of the mapping store, the undo journal of one file, and the lookups.
#include "classmapping/revision_mapping.h"

#include <new>
#include <type_traits>
#include <utility>

namespace tq {

namespace {

// The first record whose name is equal by name equality, or null; const or not as the array.
template <class Record, class NameOf>
Record* FindByName(std::vector<Record>& records, const CNameIndex& index, const CNameString& name,
                   NameOf name_of) noexcept {
    const std::optional<std::size_t> position = index.Find(records, name, name_of);
    return position ? &records[*position] : nullptr;
}
// `Name` is a CNameString or a NameKey.
template <class Record, class Name, class NameOf>
const Record* FindByName(const std::vector<Record>& records, const CNameIndex& index,
                         const Name& name, NameOf name_of) noexcept {
    const std::optional<std::size_t> position = index.Find(records, name, name_of);
    return position ? &records[*position] : nullptr;
}

using Undo = CStoreJournal::Undo;

bool SameSpelling(const CNameString& left, const CNameString& right) noexcept {
    return left.IsPresent() == right.IsPresent() && left.View() == right.View();
}

// Makes one change to the record at `place`, entering it in the place's journal, if it has
// one: room for the entry comes first, so that a change made is always entered.
template <class Change>
void ChangeJournalled(const CRecordPlace& place, Undo undo, Change change) {
    if (place.Journal != nullptr) {
        place.Journal->Reserve();
    }
    change();
    if (place.Journal != nullptr) {
        place.Journal->Enter(undo, place);
    }
}

// The later statement's letter case wins. Nothing changes when the spelling is the same;
// otherwise the copy is made, and room for the journal's entry, before anything changes.
void Respell(CNameString& target, const CNameString& spelling, const CRecordPlace& place, Undo undo,
             std::size_t option = 0) {
    if (SameSpelling(target, spelling)) {
        return;
    }
    CNameString copy = spelling;
    if (place.Journal == nullptr) {
        target = std::move(copy);
        return;
    }
    place.Journal->Reserve();
    CNameString old_name = std::move(target);
    target = std::move(copy);
    place.Journal->Enter(undo, place, option, std::move(old_name));
}

// Appends a record to an array of the record at `owner`, entering the append in its journal.
template <class Record, class NameOf>
Record& AppendJournalled(std::vector<Record>& records, CNameIndex& index, Record record,
                         NameOf name_of, const CRecordPlace& owner, Undo undo) {
    ChangeJournalled(owner, undo,
                     [&] { AppendIndexed(records, index, std::move(record), name_of); });
    return records.back();
}

// Files a pending duplicate among the duplicates of the record at `owner`.
template <class Record>
void FileJournalled(std::vector<Record>& duplicates, CMappingTarget<Record>& target,
                    const CRecordPlace& owner, Undo undo) {
    if (!target.IsDuplicate()) {
        return;
    }
    ChangeJournalled(owner, undo, [&] { FileDuplicate(duplicates, target); });
}

// How the changes to one kind of named record are undone, and which position of a place
// names it in its array.
struct NamedUndo {
    Undo Drop;
    Undo Respelling;
    std::size_t CRecordPlace::*Position;
};

constexpr NamedUndo kClassUndo{Undo::DropClass, Undo::RestoreClassMapsTo, &CRecordPlace::Record};
constexpr NamedUndo kEnumUndo{Undo::DropEnum, Undo::RestoreEnumMapsTo, &CRecordPlace::Record};
constexpr NamedUndo kRouteUndo{Undo::DropRoute, Undo::RestoreRouteMapsTo, &CRecordPlace::Route};

// The rule that routes and enumerations share: the stored record when it maps to the same
// name (respelled as the later statement writes it), a pending duplicate when it maps to
// another, a new stored record when the name is new. `owner` is the place of the array's
// owner; a new record's target has no journal, since undoing its append drops it whole.
template <class Record, class NameOf, class Make>
CMappingTarget<Record> MergeNamedMapping(std::vector<Record>& records, CNameIndex& index,
                                         const CNameString& name, NameOf name_of,
                                         const CNameString& maps_to, Make make,
                                         const CRecordPlace& owner, const NamedUndo& undo) {
    if (Record* found = FindByName(records, index, name, name_of)) {
        if (found->MapsTo.IsPresent() && NamesEqual(found->MapsTo, maps_to)) {
            CRecordPlace place = owner;
            place.*undo.Position = static_cast<std::size_t>(found - records.data());
            Respell(found->MapsTo, maps_to, place, undo.Respelling);
            return CMappingTarget<Record>::Stored(*found, place);
        }
        return CMappingTarget<Record>::Duplicate(make());
    }
    return CMappingTarget<Record>::Stored(
        AppendJournalled(records, index, make(), name_of, owner, undo.Drop));
}

const CNameString& OptionOf(const COptionMapping& mapping) noexcept {
    return mapping.Option;
}

// `place` is the record's own; the undo kinds are those of its options.
template <class Record>
void MergeOption(Record& record, const CRecordPlace& place, Undo drop, Undo respelling,
                 const CNameString& option, const CNameString& maps_to) {
    if (option.IsEmpty() || maps_to.IsEmpty()) {
        return;
    }
    std::vector<COptionMapping>& options = record.OptionMappings;
    COptionMapping* found = FindByName(options, record.OptionIndex, option, OptionOf);
    if (found == nullptr) {
        AppendJournalled(options, record.OptionIndex, COptionMapping{option, maps_to, {}}, OptionOf,
                         place, drop);
    } else if (NamesEqual(found->MapsTo, maps_to)) {
        Respell(found->MapsTo, maps_to, place, respelling,
                static_cast<std::size_t>(found - options.data()));
    }
    // Mapped to another name already: the first mapping stays.
}

const CNameString& ClassNameOf(const CClassMapping& mapping) noexcept {
    return mapping.ClassName;
}
const CNameString& EnumNameOf(const CEnumMapping& mapping) noexcept {
    return mapping.EnumName;
}
const CNameString& RouteOf(const CRouteMapping& mapping) noexcept {
    return mapping.Route;
}

CClassTarget MergeClass(CRevisionMapping& revision, const CRecordPlace& owner,
                        const CNameString& class_name, const CNameString& maps_to) {
    const CNameString& effective = maps_to.IsEmpty() ? class_name : maps_to;
    auto make = [&] {
        CClassMapping mapping;
        mapping.ClassName = class_name;
        mapping.MapsTo = effective;
        return mapping;
    };
    if (effective.IsEmpty()) {
        // Only an empty class name can leave the maps-to empty: the class maps to itself.
        if (CClassMapping* found =
                FindByName(revision.ClassMappings, revision.ClassIndex, class_name, ClassNameOf)) {
            CRecordPlace place = owner;
            place.Record = static_cast<std::size_t>(found - revision.ClassMappings.data());
            Respell(found->MapsTo, effective, place, Undo::RestoreClassMapsTo);
            return CClassTarget::Stored(*found, place);
        }
    }
    return MergeNamedMapping(revision.ClassMappings, revision.ClassIndex, class_name, ClassNameOf,
                             effective, make, owner, kClassUndo);
}

std::optional<CEnumTarget> MergeEnum(CRevisionMapping& revision, const CRecordPlace& owner,
                                     const CNameString& enum_name, const CNameString& maps_to) {
    if (enum_name.IsEmpty() || maps_to.IsEmpty()) {
        return std::nullopt;
    }
    return MergeNamedMapping(
        revision.EnumMappings, revision.EnumIndex, enum_name, EnumNameOf, maps_to,
        [&] {
            CEnumMapping mapping;
            mapping.EnumName = enum_name;
            mapping.MapsTo = maps_to;
            return mapping;
        },
        owner, kEnumUndo);
}

// The place of the class entry that the script now applies to: without a journal when the
// class is new, since undoing its append drops it whole.
CRecordPlace ApplyScriptTo(CRevisionMapping& revision, const CRecordPlace& owner,
                           const CNameString& script, const CNameString& class_name) {
    CRecordPlace place = owner;
    if (CClassMapping* found =
            FindByName(revision.ClassMappings, revision.ClassIndex, class_name, ClassNameOf)) {
        place.Record = static_cast<std::size_t>(found - revision.ClassMappings.data());
        ChangeJournalled(place, Undo::DropScript, [&] { found->Scripts.Append(script); });
        return place;
    }
    // The new class is complete, script included, before it joins the revision.
    CClassMapping mapping;
    mapping.ClassName = class_name;
    mapping.Scripts.Append(script);
    AppendJournalled(revision.ClassMappings, revision.ClassIndex, std::move(mapping), ClassNameOf,
                     owner, Undo::DropClass);
    place.Journal = nullptr;
    place.Record = revision.ClassMappings.size() - 1;
    return place;
}

// Sets an origin where none is known yet, entering it in the journal of `place`.
void MarkOrigin(SourceOrigin& target, const SourceOrigin& origin, const CRecordPlace& place,
                Undo undo) {
    if (!origin.IsKnown() || target.IsKnown()) {
        return;
    }
    ChangeJournalled(place, undo, [&] { target = origin; });
}

}  // namespace

template <class R>
void FileDuplicate(std::vector<R>& duplicates, CMappingTarget<R>& target) {
    if (!target.Pending) {
        return;
    }
    // push_back moves the pending record only once room for it exists, so a failure leaves
    // both the duplicates and the target as they were.
    duplicates.push_back(std::move(*target.Pending));
    target.Pending.reset();
    target.StoredRecord = &duplicates.back();
}

std::optional<std::size_t> FindRevision(const CRevisionStore& store, const CNameString& version) {
    return store.Find(version);
}

std::size_t FindOrAddRevision(CRevisionStore& store, const CNameString& version) {
    if (std::optional<std::size_t> index = FindRevision(store, version)) {
        return *index;
    }
    CRevisionMapping revision;
    revision.VersionName = version;
    store.push_back(std::move(revision));
    return store.size() - 1;
}

void ClearRevisions(CRevisionStore& store) noexcept {
    store.clear();
}

CClassTarget MergeClassMapping(CRevisionMapping& revision, const CNameString& class_name,
                               const CNameString& maps_to) {
    return MergeClass(revision, CRecordPlace{}, class_name, maps_to);
}

void AddSuperClass(CClassTarget& target, const CNameString& name) {
    ChangeJournalled(target.Place(), Undo::DropSuperClass,
                     [&] { target->SuperClasses.Append(name); });
}

std::optional<CRouteTarget> MergeRouteMapping(CClassTarget& target, const CNameString& route,
                                              const CNameString& maps_to) {
    if (route.IsEmpty() || maps_to.IsEmpty()) {
        return std::nullopt;
    }
    CClassMapping& owner = target.Get();
    return MergeNamedMapping(
        owner.RouteMappings, owner.RouteIndex, route, RouteOf, maps_to,
        [&] {
            CRouteMapping mapping;
            mapping.Route = route;
            mapping.MapsTo = maps_to;
            return mapping;
        },
        target.Place(), kRouteUndo);
}

void SetOfClass(CRouteTarget& target, const CNameString& class_name) {
    Respell(target->OfClass, class_name, target.Place(), Undo::RestoreOfClass);
}

void MergeOptionMapping(CRouteTarget& target, const CNameString& option,
                        const CNameString& maps_to) {
    MergeOption(target.Get(), target.Place(), Undo::DropRouteOption, Undo::RestoreRouteOptionMapsTo,
                option, maps_to);
}

void MergeOptionMapping(CEnumTarget& target, const CNameString& option,
                        const CNameString& maps_to) {
    MergeOption(target.Get(), target.Place(), Undo::DropEnumOption, Undo::RestoreEnumOptionMapsTo,
                option, maps_to);
}

void FinishRouteMapping(CClassTarget& class_target, CRouteTarget& route_target) {
    FileJournalled(class_target->DuplicateRouteMappings, route_target, class_target.Place(),
                   Undo::DropDuplicateRoute);
}

void FinishClassMapping(CRevisionMapping& revision, CClassTarget& target) {
    FileDuplicate(revision.DuplicateClassMappings, target);
}

std::optional<CEnumTarget> MergeEnumMapping(CRevisionMapping& revision,
                                            const CNameString& enum_name,
                                            const CNameString& maps_to) {
    return MergeEnum(revision, CRecordPlace{}, enum_name, maps_to);
}

void FinishEnumMapping(CRevisionMapping& revision, CEnumTarget& target) {
    FileDuplicate(revision.DuplicateEnumMappings, target);
}

CClassMapping& ApplyScript(CRevisionMapping& revision, const CNameString& script,
                           const CNameString& class_name) {
    return revision
        .ClassMappings[ApplyScriptTo(revision, CRecordPlace{}, script, class_name).Record];
}

std::size_t FindOrAddRevision(CStoreJournal& journal, const CNameString& version) {
    CRevisionStore& store = journal.Revisions();
    if (std::optional<std::size_t> index = FindRevision(store, version)) {
        return *index;
    }
    journal.Reserve();
    const std::size_t added = FindOrAddRevision(store, version);
    journal.Enter(Undo::DropRevision, CRecordPlace{&journal, added});
    return added;
}

CClassTarget MergeClassMapping(CStoreJournal& journal, std::size_t revision,
                               const CNameString& class_name, const CNameString& maps_to) {
    return MergeClass(journal.Revisions()[revision], journal.PlaceIn(revision), class_name,
                      maps_to);
}

void FinishClassMapping(CStoreJournal& journal, std::size_t revision, CClassTarget& target) {
    FileJournalled(journal.Revisions()[revision].DuplicateClassMappings, target,
                   journal.PlaceIn(revision), Undo::DropDuplicateClass);
}

std::optional<CEnumTarget> MergeEnumMapping(CStoreJournal& journal, std::size_t revision,
                                            const CNameString& enum_name,
                                            const CNameString& maps_to) {
    return MergeEnum(journal.Revisions()[revision], journal.PlaceIn(revision), enum_name, maps_to);
}

void FinishEnumMapping(CStoreJournal& journal, std::size_t revision, CEnumTarget& target) {
    FileJournalled(journal.Revisions()[revision].DuplicateEnumMappings, target,
                   journal.PlaceIn(revision), Undo::DropDuplicateEnum);
}

CClassTarget ApplyScript(CStoreJournal& journal, std::size_t revision, const CNameString& script,
                         const CNameString& class_name) {
    CRevisionMapping& applied = journal.Revisions()[revision];
    const CRecordPlace place =
        ApplyScriptTo(applied, journal.PlaceIn(revision), script, class_name);
    return CClassTarget::Stored(applied.ClassMappings[place.Record], place);
}

void SetOrigin(CStoreJournal& journal, std::size_t revision, const SourceOrigin& origin) {
    MarkOrigin(journal.Revisions()[revision].Origin, origin, journal.PlaceIn(revision),
               Undo::ClearRevisionOrigin);
}

void SetOrigin(CClassTarget& target, const SourceOrigin& origin) {
    MarkOrigin(target->Origin, origin, target.Place(), Undo::ClearClassOrigin);
}

void SetOrigin(CRouteTarget& target, const SourceOrigin& origin) {
    MarkOrigin(target->Origin, origin, target.Place(), Undo::ClearRouteOrigin);
}

void SetOrigin(CEnumTarget& target, const SourceOrigin& origin) {
    MarkOrigin(target->Origin, origin, target.Place(), Undo::ClearEnumOrigin);
}

void CStoreJournal::Reserve() {
    if (Entries.size() == Entries.capacity()) {
        Entries.reserve(Entries.empty() ? 16 : Entries.size() * 2);
    }
}

void CStoreJournal::Enter(Undo what, const CRecordPlace& place, std::size_t option,
                          CNameString old_name) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<Entry>,
                  "entering a change after its Reserve must not fail");
    // Reserve made the room, so this neither allocates nor throws.
    Entries.push_back(
        Entry{what, place.Revision, place.Record, place.Route, option, std::move(old_name)});
}

void CStoreJournal::UndoEntry(Entry& entry) noexcept {
    // Every later change is undone already, so each position names what it named when the
    // change was made, and "the last" is the record that the change appended.
    auto revision = [&]() -> CRevisionMapping& { return Store[entry.Revision]; };
    auto class_mapping = [&]() -> CClassMapping& { return revision().ClassMappings[entry.Record]; };
    auto route = [&]() -> CRouteMapping& { return class_mapping().RouteMappings[entry.Route]; };
    auto enum_mapping = [&]() -> CEnumMapping& { return revision().EnumMappings[entry.Record]; };
    switch (entry.What) {
        case Undo::DropRevision:
            Store.DropLast();
            break;
        case Undo::DropClass:
            revision().ClassMappings.pop_back();
            revision().ClassIndex.Clear();
            break;
        case Undo::DropDuplicateClass:
            revision().DuplicateClassMappings.pop_back();
            break;
        case Undo::DropEnum:
            revision().EnumMappings.pop_back();
            revision().EnumIndex.Clear();
            break;
        case Undo::DropDuplicateEnum:
            revision().DuplicateEnumMappings.pop_back();
            break;
        case Undo::DropSuperClass:
            class_mapping().SuperClasses.DropLast();
            break;
        case Undo::DropScript:
            class_mapping().Scripts.DropLast();
            break;
        case Undo::DropRoute:
            class_mapping().RouteMappings.pop_back();
            class_mapping().RouteIndex.Clear();
            break;
        case Undo::DropDuplicateRoute:
            class_mapping().DuplicateRouteMappings.pop_back();
            break;
        case Undo::DropRouteOption:
            route().OptionMappings.pop_back();
            route().OptionIndex.Clear();
            break;
        case Undo::DropEnumOption:
            enum_mapping().OptionMappings.pop_back();
            enum_mapping().OptionIndex.Clear();
            break;
        case Undo::RestoreClassMapsTo:
            class_mapping().MapsTo = std::move(entry.OldName);
            break;
        case Undo::RestoreRouteMapsTo:
            route().MapsTo = std::move(entry.OldName);
            break;
        case Undo::RestoreOfClass:
            route().OfClass = std::move(entry.OldName);
            break;
        case Undo::RestoreRouteOptionMapsTo:
            route().OptionMappings[entry.Option].MapsTo = std::move(entry.OldName);
            break;
        case Undo::RestoreEnumMapsTo:
            enum_mapping().MapsTo = std::move(entry.OldName);
            break;
        case Undo::RestoreEnumOptionMapsTo:
            enum_mapping().OptionMappings[entry.Option].MapsTo = std::move(entry.OldName);
            break;
        case Undo::ClearRevisionOrigin:
            revision().Origin = SourceOrigin{};
            break;
        case Undo::ClearClassOrigin:
            class_mapping().Origin = SourceOrigin{};
            break;
        case Undo::ClearRouteOrigin:
            route().Origin = SourceOrigin{};
            break;
        case Undo::ClearEnumOrigin:
            enum_mapping().Origin = SourceOrigin{};
            break;
    }
}

void CStoreJournal::RebuildIndex(const Entry& entry) {
    // An entry may name a record that the file made and that the rollback has dropped since:
    // only what still stands is rebuilt.
    if (entry.What == Undo::DropRevision) {
        Store.RebuildIndex();
        return;
    }
    if (entry.Revision >= Store.size()) {
        return;
    }
    CRevisionMapping& revision = Store[entry.Revision];
    switch (entry.What) {
        case Undo::DropClass:
            revision.ClassIndex.Update(revision.ClassMappings, ClassNameOf);
            return;
        case Undo::DropEnum:
            revision.EnumIndex.Update(revision.EnumMappings, EnumNameOf);
            return;
        case Undo::DropEnumOption:
            if (entry.Record < revision.EnumMappings.size()) {
                CEnumMapping& mapping = revision.EnumMappings[entry.Record];
                mapping.OptionIndex.Update(mapping.OptionMappings, OptionOf);
            }
            return;
        case Undo::DropRoute:
        case Undo::DropRouteOption:
            break;
        default:
            return;
    }
    if (entry.Record >= revision.ClassMappings.size()) {
        return;
    }
    CClassMapping& mapping = revision.ClassMappings[entry.Record];
    if (entry.What == Undo::DropRoute) {
        mapping.RouteIndex.Update(mapping.RouteMappings, RouteOf);
    } else if (entry.Route < mapping.RouteMappings.size()) {
        CRouteMapping& route = mapping.RouteMappings[entry.Route];
        route.OptionIndex.Update(route.OptionMappings, OptionOf);
    }
}

void CStoreJournal::Rollback() noexcept {
    if (Entries.empty()) {
        return;
    }
    for (std::size_t remaining = Entries.size(); remaining > 0; --remaining) {
        UndoEntry(Entries[remaining - 1]);
    }
    for (const Entry& entry : Entries) {
        try {
            RebuildIndex(entry);
        } catch (const std::bad_alloc&) {
            // The index stays cleared: lookups search its array, slower but never wrong.
        }
    }
    Entries.clear();
}

const CClassMapping* FindClassMapping(const CRevisionMapping& revision, const CNameString& name) {
    return FindByName(revision.ClassMappings, revision.ClassIndex, name, ClassNameOf);
}

const CEnumMapping* FindEnumMapping(const CRevisionMapping& revision, const CNameString& name) {
    return FindByName(revision.EnumMappings, revision.EnumIndex, name, EnumNameOf);
}

const CRouteMapping* FindRouteMappingByText(const CClassMapping& mapping,
                                            const CNameString& route) {
    return FindByName(mapping.RouteMappings, mapping.RouteIndex, route, RouteOf);
}

const COptionMapping* FindOptionMapping(const CRouteMapping& mapping, const CNameString& option) {
    return FindByName(mapping.OptionMappings, mapping.OptionIndex, option, OptionOf);
}

const COptionMapping* FindOptionMapping(const CEnumMapping& mapping, const CNameString& option) {
    return FindByName(mapping.OptionMappings, mapping.OptionIndex, option, OptionOf);
}

const CRouteMapping* FindRouteMappingByText(const CClassMapping& mapping, NameKey route) {
    return FindByName(mapping.RouteMappings, mapping.RouteIndex, route, RouteOf);
}

const COptionMapping* FindOptionMapping(const CEnumMapping& mapping, NameKey option) {
    return FindByName(mapping.OptionMappings, mapping.OptionIndex, option, OptionOf);
}

}  // namespace tq
