// Stores for tests, built the way the mapping file parser builds them, and the readable forms
// of names that the expectations compare.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "classmapping/revision_mapping.h"
#include "test_support.h"

namespace tq::test {

inline CNameString Name(const OLECHAR* text) {
    return CNameString(text);
}

// An absent name reads as <absent>, so that it differs from an empty one.
inline std::string Text(const CNameString& name) {
    return name.IsAbsent() ? "<absent>" : U8(name.View());
}

struct RouteClause {
    const OLECHAR* Route;
    const OLECHAR* MapsTo;
    const OLECHAR* OfClass = nullptr;
    std::vector<std::pair<const OLECHAR*, const OLECHAR*>> Options = {};
};

// One Class statement of a mapping file with its SuperClasses and Route clauses.
inline void AddClass(CRevisionStore& store, const OLECHAR* version, const OLECHAR* class_name,
                     const OLECHAR* maps_to, const std::vector<RouteClause>& routes = {},
                     const std::vector<const OLECHAR*>& superclasses = {}) {
    CRevisionMapping& revision = store[FindOrAddRevision(store, Name(version))];
    CClassTarget target = MergeClassMapping(revision, Name(class_name), Name(maps_to));
    for (const OLECHAR* superclass : superclasses) {
        AddSuperClass(target, Name(superclass));
    }
    for (const RouteClause& clause : routes) {
        std::optional<CRouteTarget> route =
            MergeRouteMapping(target, Name(clause.Route), Name(clause.MapsTo));
        if (!route) {
            continue;
        }
        if (clause.OfClass != nullptr) {
            SetOfClass(*route, Name(clause.OfClass));
        }
        for (const auto& [option, option_maps_to] : clause.Options) {
            MergeOptionMapping(*route, Name(option), Name(option_maps_to));
        }
        FinishRouteMapping(target, *route);
    }
    FinishClassMapping(revision, target);
}

}  // namespace tq::test
