// The store's own queries: names followed through the revisions, and the scripts of a class.
#include "classmapping/class_queries.h"

#include <cstdint>
#include <limits>
#include <new>

#include "classmapping/query_observer.h"

namespace tq {

namespace {

void TellLookup(QueryObserver& observer, const CNameString& name, const CClassMapping* mapping) {
    observer.OnClassLookup(name, mapping);
}
void TellLookup(QueryObserver& observer, const CNameString& name, const CEnumMapping* mapping) {
    observer.OnEnumLookup(name, mapping);
}

// A mapping without a target (a class that only a SCRIPT statement named) ends the search in
// its revision without mapping anything.
template <class Find>
const CNameString* FollowName(const CRevisionStore& revisions, const CNameString& name, Find find) {
    QueryObserver* const observer = ActiveQueryObserver();
    const CNameString* current = &name;
    const CNameString* mapped = nullptr;
    for (const CRevisionMapping& revision : revisions) {
        const auto* mapping = find(revision, *current);
        if (observer != nullptr) {
            observer->OnRevision(&revision);
            TellLookup(*observer, *current, mapping);
        }
        if (mapping != nullptr && !mapping->MapsTo.IsEmpty()) {
            current = &mapping->MapsTo;
            mapped = current;
        }
    }
    if (observer != nullptr) {
        observer->OnRevision(nullptr);
    }
    return mapped;
}

// What one revision does in the option walk: the option looked up in the enumeration's mapping,
// which then names the enumeration that the next revision is asked for.
void StepEnumOption(const CEnumMapping& mapping, const CNameString*& current_enum,
                    const CNameString*& current_option, const CNameString*& mapped_option,
                    QueryObserver* observer) noexcept {
    if (current_option->IsPresent()) {
        const COptionMapping* found = FindOptionMapping(mapping, *current_option);
        if (observer != nullptr) {
            observer->OnOptionLookup(*current_option, found);
        }
        if (found != nullptr) {
            mapped_option = &found->MapsTo;
        }
    }
    current_enum = &mapping.MapsTo;
    if (mapped_option != nullptr) {
        current_option = mapped_option;
    }
}

}  // namespace

// The index is used only when no observer is active: an observer is told of every revision.
const CRevisionNameIndex* UsableIndex(const CRevisionNameIndex* index) noexcept {
    return index != nullptr && ActiveQueryObserver() == nullptr ? index : nullptr;
}

std::size_t CIndexedScriptNames::Count() const {
    std::size_t count = 0;
    for (std::uint32_t at = Range.First; at < Range.End; ++at) {
        count += static_cast<std::size_t>(Index.ClassAt(at).Record->Scripts.Count());
    }
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        // More than a name list holds, which ScriptNamesOf would fail to make.
        throw std::bad_alloc();
    }
    return count;
}

const CNameString* MapClassName(const CRevisionStore& revisions, const CNameString& class_name,
                                const CRevisionNameIndex* index) {
    if (const CRevisionNameIndex* usable = UsableIndex(index)) {
        return usable->MappedClass(NameKey::Of(class_name));
    }
    return FollowName(revisions, class_name, FindClassMapping);
}

const CNameString* MapEnumName(const CRevisionStore& revisions, const CNameString& enum_name,
                               const CRevisionNameIndex* index) {
    if (const CRevisionNameIndex* usable = UsableIndex(index)) {
        return usable->MappedEnum(NameKey::Of(enum_name));
    }
    return FollowName(revisions, enum_name, FindEnumMapping);
}

namespace {

CNameString NameOf(NameKey key) {
    return key.Absent ? CNameString() : CNameString(key.Text);
}

}  // namespace

const CNameString* MapClassName(const CRevisionStore& revisions, NameKey class_name,
                                const CRevisionNameIndex* index) {
    if (const CRevisionNameIndex* usable = UsableIndex(index)) {
        return usable->MappedClass(class_name);
    }
    return MapClassName(revisions, NameOf(class_name));
}

