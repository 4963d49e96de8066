// Route lookup in one class mapping and in one revision: exact mappings with their options,
// the narrowing of candidate patterns step by step, and the pattern that matches a route.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "classmapping/class_model.h"
#include "classmapping/revision_mapping.h"
#include "classmapping/route_text.h"

namespace tq {

// Indices into one class mapping's RouteMappings, ascending, without duplicates.
using CandidateSet = std::vector<std::size_t>;

// An exact route mapping's target and, when an option was asked for and the mapping has it,
// the option's target; both point into the store.
struct RouteMatch {
    const CNameString* MapsTo = nullptr;  // null when no mapping has the route's text
    const CNameString* OptionMapsTo = nullptr;

    explicit operator bool() const noexcept { return MapsTo != nullptr; }
};

// What one revision does to a route of a class. NewClass is the class's name in the revision
// (null when the revision has no mapping of the class); Route is set only when the revision
// maps the route, OptionMapsTo only when it maps the option too. The pointers are into the
// store, which no query changes.
struct RevisionRouteStep {
    const CNameString* NewClass = nullptr;
    std::optional<CNameString> Route;
    const CNameString* OptionMapsTo = nullptr;
};

// The route mapping whose text equals the route.
RouteMatch FindRouteMapping(const CClassMapping& mapping, const CNameString& route,
                            const CNameString& option) noexcept;
bool NarrowCandidates(const CClassMapping& mapping, const CNameString& name, std::size_t step,
                      CandidateSet& candidates);
// The Route of the pattern that matches the whole route; absent when none does.
CNameString FindPatternRoute(const CClassMapping& mapping, const RouteParts& route);

// The route in one revision: an exact mapping as it stands, else a pattern's rewriting once
// the host accepts the produced route.
RevisionRouteStep MapRouteInRevision(const CRevisionMapping& revision, ClassModel* model,
                                     const CNameString& class_name, const CNameString& route,
                                     const CNameString& option);
// The same once the revision's mapping of the class is found: what MapRouteInRevision does after
// its lookup.
RevisionRouteStep MapRouteInClassMapping(const CRevisionMapping& revision,
                                         const CClassMapping& mapping, ClassModel* model,
                                         const CNameString& route, const CNameString& option);
// What MapRouteInClassMapping does once the route has no exact mapping: a pattern's rewriting,
// which the host is asked to accept.
RevisionRouteStep MapPatternRouteInClassMapping(const CClassMapping& mapping, ClassModel* model,
                                                const CNameString& route,
                                                const CNameString& option);
// The exact mapping alone of MapRouteInClassMapping, for a route as a view and with no observer
// to tell: the step it gives when the mapping maps the route exactly, else nullopt, and then
// MapPatternRouteInClassMapping, given the route as a name, says what the revision does.
std::optional<RevisionRouteStep> MapExactRouteInClassMapping(const CClassMapping& mapping,
                                                             NameKey route,
                                                             const CNameString& option) noexcept;

}  // namespace tq
