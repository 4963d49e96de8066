// The merge operations of the mapping store and its lookups.
#include "classmapping/revision_mapping.h"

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
template <class Record, class NameOf>
const Record* FindByName(const std::vector<Record>& records, const CNameIndex& index,
                         const CNameString& name, NameOf name_of) noexcept {
    const std::optional<std::size_t> position = index.Find(records, name, name_of);
    return position ? &records[*position] : nullptr;
}

// The later statement's letter case wins; the copy is made before anything changes.
void Respell(CNameString& target, const CNameString& spelling) {
    CNameString copy = spelling;
    target = std::move(copy);
}

// The rule that routes and enumerations share: the stored record when it maps to the same
// name (respelled as the later statement writes it), a pending duplicate when it maps to
// another, a new stored record when the name is new.
template <class Record, class NameOf, class Make>
CMappingTarget<Record> MergeNamedMapping(std::vector<Record>& records, CNameIndex& index,
                                         const CNameString& name, NameOf name_of,
                                         const CNameString& maps_to, Make make) {
    if (Record* found = FindByName(records, index, name, name_of)) {
        if (found->MapsTo.IsPresent() && NamesEqual(found->MapsTo, maps_to)) {
            Respell(found->MapsTo, maps_to);
            return CMappingTarget<Record>::Stored(*found);
        }
        return CMappingTarget<Record>::Duplicate(make());
    }
    return CMappingTarget<Record>::Stored(AppendIndexed(records, index, make(), name_of));
}

const CNameString& OptionOf(const COptionMapping& mapping) noexcept {
    return mapping.Option;
}

template <class Record>
void MergeOption(Record& record, const CNameString& option, const CNameString& maps_to) {
    if (option.IsEmpty() || maps_to.IsEmpty()) {
        return;
    }
    std::vector<COptionMapping>& options = record.OptionMappings;
    COptionMapping* found = FindByName(options, record.OptionIndex, option, OptionOf);
    if (found == nullptr) {
        AppendIndexed(options, record.OptionIndex, COptionMapping{option, maps_to, {}}, OptionOf);
    } else if (NamesEqual(found->MapsTo, maps_to)) {
        Respell(found->MapsTo, maps_to);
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
            Respell(found->MapsTo, effective);
            return CClassTarget::Stored(*found);
        }
    }
    return MergeNamedMapping(revision.ClassMappings, revision.ClassIndex, class_name, ClassNameOf,
                             effective, make);
}

void AddSuperClass(CClassTarget& target, const CNameString& name) {
    target->SuperClasses.Append(name);
}

std::optional<CRouteTarget> MergeRouteMapping(CClassTarget& target, const CNameString& route,
                                              const CNameString& maps_to) {
    if (route.IsEmpty() || maps_to.IsEmpty()) {
        return std::nullopt;
    }
    CClassMapping& owner = target.Get();
    return MergeNamedMapping(owner.RouteMappings, owner.RouteIndex, route, RouteOf, maps_to, [&] {
        CRouteMapping mapping;
        mapping.Route = route;
        mapping.MapsTo = maps_to;
        return mapping;
    });
}

void SetOfClass(CRouteTarget& target, const CNameString& class_name) {
    Respell(target->OfClass, class_name);
}

void MergeOptionMapping(CRouteTarget& target, const CNameString& option,
                        const CNameString& maps_to) {
    MergeOption(target.Get(), option, maps_to);
}

void MergeOptionMapping(CEnumTarget& target, const CNameString& option,
                        const CNameString& maps_to) {
    MergeOption(target.Get(), option, maps_to);
}

void FinishRouteMapping(CClassTarget& class_target, CRouteTarget& route_target) {
    FileDuplicate(class_target->DuplicateRouteMappings, route_target);
}

void FinishClassMapping(CRevisionMapping& revision, CClassTarget& target) {
    FileDuplicate(revision.DuplicateClassMappings, target);
}

std::optional<CEnumTarget> MergeEnumMapping(CRevisionMapping& revision,
                                            const CNameString& enum_name,
                                            const CNameString& maps_to) {
    if (enum_name.IsEmpty() || maps_to.IsEmpty()) {
        return std::nullopt;
    }
    return MergeNamedMapping(revision.EnumMappings, revision.EnumIndex, enum_name, EnumNameOf,
                             maps_to, [&] {
                                 CEnumMapping mapping;
                                 mapping.EnumName = enum_name;
                                 mapping.MapsTo = maps_to;
                                 return mapping;
                             });
}

void FinishEnumMapping(CRevisionMapping& revision, CEnumTarget& target) {
    FileDuplicate(revision.DuplicateEnumMappings, target);
}

CClassMapping& ApplyScript(CRevisionMapping& revision, const CNameString& script,
                           const CNameString& class_name) {
    if (CClassMapping* found =
            FindByName(revision.ClassMappings, revision.ClassIndex, class_name, ClassNameOf)) {
        found->Scripts.Append(script);
        return *found;
    }
    // The new class is complete, script included, before it joins the revision.
    CClassMapping mapping;
    mapping.ClassName = class_name;
    mapping.Scripts.Append(script);
    AppendIndexed(revision.ClassMappings, revision.ClassIndex, std::move(mapping), ClassNameOf);
    return revision.ClassMappings.back();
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

}  // namespace tq