const CNameString* MapEnumName(const CRevisionStore& revisions, NameKey enum_name,
                               const CRevisionNameIndex* index) {
    if (const CRevisionNameIndex* usable = UsableIndex(index)) {
        return usable->MappedEnum(enum_name);
    }
    return MapEnumName(revisions, NameOf(enum_name));
}

const CNameString* MapEnumOptionName(const CRevisionStore& revisions, const CNameString& enum_name,
                                     const CNameString& option, const CRevisionNameIndex* index) {
    if (const CRevisionNameIndex* usable = UsableIndex(index)) {
        return MapEnumOptionName(revisions, NameKey::Of(enum_name), NameKey::Of(option), usable);
    }
    const CNameString* current_enum = &enum_name;
    const CNameString* current_option = &option;
    const CNameString* mapped_option = nullptr;
    QueryObserver* const observer = ActiveQueryObserver();
    for (const CRevisionMapping& revision : revisions) {
        const CEnumMapping* mapping = FindEnumMapping(revision, *current_enum);
        if (observer != nullptr) {
            observer->OnRevision(&revision);
            observer->OnEnumLookup(*current_enum, mapping);
        }
        if (mapping == nullptr) {
            continue;
        }
        StepEnumOption(*mapping, current_enum, current_option, mapped_option, observer);
    }
    if (observer != nullptr) {
        observer->OnRevision(nullptr);
    }
    return mapped_option;
}

const CNameString* MapEnumOptionName(const CRevisionStore& revisions, NameKey enum_name,
                                     NameKey option, const CRevisionNameIndex* index) {
    const CRevisionNameIndex* usable = UsableIndex(index);
    if (usable == nullptr) {
        return MapEnumOptionName(revisions, NameOf(enum_name), NameOf(option));
    }
    // Only the revisions that hold the enumeration's name of the moment, each leading to the
    // next through the name its mapping gives. The option asked for is the caller's text until
    // a revision maps it, and from then on the store's name it was mapped to, as StepEnumOption
    // carries it.
    NameKey current_option = option;
    const CNameString* mapped_option = nullptr;
    for (std::uint32_t at = usable->FirstEnumOccurrence(enum_name);
         at != CRevisionNameIndex::kNone;) {
        const CRevisionNameIndex::EnumOccurrence& occurrence = usable->EnumAt(at);
        if (!current_option.Absent) {
            if (const COptionMapping* found =
                    FindOptionMapping(*occurrence.Record, current_option)) {
                mapped_option = &found->MapsTo;
                current_option = NameKey::Of(found->MapsTo);
            }
        }
        at = occurrence.Next;
    }
    return mapped_option;
}

CNameList ScriptNamesOf(const CRevisionStore& revisions, const CNameString& class_name,
                        const CRevisionNameIndex* index) {
    CNameList names;
    if (const CRevisionNameIndex* usable = UsableIndex(index)) {
        const CRevisionNameIndex::OccurrenceRange range =
            usable->ClassOccurrencesOf(NameKey::Of(class_name));
        for (std::uint32_t at = range.First; at < range.End; ++at) {
            for (const CNameString& script : usable->ClassAt(at).Record->Scripts) {
                names.Append(script);
            }
        }
        return names;
    }
    QueryObserver* const observer = ActiveQueryObserver();
    for (const CRevisionMapping& revision : revisions) {
        const CClassMapping* mapping = FindClassMapping(revision, class_name);
        if (observer != nullptr) {
            observer->OnRevision(&revision);
            observer->OnClassLookup(class_name, mapping);
        }
        if (mapping != nullptr) {
            for (const CNameString& script : mapping->Scripts) {
                names.Append(script);
            }
        }
    }
    if (observer != nullptr) {
        observer->OnRevision(nullptr);
    }
    return names;
}

}  // namespace tq
