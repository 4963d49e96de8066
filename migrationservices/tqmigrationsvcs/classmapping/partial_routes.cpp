// Partial routes: a route mapping covers the first steps of a route and the rest is mapped in
// the class those steps lead to, within a revision, across revisions and up the superclasses.
#include <utility>

#include <tqplatform/bstr.h>

#include "classmapping/route_resolution.h"
#include "diagnostics/method_frame.h"

namespace {

// An absent tail counts as equal to an empty one.
bool TailsEqual(const CNameString& left, const CNameString& right) noexcept {
    if (left.IsEmpty() || right.IsEmpty()) {
        return left.IsEmpty() && right.IsEmpty();
    }
    return NamesEqual(left, right);
}

const CClassMapping* FindIn(const std::vector<CClassMapping>& class_mappings,
                            const CNameString& class_name) noexcept {
    for (const CClassMapping& mapping : class_mappings) {
        if (NamesEqual(mapping.ClassName, class_name)) {
            return &mapping;
        }
    }
    return nullptr;
}

// The class that the covered steps lead to, asked of the host step by step. The host's result
// is not examined: a failing call leaves the flag as it found it and the walk goes on.
CNameString WalkCoveredSteps(ITQMigrationCB* callback, const CNameString& start,
                             const RouteParts& route, std::size_t covered) {
    if (callback == nullptr) {
        return CNameString();
    }
    // The class reached so far and the class the host returns are separate strings, so that
    // no call gets the same variable as input and as output.
    UniqueBstr current = UniqueBstr::Adopt(start.ToBstr());
    const UniqueBstr empty_index(OLESTR(""));
    VARIANT_BOOL flag = VARIANT_FALSE;
    for (std::size_t i = 0; i < covered; ++i) {
        const UniqueBstr name = UniqueBstr::Adopt(route.Names[i].ToBstr());
        UniqueBstr next;
        static_cast<void>(callback->ValidateAttribute(current.Get(), name.Get(), empty_index.Get(),
                                                      &flag, next.Put()));
        current = std::move(next);
        if (flag == VARIANT_FALSE) {
            break;
        }
    }
    if (flag != VARIANT_TRUE) {
        return CNameString();
    }
    return CNameString::FromBstr(current.Get());
}

// The steps shared by a revision and by a named class of it: `validate_class` is the class
// name that the produced route is validated on (absent for the class mapping's own name).
bool MapPartialRouteIn(const CClassMapping& mapping,
                       const std::vector<CClassMapping>& class_mappings, ITQMigrationCB* callback,
                       const CNameString& route, const CNameString& option,
                       const CNameString& validate_class, CNameString& out_route,
                       CNameString& out_option, std::size_t depth) {
    const RouteParts parts = SplitRoute(route);
    // The options found on the way are handed out only when the revision maps the route.
    CNameString option_maps_to = out_option;
    const PartialPattern found =
        FindPartialPattern(mapping, class_mappings, callback, parts, option, option_maps_to, depth);
    if (found.Pattern.IsEmpty()) {
        return false;
    }
    const RouteParts pattern_parts = SplitRoute(found.Pattern);
    int tail_mode = 0;
    if (!parts.Tail.IsEmpty() && TailsEqual(pattern_parts.Tail, parts.Tail)) {
        tail_mode = 1;
    } else if (parts.Tail.IsEmpty() || pattern_parts.Tail.IsAbsent()) {
        tail_mode = 0;
    } else {
        return false;
    }
    CNameString maps_to;
    if (!FindRouteMapping(mapping, found.Pattern, option, maps_to, option_maps_to)) {
        return false;
    }
    OleString produced;
    if (found.Remainder.IsEmpty()) {
        if (found.Matched != parts.Names.size()) {
            return false;
        }
        std::optional<OleString> rewritten = RewriteRoute(found.Pattern, maps_to, parts, tail_mode);
        if (!rewritten || rewritten->empty()) {
            return false;
        }
        produced = NormalizeRoute(*rewritten);
    } else {
        std::optional<OleString> rewritten = RewriteRoute(found.Pattern, maps_to, parts, 2);
        if (!rewritten || rewritten->empty()) {
            return false;
        }
        // Normalising supplies the separator between the covered part and the remainder.
        rewritten->append(found.Remainder.View());
        produced = NormalizeRoute(*rewritten);
    }
    CNameString produced_name{OleStringView(produced)};
    if (!ValidatePartialRoute(mapping, callback, validate_class, produced_name)) {
        return false;
    }
    out_route = std::move(produced_name);
    out_option = std::move(option_maps_to);
    return true;
}

bool Visited(const std::vector<CNameString>& visited, const CNameString& class_name) noexcept {
    for (const CNameString& name : visited) {
        if (NamesEqual(name, class_name)) {
            return true;
        }
    }
    return false;
}

// One class of a MapPartialRoute call tree. `visited` holds every class tried in the tree so
// far: a class that is, directly or through others, among its own superclasses is tried once
// and the walk does not come back to it.
HRESULT MapPartialRouteVisiting(const CRevisionStore& revisions, ITQMigrationCB* callback,
                                const CNameString& class_name, const CNameString& route,
                                CNameString& out_route, const CNameString& option,
                                CNameString& out_option,
                                std::vector<CNameString>& visited) noexcept {
    return RunInFrame(
        OLESTR("TQMigrationSvcs::MapPartialRoute"), 1, TQ_HERE, [&](TQComException& record) {
            visited.push_back(class_name);
            CNameString current_class = class_name;
            CNameString current_route = route;
            CNameString current_option = option;
            for (const CRevisionMapping& revision : revisions) {
                CNameString new_class;
                if (MapPartialRouteInRevision(revision, callback, current_class, current_route,
                                              current_option, new_class, out_route, out_option)) {
                    current_route = out_route;
                    if (!out_option.IsEmpty()) {
                        current_option = out_option;
                    }
                }
                // A revision's class rename is followed whether or not it mapped the route.
                if (!new_class.IsEmpty()) {
                    current_class = std::move(new_class);
                }
            }
            if (!out_route.IsEmpty()) {
                return;
            }
            const std::vector<CNameString> superclasses =
                ReadSuperClasses(record, callback, current_class);
            for (const CNameString& superclass : superclasses) {
                if (superclass.IsEmpty() || Visited(visited, superclass)) {
                    continue;
                }
                if (visited.size() >= kMaxPartialRouteClasses) {
                    // A host whose superclasses never end must not exhaust the stack: the
                    // classes beyond the limit do not map the route.
                    break;
                }
                CheckResult(record,
                            MapPartialRouteVisiting(revisions, callback, superclass, current_route,
                                                    out_route, current_option, out_option, visited),
                            TQ_HERE);
                if (!out_route.IsEmpty()) {
                    break;
                }
            }
        });
}

}  // namespace

