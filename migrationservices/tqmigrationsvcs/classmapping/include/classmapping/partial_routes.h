// Partial routes: a route mapping covers the first steps of a route and the rest is mapped in
// the class those steps lead to, within a revision, across revisions and up the superclasses.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "classmapping/class_model.h"
#include "classmapping/revision_mapping.h"
#include "classmapping/route_lookup.h"
#include "classmapping/route_walk.h"

namespace tq {

// The recursion between FindPartialPattern and MapPartialRouteInClass is bounded by `depth`,
// so that no route, however long, can exhaust the stack: a level deeper than
// kMaxPartialRouteDepth finds no pattern. Every level holds its own rest of the route, so the
// limit also bounds the memory a long route can take to that many copies of it; real class
// models nest partial mappings far less deeply.
inline constexpr std::size_t kMaxPartialRouteDepth = 32;
// At most this many distinct classes are tried by one MapPartialRoute call with all its
// superclasses, so that a host with an endless superclass chain cannot exhaust the stack; the
// classes beyond the limit count as not mapping the route.
inline constexpr std::size_t kMaxPartialRouteClasses = 256;

// The route mapping that covers the first steps of a route, and what became of the rest.
struct PartialPattern {
    CNameString Pattern;    // empty when no mapping covers the route
    CNameString Remainder;  // the rest of the route as mapped (or accepted) in the covered class
    std::size_t Matched = 0;
    const CNameString* OptionMapsTo = nullptr;  // the option as the rest's mapping mapped it
};

PartialPattern FindPartialPattern(const CClassMapping& mapping,
                                  const std::vector<CClassMapping>& class_mappings,
                                  ClassModel* model, const RouteParts& route,
                                  const CNameString& option, std::size_t depth);
// The rest of a route in a named class of the same revision.
RevisionRouteStep MapPartialRouteInClass(const std::vector<CClassMapping>& class_mappings,
                                         ClassModel* model, const CNameString& class_name,
                                         const CNameString& route, const CNameString& option,
                                         std::size_t depth);
RevisionRouteStep MapPartialRouteInRevision(const CRevisionMapping& revision, ClassModel* model,
                                            const CNameString& class_name, const CNameString& route,
                                            const CNameString& option);
// The same once the revision's mapping of the class is found.
RevisionRouteStep MapPartialRouteInClassMapping(const CRevisionMapping& revision,
                                                const CClassMapping& mapping, ClassModel* model,
                                                const CNameString& route,
                                                const CNameString& option);

// Across all revisions and, when none maps, the host's superclasses of the class reached, each
// class tried at most once per query. Runs in its own frame ("TQMigrationSvcs::MapPartialRoute").
// The walk's answer is where the answer starts: a route already in it counts as mapped.
// Given the store's name index, the walks visit only the revisions that hold their class.
FramedAnswer MapPartialRoute(const CRevisionStore& revisions, ClassModel* model, RouteWalk walk,
                             const CRevisionNameIndex* index = nullptr) noexcept;

}  // namespace tq
