// The merge operations of the mapping store and its lookups.
#include "classmapping/revision_mapping.h"

#include <utility>

namespace {

// The first record whose name is equal by name equality, or null; const or not as the array.
template <class Records, class NameOf>
auto FindByName(Records& records, const CNameString& name, NameOf name_of)
    -> decltype(records.data()) {
    for (auto& record : records) {
        if (NamesEqual(name_of(record), name)) {
            return &record;
        }
    }
    return nullptr;
}

// The later statement's letter case wins; the copy is made before anything changes.
void Respell(CNameString& target, const CNameString& spelling) {
    CNameString copy = spelling;
    target = std::move(copy);
}

// The rule that routes and enumerations share: the stored record when it maps to the same
// name (respelled as the later statement writes it), a pending duplicate when it maps to
// another, a new stored record when the name is new.
template <class Record, class Make>
CMappingTarget<Record> MergeNamedMapping(std::vector<Record>& records, Record* found,
                                         const CNameString& maps_to, Make make) {
    if (found != nullptr) {
        if (found->MapsTo.IsPresent() && NamesEqual(found->MapsTo, maps_to)) {
            Respell(found->MapsTo, maps_to);
            return CMappingTarget<Record>::Stored(*found);
        }
        return CMappingTarget<Record>::Duplicate(make());
    }
    records.push_back(make());
    return CMappingTarget<Record>::Stored(records.back());
}

const CNameString& OptionOf(const COptionMapping& mapping) {
    return mapping.Option;
}

void MergeOption(std::vector<COptionMapping>& options, const CNameString& option,
                 const CNameString& maps_to) {
    if (option.IsEmpty() || maps_to.IsEmpty()) {
        return;
    }
    COptionMapping* found = FindByName(options, option, OptionOf);
    if (found == nullptr) {
        options.push_back(COptionMapping{option, maps_to});
    } else if (NamesEqual(found->MapsTo, maps_to)) {
        Respell(found->MapsTo, maps_to);
    }
    // Mapped to another name already: the first mapping stays.
}

const CNameString& ClassNameOf(const CClassMapping& mapping) {
    return mapping.ClassName;
}
const CNameString& EnumNameOf(const CEnumMapping& mapping) {
    return mapping.EnumName;
}
const CNameString& RouteOf(const CRouteMapping& mapping) {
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
    for (std::size_t index = 0; index < store.size(); ++index) {
        if (NamesEqual(store[index].VersionName, version)) {
            return index;
        }
    }
    return std::nullopt;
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
    CClassMapping* found = FindByName(revision.ClassMappings, class_name, ClassNameOf);
    if (found != nullptr && effective.IsEmpty()) {
        // Only an empty class name can leave the maps-to empty: the class maps to itself.
        Respell(found->MapsTo, effective);
        return CClassTarget::Stored(*found);
    }
    return MergeNamedMapping(revision.ClassMappings, found, effective, make);
}

void AddSuperClass(CClassTarget& target, const CNameString& name) {
    target->SuperClasses.Append(name);
}

std::optional<CRouteTarget> MergeRouteMapping(CClassTarget& target, const CNameString& route,
                                              const CNameString& maps_to) {
    if (route.IsEmpty() || maps_to.IsEmpty()) {
        return std::nullopt;
    }
    std::vector<CRouteMapping>& routes = target->RouteMappings;
    return MergeNamedMapping(routes, FindByName(routes, route, RouteOf), maps_to, [&] {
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
    MergeOption(target->OptionMappings, option, maps_to);
}

void MergeOptionMapping(CEnumTarget& target, const CNameString& option,
                        const CNameString& maps_to) {
    MergeOption(target->OptionMappings, option, maps_to);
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
    std::vector<CEnumMapping>& enums = revision.EnumMappings;
    return MergeNamedMapping(enums, FindByName(enums, enum_name, EnumNameOf), maps_to, [&] {
        CEnumMapping mapping;
        mapping.EnumName = enum_name;
        mapping.MapsTo = maps_to;
        return mapping;
    });
}

void FinishEnumMapping(CRevisionMapping& revision, CEnumTarget& target) {
    FileDuplicate(revision.DuplicateEnumMappings, target);
}

void ApplyScript(CRevisionMapping& revision, const CNameString& script,
                 const CNameString& class_name) {
    if (CClassMapping* found = FindByName(revision.ClassMappings, class_name, ClassNameOf)) {
        found->Scripts.Append(script);
        return;
    }
    // The new class is complete, script included, before it joins the revision.
    CClassMapping mapping;
    mapping.ClassName = class_name;
    mapping.Scripts.Append(script);
    revision.ClassMappings.push_back(std::move(mapping));
}

const CClassMapping* FindClassMapping(const CRevisionMapping& revision, const CNameString& name) {
    return FindByName(revision.ClassMappings, name, ClassNameOf);
}

const CEnumMapping* FindEnumMapping(const CRevisionMapping& revision, const CNameString& name) {
    return FindByName(revision.EnumMappings, name, EnumNameOf);
}

const CRouteMapping* FindRouteMappingByText(const CClassMapping& mapping,
                                            const CNameString& route) {
    return FindByName(mapping.RouteMappings, route, RouteOf);
}

const COptionMapping* FindOptionMapping(const std::vector<COptionMapping>& options,
                                        const CNameString& option) {
    return FindByName(options, option, OptionOf);
}