PartialPattern FindPartialPattern(const CClassMapping& mapping,
                                  const std::vector<CClassMapping>& class_mappings,
                                  ITQMigrationCB* callback, const RouteParts& route,
                                  const CNameString& option, CNameString& out_option,
                                  std::size_t depth) {
    PartialPattern result;
    if (depth > kMaxPartialRouteDepth) {
        // Each level maps a shorter rest of the route, but a route can have more steps than
        // the stack has room for levels.
        return result;
    }
    const std::vector<CRouteMapping>& routes = mapping.RouteMappings;
    const std::size_t steps = route.Names.size();
    CandidateSet candidates;
    for (std::size_t step = 0; step < steps; ++step) {
        if (!NarrowCandidates(mapping, route.Names[step], step, candidates)) {
            break;
        }
        result.Matched = step + 1;
    }

    bool fully_covered = false;
    if (result.Matched == steps) {
        fully_covered = route.Tail.IsEmpty();
        for (std::size_t i = 0; i < candidates.size() && !fully_covered; ++i) {
            const RouteParts parts = SplitRoute(routes[candidates[i]].Route);
            fully_covered = parts.Names.size() == steps && TailsEqual(parts.Tail, route.Tail);
        }
    }

    if (candidates.empty()) {
        // A route that no mapping covers step by step may still be a bare name mapped as such.
        for (std::size_t i = 0; i < routes.size(); ++i) {
            const RouteParts parts = SplitRoute(routes[i].Route);
            if (parts.Names.empty() && TailsEqual(parts.Tail, route.Tail)) {
                candidates.push_back(i);
            }
        }
        if (!candidates.empty()) {
            result.Pattern = routes[candidates.front()].Route;
        }
        return result;
    }

    if (!fully_covered) {
        const std::size_t first = candidates.front();
        CNameString covered_class = routes[first].OfClass;
        if (covered_class.IsEmpty() && result.Matched < steps) {
            covered_class = WalkCoveredSteps(callback, mapping.ClassName, route, result.Matched);
        }
        if (!covered_class.IsEmpty()) {
            const CNameString rest{OleStringView(RouteTextFrom(route, result.Matched))};
            CNameString unused_new_class;
            MapPartialRouteInClass(class_mappings, callback, covered_class, rest, option,
                                   unused_new_class, result.Remainder, out_option, depth + 1);
            if (result.Remainder.IsEmpty()) {
                // The rest may also stand as it is, when the host accepts it on that class.
                if (ValidatePartialRoute(mapping, callback, covered_class, rest)) {
                    if (!rest.IsEmpty()) {
                        result.Remainder = rest;
                    }
                } else {
                    candidates.erase(candidates.begin());
                }
            }
        }
    }

    if (result.Matched > 0 && !candidates.empty()) {
        if (!result.Remainder.IsEmpty()) {
            result.Pattern = routes[candidates.front()].Route;
        }
        // A candidate with as many steps as the route replaces that choice, whether or not a
        // remainder was found; the first whose tail is the route's own ends the search.
        for (std::size_t candidate : candidates) {
            const RouteParts parts = SplitRoute(routes[candidate].Route);
            if (parts.Names.size() == steps) {
                result.Pattern = routes[candidate].Route;
                if (TailsEqual(parts.Tail, route.Tail)) {
                    break;
                }
            }
        }
    }
    return result;
}

