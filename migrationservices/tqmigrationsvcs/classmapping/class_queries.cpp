// The store's own queries: names followed through the revisions, and the scripts of a class.
#include "classmapping/class_queries.h"

namespace tq {

namespace {

// A mapping without a target (a class that only a SCRIPT statement named) ends the search in
// its revision without mapping anything.
template <class Find>
const CNameString* FollowName(const CRevisionStore& revisions, const CNameString& name,
                              Find find) noexcept {
    const CNameString* current = &name;
    const CNameString* mapped = nullptr;
    for (const CRevisionMapping& revision : revisions) {
        const auto* mapping = find(revision, *current);
        if (mapping != nullptr && !mapping->MapsTo.IsEmpty()) {
            current = &mapping->MapsTo;
            mapped = current;
        }
    }
    return mapped;
}

}  // namespace

const CNameString* MapClassName(const CRevisionStore& revisions, const CNameString& class_name) {
    return FollowName(revisions, class_name, FindClassMapping);
}

const CNameString* MapEnumName(const CRevisionStore& revisions, const CNameString& enum_name) {
    return FollowName(revisions, enum_name, FindEnumMapping);
}

const CNameString* MapEnumOptionName(const CRevisionStore& revisions, const CNameString& enum_name,
                                     const CNameString& option) {
    const CNameString* current_enum = &enum_name;
    const CNameString* current_option = &option;
    const CNameString* mapped_option = nullptr;
    for (const CRevisionMapping& revision : revisions) {
        const CEnumMapping* mapping = FindEnumMapping(revision, *current_enum);
        if (mapping == nullptr) {
            continue;
        }
        if (current_option->IsPresent()) {
            const COptionMapping* found = FindOptionMapping(*mapping, *current_option);
            if (found != nullptr) {
                mapped_option = &found->MapsTo;
            }
        }
        current_enum = &mapping->MapsTo;
        if (mapped_option != nullptr) {
            current_option = mapped_option;
        }
    }
    return mapped_option;
}

CNameList ScriptNamesOf(const CRevisionStore& revisions, const CNameString& class_name) {
    CNameList names;
    for (const CRevisionMapping& revision : revisions) {
        if (const CClassMapping* mapping = FindClassMapping(revision, class_name)) {
            for (const CNameString& script : mapping->Scripts) {
                names.Append(script);
            }
        }
    }
    return names;
}

}  // namespace tq
