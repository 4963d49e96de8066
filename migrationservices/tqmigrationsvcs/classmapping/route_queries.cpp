// The route queries: the revisions first, then the host's superclasses, then partial routes.
#include "classmapping/route_queries.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "classmapping/class_queries.h"
#include "classmapping/host_checks.h"
#include "classmapping/partial_routes.h"
#include "classmapping/query_observer.h"
#include "diagnostics/method_frame.h"

namespace tq {

FramedAnswer MapInheritedRoute(const CRevisionStore& revisions, ClassModel* model,
                               const CNameString& class_name, const CNameString& route,
                               const CNameString& option, RouteAnswer held,
                               const CRevisionNameIndex* index) noexcept {
    FramedAnswer framed;
    framed.Answer = std::move(held);
    framed.Result =
        RunInFrame(OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE, [&](TQComException& record) {
            const std::vector<CNameString> superclasses =
                ReadSuperClasses(record, model, class_name);
            QueryObserver* const observer = ActiveQueryObserver();
            for (const CNameString& superclass : superclasses) {
                if (observer != nullptr) {
                    observer->OnSuperClassTried(class_name, superclass);
                }
                // The answer goes into the walk and comes back out of it; a failure on the way
                // fails the query, which then has no answer to keep.
                RouteWalk reached{superclass, route, option, std::move(framed.Answer)};
                CarryThroughRevisions<MapRouteInRevision, MapRouteInClassMapping>(
                    revisions, model, reached, OptionCarry::WhenNotEmpty, index);
                framed.Answer = std::move(reached.Answer);
                if (!framed.Answer.Route.IsEmpty()) {
                    break;
                }
            }
        });
    return framed;
}

namespace {

CNameString NameOf(NameKey key) {
    return key.Absent ? CNameString() : CNameString(key.Text);
}

// Carries the walk through the revisions the index leads to from `first` on, the route as the
// host passed it: as long as each revision maps it exactly it stays a view, and then the store's
// name it was mapped to; it is made a name only when a revision has to do more with it (patterns,
// partial routes), or when no revision mapped it, for the superclasses and partial routes after.
void CarryHostRoute(const CRevisionStore& revisions, const CRevisionNameIndex& index,
                    std::uint32_t first, ClassModel* model, NameKey route, RouteWalk& walk,
                    OptionCarry carry) {
    if (first == CRevisionNameIndex::kNone) {
        walk.Route = NameOf(route);
        return;
    }
    const CRevisionNameIndex::ClassOccurrence& occurrence = index.ClassAt(first);
    std::optional<RevisionRouteStep> exact =
        MapExactRouteInClassMapping(*occurrence.Record, route, walk.Option);
    if (exact) {
        TakeRouteStep(*exact, walk, carry);
    } else {
        // The rest of what MapRouteInClassMapping does, its exact lookup done.
        walk.Route = NameOf(route);
        RevisionRouteStep mapped =
            MapPatternRouteInClassMapping(*occurrence.Record, model, walk.Route, walk.Option);
        TakeRouteStep(mapped, walk, carry);
    }
    CarryThroughOccurrences<MapRouteInClassMapping>(revisions, index, occurrence.Next, model, walk,
                                                    carry);
}

// A route the revisions did not map for the class the host named: its superclasses, then the
// partial routes. `reached` is the walk as the revisions left it.
RouteAnswer ResolveUnmappedRoute(TQComException& record, const CRevisionStore& revisions,
                                 ClassModel* model, const CNameString& class_name,
                                 RouteWalk reached, const CRevisionNameIndex* index) {
    // The superclasses asked for are those of the class the host named.
    FramedAnswer inherited = MapInheritedRoute(revisions, model, class_name, reached.Route,
                                               reached.Option, std::move(reached.Answer), index);
    CheckResult(record, inherited.Result, TQ_HERE);
    if (!inherited.Answer.Route.IsEmpty()) {
        return std::move(inherited.Answer);
    }
    FramedAnswer partial = MapPartialRoute(
        revisions, model,
        RouteWalk{class_name, reached.Route, reached.Option, std::move(inherited.Answer)}, index);
    CheckResult(record, partial.Result, TQ_HERE);
    return std::move(partial.Answer);
}

// The same for an option the revisions did not map.
RouteAnswer ResolveUnmappedOption(TQComException& record, const CRevisionStore& revisions,
                                  ClassModel* model, const CNameString& class_name,
                                  RouteWalk reached, const CRevisionNameIndex* index) {
    FramedAnswer inherited = MapInheritedRoute(revisions, model, class_name, reached.Route,
                                               reached.Option, std::move(reached.Answer), index);
    CheckResult(record, inherited.Result, TQ_HERE);
    if (!inherited.Answer.Option.IsEmpty()) {
        return std::move(inherited.Answer);
    }
    // The partial route's own failure does not fail the option query; its error chain stays
    // the thread's current error information and the answer stays as it was.
    FramedAnswer partial = MapPartialRoute(
        revisions, model,
        RouteWalk{class_name, reached.Route, reached.Option, std::move(inherited.Answer)}, index);
    return std::move(partial.Answer);
}

}  // namespace

RouteAnswer ResolveRoute(TQComException& record, const CRevisionStore& revisions, ClassModel* model,
                         const CNameString& class_name, CNameString route, CNameString held_route,
                         const CRevisionNameIndex* index) {
    // No option is asked for, so none can map.
    RouteWalk reached{class_name, std::move(route), CNameString(OleStringView()),
                      RouteAnswer{std::move(held_route), {}}};
    CarryThroughRevisions<MapRouteInRevision, MapRouteInClassMapping>(revisions, model, reached,
                                                                      OptionCarry::Never, index);
    if (!reached.Answer.Route.IsEmpty()) {
        return std::move(reached.Answer);
    }
    return ResolveUnmappedRoute(record, revisions, model, class_name, std::move(reached), index);
}

RouteAnswer ResolveRoute(TQComException& record, const CRevisionStore& revisions, ClassModel* model,
                         NameKey class_name, NameKey route, CNameString held_route,
                         const CRevisionNameIndex* index) {
    const CRevisionNameIndex* usable = UsableIndex(index);
    if (usable == nullptr) {
        return ResolveRoute(record, revisions, model, NameOf(class_name), NameOf(route),
                            std::move(held_route), index);
    }
    // The walk's class is followed by the index, so the class becomes a name only for the
    // superclasses and partial routes, which most routes never reach.
    RouteWalk reached{CNameString(), CNameString(), CNameString(OleStringView()),
                      RouteAnswer{std::move(held_route), {}}};
    CarryHostRoute(revisions, *usable, usable->FirstClassOccurrence(class_name), model, route,
                   reached, OptionCarry::Never);
    if (!reached.Answer.Route.IsEmpty()) {
        return std::move(reached.Answer);
    }
    return ResolveUnmappedRoute(record, revisions, model, NameOf(class_name), std::move(reached),
                                index);
}

RouteAnswer ResolveRouteOption(TQComException& record, const CRevisionStore& revisions,
                               ClassModel* model, const CNameString& class_name, CNameString route,
                               CNameString option, CNameString held_option,
                               const CRevisionNameIndex* index) {
    RouteWalk reached{class_name, std::move(route), std::move(option),
                      RouteAnswer{CNameString(OleStringView()), std::move(held_option)}};
    CarryThroughRevisions<MapRouteInRevision, MapRouteInClassMapping>(
        revisions, model, reached, OptionCarry::WhenPresent, index);
    if (!reached.Answer.Option.IsEmpty()) {
        return std::move(reached.Answer);
    }
    return ResolveUnmappedOption(record, revisions, model, class_name, std::move(reached), index);
}

RouteAnswer ResolveRouteOption(TQComException& record, const CRevisionStore& revisions,
                               ClassModel* model, NameKey class_name, NameKey route,
                               CNameString option, CNameString held_option,
                               const CRevisionNameIndex* index) {
    const CRevisionNameIndex* usable = UsableIndex(index);
    if (usable == nullptr) {
        return ResolveRouteOption(record, revisions, model, NameOf(class_name), NameOf(route),
                                  std::move(option), std::move(held_option), index);
    }
    RouteWalk reached{CNameString(), CNameString(), std::move(option),
                      RouteAnswer{CNameString(OleStringView()), std::move(held_option)}};
    CarryHostRoute(revisions, *usable, usable->FirstClassOccurrence(class_name), model, route,
                   reached, OptionCarry::WhenPresent);
    if (!reached.Answer.Option.IsEmpty()) {
        return std::move(reached.Answer);
    }
    return ResolveUnmappedOption(record, revisions, model, NameOf(class_name), std::move(reached),
                                 index);
}

}  // namespace tq
