// A store's whole content as one text, to compare a store with its copy or with itself before
// a parse, and the store's invariants that every parse must keep.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <tqplatform/oletext.h>

#include "classmapping/revision_mapping.h"

namespace tq::fuzz {

inline void AppendName(OleString& text, const CNameString& name) {
    // An absent name and an empty one must not read the same.
    text += name.IsAbsent() ? OLESTR("\x01") : OLESTR("\x02");
    text += name.View();
    text += OLESTR('\x03');
}

inline void AppendOptions(OleString& text, const std::vector<COptionMapping>& options) {
    for (const COptionMapping& option : options) {
        AppendName(text, option.Option);
        AppendName(text, option.MapsTo);
    }
    text += OLESTR('\x04');
}

inline void AppendRoutes(OleString& text, const std::vector<CRouteMapping>& routes) {
    for (const CRouteMapping& route : routes) {
        AppendName(text, route.Route);
        AppendName(text, route.MapsTo);
        AppendName(text, route.OfClass);
        AppendOptions(text, route.OptionMappings);
    }
    text += OLESTR('\x05');
}

inline void AppendClasses(OleString& text, const std::vector<CClassMapping>& classes) {
    for (const CClassMapping& mapping : classes) {
        AppendName(text, mapping.ClassName);
        AppendName(text, mapping.MapsTo);
        for (const CNameString& name : mapping.SuperClasses) {
            AppendName(text, name);
        }
        AppendRoutes(text, mapping.RouteMappings);
        for (const CNameString& name : mapping.Scripts) {
            AppendName(text, name);
        }
        AppendRoutes(text, mapping.DuplicateRouteMappings);
    }
    text += OLESTR('\x06');
}

inline void AppendEnums(OleString& text, const std::vector<CEnumMapping>& enums) {
    for (const CEnumMapping& mapping : enums) {
        AppendName(text, mapping.EnumName);
        AppendName(text, mapping.MapsTo);
        AppendOptions(text, mapping.OptionMappings);
    }
    text += OLESTR('\x07');
}

inline OleString StoreText(const CRevisionStore& store) {
    OleString text;
    for (const CRevisionMapping& revision : store) {
        AppendName(text, revision.VersionName);
        AppendClasses(text, revision.ClassMappings);
        AppendEnums(text, revision.EnumMappings);
        AppendClasses(text, revision.DuplicateClassMappings);
        AppendEnums(text, revision.DuplicateEnumMappings);
    }
    return text;
}

// Each revision is found again under its own version name: a parse never files two
// revisions under one version.
inline bool RevisionsAreDistinct(const CRevisionStore& store) {
    for (std::size_t index = 0; index < store.size(); ++index) {
        const std::optional<std::size_t> found = FindRevision(store, store[index].VersionName);
        if (!found || *found != index) {
            return false;
        }
    }
    return true;
}

// The store's copy holds the same content, and both copies can be destroyed.
inline bool StoreIsValid(const CRevisionStore& store) {
    if (!RevisionsAreDistinct(store)) {
        return false;
    }
    CRevisionStore copy = store;
    const bool same = StoreText(copy) == StoreText(store);
    copy = CRevisionStore();
    return same;
}

}  // namespace tq::fuzz
