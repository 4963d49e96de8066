// Partial routes: a route mapping covers the first steps of a route and the rest is mapped in
// the class those steps lead to, within a revision, across revisions and up the superclasses.
#include "classmapping/partial_routes.h"

#include <algorithm>
#include <utility>

#include "classmapping/host_checks.h"
#include "classmapping/query_observer.h"
#include "diagnostics/method_frame.h"

namespace tq {

namespace {

// An absent tail counts as equal to an empty one.
bool TailsEqual(const CNameString& left, const CNameString& right) noexcept {
    if (left.IsEmpty() || right.IsEmpty()) {
        return left.IsEmpty() && right.IsEmpty();
    }
    return NamesEqual(left, right);
}

bool TailsEqual(const RoutePiece& left, const CNameString& right) noexcept {
    const bool left_empty = !left.Text || left.Text->empty();
    if (left_empty || right.IsEmpty()) {
        return left_empty && right.IsEmpty();
    }
    return left.Equals(right);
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

// The tail a partial route is rewritten with; none when the route's and the pattern's tails
// are both present and differ, which keeps the pattern from mapping the route.
std::optional<RouteTail> PartialTail(const RouteParts& route, const RouteParts& pattern) {
    if (!route.Tail.IsEmpty() && TailsEqual(pattern.Tail, route.Tail)) {
        return RouteTail::MapsTo;
    }
    if (route.Tail.IsEmpty() || pattern.Tail.IsAbsent()) {
        return RouteTail::Route;
    }
    return std::nullopt;
}

// The steps shared by a revision and by a named class of it: `validate_class` is the class
// name that the produced route is validated on (absent for the class mapping's own name).
// The step's NewClass is left to the caller.
RevisionRouteStep MapPartialRouteIn(const CClassMapping& mapping,
                                    const std::vector<CClassMapping>& class_mappings,
                                    ClassModel* model, const CNameString& route,
                                    const CNameString& option, const CNameString& validate_class,
                                    std::size_t depth) {
    RevisionRouteStep step;
    const RouteParts parts = SplitRoute(route);
    PartialPattern found = FindPartialPattern(mapping, class_mappings, model, parts, option, depth);
    if (found.Pattern.IsEmpty()) {
        return step;
    }
    const std::optional<RouteTail> tail = PartialTail(parts, SplitRoute(found.Pattern));
    if (!tail) {
        return step;
    }
    const RouteMatch match = FindRouteMapping(mapping, found.Pattern, option);
    if (!match) {
        return step;
    }
    // The options found on the way are handed out only when the revision maps the route.
    const CNameString* option_maps_to = found.OptionMapsTo;
    if (match.OptionMapsTo != nullptr) {
        option_maps_to = match.OptionMapsTo;
    }
    OleString produced;
    if (found.Remainder.IsEmpty()) {
        if (found.Matched != parts.Names.size()) {
            return step;
        }
        std::optional<OleString> rewritten =
            RewriteRoute(found.Pattern, *match.MapsTo, parts, *tail);
        if (!rewritten || rewritten->empty()) {
            return step;
        }
        produced = NormalizeRoute(*rewritten);
    } else {
        std::optional<OleString> rewritten =
            RewriteRoute(found.Pattern, *match.MapsTo, parts, RouteTail::None);
        if (!rewritten || rewritten->empty()) {
            return step;
        }
        // Normalising supplies the separator between the covered part and the remainder.
        rewritten->append(found.Remainder.View());
        produced = NormalizeRoute(*rewritten);
    }
    CNameString produced_name{OleStringView(produced)};
    if (QueryObserver* observer = ActiveQueryObserver()) {
        observer->OnRewrite(found.Pattern, *match.MapsTo, produced_name);
    }
    if (!ValidatePartialRoute(mapping, model, validate_class, produced_name)) {
        return step;
    }
    step.Route = std::move(produced_name);
    step.OptionMapsTo = option_maps_to;
    return step;
}

bool Visited(const std::vector<CNameString>& visited, const CNameString& class_name) noexcept {
    return std::ranges::any_of(
        visited, [&](const CNameString& name) { return NamesEqual(name, class_name); });
}

// One class of a MapPartialRoute call tree. `visited` holds every class tried in the tree so
// far: a class that is, directly or through others, among its own superclasses is tried once
// and the walk does not come back to it.
FramedAnswer MapPartialRouteVisiting(const CRevisionStore& revisions,
                                     const CRevisionNameIndex* index, ClassModel* model,
                                     RouteWalk walk, std::vector<CNameString>& visited) noexcept {
    FramedAnswer framed;
    framed.Answer = std::move(walk.Answer);
    framed.Result = RunInFrame(
        OLESTR("TQMigrationSvcs::MapPartialRoute"), 1, TQ_HERE, [&](TQComException& record) {
            QueryObserver* const observer = ActiveQueryObserver();
            if (observer != nullptr) {
                observer->OnPartialRoute(walk.Class, walk.Route);
            }
            visited.push_back(walk.Class);
            RouteWalk reached{walk.Class, walk.Route, walk.Option, framed.Answer};
            CarryThroughRevisions<MapPartialRouteInRevision, MapPartialRouteInClassMapping>(
                revisions, model, reached, OptionCarry::WhenNotEmpty, index);
            framed.Answer = std::move(reached.Answer);
            if (!framed.Answer.Route.IsEmpty()) {
                return;
            }
            const std::vector<CNameString> superclasses =
                ReadSuperClasses(record, model, reached.Class);
            for (const CNameString& superclass : superclasses) {
                if (superclass.IsEmpty() || Visited(visited, superclass)) {
                    continue;
                }
                if (visited.size() >= kMaxPartialRouteClasses) {
                    // A host whose superclasses never end must not exhaust the stack: the
                    // classes beyond the limit do not map the route.
                    break;
                }
                if (observer != nullptr) {
                    observer->OnSuperClassTried(reached.Class, superclass);
                }
                FramedAnswer up = MapPartialRouteVisiting(
                    revisions, index, model,
                    RouteWalk{superclass, reached.Route, reached.Option, framed.Answer}, visited);
                framed.Answer = std::move(up.Answer);
                CheckResult(record, up.Result, TQ_HERE);
                if (!framed.Answer.Route.IsEmpty()) {
                    break;
                }
            }
        });
    return framed;
}

}  // namespace

PartialPattern FindPartialPattern(const CClassMapping& mapping,
                                  const std::vector<CClassMapping>& class_mappings,
                                  ClassModel* model, const RouteParts& route,
                                  const CNameString& option, std::size_t depth) {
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
            const RouteShape shape = ShapeOf(routes[candidates[i]].Route);
            fully_covered = shape.Steps == steps && TailsEqual(shape.Tail, route.Tail);
        }
    }