bool MapPartialRouteInClass(const std::vector<CClassMapping>& class_mappings,
                            ITQMigrationCB* callback, const CNameString& class_name,
                            const CNameString& route, const CNameString& option,
                            CNameString& new_class, CNameString& out_route, CNameString& out_option,
                            std::size_t depth) {
    const CClassMapping* mapping = FindIn(class_mappings, class_name);
    if (mapping == nullptr) {
        return false;
    }
    new_class = mapping->MapsTo;
    // The rest of a route is validated on the class's name in this revision.
    return MapPartialRouteIn(*mapping, class_mappings, callback, route, option, mapping->MapsTo,
                             out_route, out_option, depth);
}

bool MapPartialRouteInRevision(const CRevisionMapping& revision, ITQMigrationCB* callback,
                               const CNameString& class_name, const CNameString& route,
                               const CNameString& option, CNameString& new_class,
                               CNameString& out_route, CNameString& out_option) {
    const CClassMapping* mapping = FindClassMapping(revision, class_name);
    if (mapping == nullptr) {
        return false;
    }
    // Written as soon as the class is found: the caller follows the rename even when this
    // revision does not map the route.
    new_class = mapping->MapsTo;
    return MapPartialRouteIn(*mapping, revision.ClassMappings, callback, route, option,
                             CNameString(), out_route, out_option, 0);
}

HRESULT MapPartialRoute(const CRevisionStore& revisions, ITQMigrationCB* callback,
                        const CNameString& class_name, const CNameString& route,
                        CNameString& out_route, const CNameString& option,
                        CNameString& out_option) noexcept {
    std::vector<CNameString> visited;
    return MapPartialRouteVisiting(revisions, callback, class_name, route, out_route, option,
                                   out_option, visited);
}
