// Route resolution: route text, exact and pattern lookup, rewriting with the route's own
// indices, validation through the host, superclasses, and partial routes.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>

#include "classmapping/revision_mapping.h"
#include "diagnostics/tqcomexception.h"

// The split form of a route text: the steps before the tail with their indices, and the tail.
struct RouteParts {
    std::vector<CNameString> Names;
    std::vector<CNameString> Indices;  // parallel to Names; empty text for a step without one
    CNameString Tail;                  // absent when the route ends with an indexed step
};

// Indices into one class mapping's RouteMappings, ascending, without duplicates.
using CandidateSet = std::vector<std::size_t>;

RouteParts SplitRoute(const CNameString& route);
OleString NormalizeRoute(OleStringView route);
bool IsNumericIndex(const CNameString& index) noexcept;
OleString RouteTextFrom(const RouteParts& parts, std::size_t step);

// Outputs are written only on a match.
bool FindRouteMapping(const CClassMapping& mapping, const CNameString& route,
                      const CNameString& option, CNameString& maps_to, CNameString& option_maps_to);
bool NarrowCandidates(const CClassMapping& mapping, const CNameString& name, std::size_t step,
                      CandidateSet& candidates);
// The Route of the pattern that matches the whole route; absent when none does.
CNameString FindPatternRoute(const CClassMapping& mapping, const RouteParts& route);
// Tail modes: 0 the route's own tail, 1 the maps-to's tail, 2 none. Absent on failure.
std::optional<OleString> RewriteRoute(const CNameString& pattern, const CNameString& maps_to,
                                      const RouteParts& route, int tail_mode);

// Runs in its own frame ("TQMigrationSvcs::ValidatePartialRoute"): a failing host call ends
// the check with the answer reached so far and leaves its error chain current.
bool ValidatePartialRoute(const CClassMapping& mapping, ITQMigrationCB* callback,
                          const CNameString& class_name, const CNameString& route) noexcept;

// Outputs are written only when the revision maps the route (new_class whenever the class
// has a mapping in the revision).
bool MapRouteInRevision(const CRevisionMapping& revision, ITQMigrationCB* callback,
                        const CNameString& class_name, const CNameString& route,
                        const CNameString& option, CNameString& new_class, CNameString& out_route,
                        CNameString& out_option);

// The host's superclasses of a class; a failing host call is raised on the record with a
// location, carrying the host's result and error information.
std::vector<CNameString> ReadSuperClasses(TQComException& record, ITQMigrationCB* callback,
                                          const CNameString& class_name);

// Partial routes. The recursion between FindPartialPattern and MapPartialRouteInClass is
// bounded by `depth`, so that no route, however long, can exhaust the stack: a level deeper
// than kMaxPartialRouteDepth finds no pattern. Every level holds its own rest of the route,
// so the limit also bounds the memory a long route can take to that many copies of it; real
// class models nest partial mappings far less deeply.
inline constexpr std::size_t kMaxPartialRouteDepth = 32;
// At most this many distinct classes are tried by one MapPartialRoute call with all its
// superclasses, so that a host with an endless superclass chain cannot exhaust the stack; the
// classes beyond the limit count as not mapping the route.
inline constexpr std::size_t kMaxPartialRouteClasses = 256;
struct PartialPattern {
    CNameString Pattern;
    CNameString Remainder;
    std::size_t Matched = 0;
};
PartialPattern FindPartialPattern(const CClassMapping& mapping,
                                  const std::vector<CClassMapping>& class_mappings,
                                  ITQMigrationCB* callback, const RouteParts& route,
                                  const CNameString& option, CNameString& out_option,
                                  std::size_t depth);
bool MapPartialRouteInClass(const std::vector<CClassMapping>& class_mappings,
                            ITQMigrationCB* callback, const CNameString& class_name,
                            const CNameString& route, const CNameString& option,
                            CNameString& new_class, CNameString& out_route, CNameString& out_option,
                            std::size_t depth);
bool MapPartialRouteInRevision(const CRevisionMapping& revision, ITQMigrationCB* callback,
                               const CNameString& class_name, const CNameString& route,
                               const CNameString& option, CNameString& new_class,
                               CNameString& out_route, CNameString& out_option);

// Across all revisions and, when none maps, the host's superclasses of the class reached, each
// class tried at most once per query. Runs in its own frame ("TQMigrationSvcs::MapPartialRoute").
// out_route and out_option are read (non-empty counts as mapped) and written on success.
HRESULT MapPartialRoute(const CRevisionStore& revisions, ITQMigrationCB* callback,
                        const CNameString& class_name, const CNameString& route,
                        CNameString& out_route, const CNameString& option,
                        CNameString& out_option) noexcept;