    if (candidates.empty()) {
        // A route that no mapping covers step by step may still be a bare name mapped as such.
        for (std::size_t i = 0; i < routes.size(); ++i) {
            const RouteShape shape = ShapeOf(routes[i].Route);
            if (shape.Steps == 0 && TailsEqual(shape.Tail, route.Tail)) {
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
            covered_class = WalkCoveredSteps(model, mapping.ClassName, route, result.Matched);
        }
        if (!covered_class.IsEmpty()) {
            const CNameString rest{OleStringView(RouteTextFrom(route, result.Matched))};
            QueryObserver* const observer = ActiveQueryObserver();
            if (observer != nullptr) {
                observer->OnRouteSplit(routes[first], result.Matched, covered_class,
                                       !routes[first].OfClass.IsEmpty(), rest);
            }
            RevisionRouteStep rest_step = MapPartialRouteInClass(
                class_mappings, model, covered_class, rest, option, depth + 1);
            if (rest_step.Route) {
                result.Remainder = std::move(*rest_step.Route);
                result.OptionMapsTo = rest_step.OptionMapsTo;
            }
            if (result.Remainder.IsEmpty()) {
                // The rest may also stand as it is, when the host accepts it on that class.
                if (ValidatePartialRoute(mapping, model, covered_class, rest)) {
                    if (!rest.IsEmpty()) {
                        result.Remainder = rest;
                    }
                } else {
                    if (observer != nullptr) {
                        observer->OnCandidateDropped(routes[first], CandidateDrop::RestRefused,
                                                     result.Matched);
                    }
                    candidates.erase(candidates.begin());
                }
            }
            if (observer != nullptr) {
                observer->OnRestOfRoute(rest, result.Remainder);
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
            const RouteShape shape = ShapeOf(routes[candidate].Route);
            if (shape.Steps == steps) {
                result.Pattern = routes[candidate].Route;
                if (TailsEqual(shape.Tail, route.Tail)) {
                    break;
                }
            }
        }
    }
    return result;
}

RevisionRouteStep MapPartialRouteInClass(const std::vector<CClassMapping>& class_mappings,
                                         ClassModel* model, const CNameString& class_name,
                                         const CNameString& route, const CNameString& option,
                                         std::size_t depth) {
    const CClassMapping* mapping = FindIn(class_mappings, class_name);
    if (QueryObserver* observer = ActiveQueryObserver()) {
        observer->OnClassLookup(class_name, mapping);
    }
    if (mapping == nullptr) {
        return {};
    }
    // The rest of a route is validated on the class's name in this revision.
    RevisionRouteStep step =
        MapPartialRouteIn(*mapping, class_mappings, model, route, option, mapping->MapsTo, depth);
    step.NewClass = &mapping->MapsTo;
    return step;
}

RevisionRouteStep MapPartialRouteInRevision(const CRevisionMapping& revision, ClassModel* model,
                                            const CNameString& class_name, const CNameString& route,
                                            const CNameString& option) {
    const CClassMapping* mapping = FindClassMapping(revision, class_name);
    if (QueryObserver* observer = ActiveQueryObserver()) {
        observer->OnClassLookup(class_name, mapping);
    }
    if (mapping == nullptr) {
        return {};
    }
    return MapPartialRouteInClassMapping(revision, *mapping, model, route, option);
}

RevisionRouteStep MapPartialRouteInClassMapping(const CRevisionMapping& revision,
                                                const CClassMapping& mapping, ClassModel* model,
                                                const CNameString& route,
                                                const CNameString& option) {
    // The caller follows the rename even when this revision does not map the route.
    RevisionRouteStep step =
        MapPartialRouteIn(mapping, revision.ClassMappings, model, route, option, CNameString(), 0);
    step.NewClass = &mapping.MapsTo;
    return step;
}

FramedAnswer MapPartialRoute(const CRevisionStore& revisions, ClassModel* model, RouteWalk walk,
                             const CRevisionNameIndex* index) noexcept {
    std::vector<CNameString> visited;
    return MapPartialRouteVisiting(revisions, index, model, std::move(walk), visited);
}

}  // namespace tq
