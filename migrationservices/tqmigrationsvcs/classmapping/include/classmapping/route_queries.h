// The route queries of the engine: a route, or an option of the value a route reaches, carried
// through every revision, then through the host's superclasses, then as a partial route.
#pragma once

#include "classmapping/class_model.h"
#include "classmapping/revision_mapping.h"
#include "classmapping/revision_name_index.h"
#include "classmapping/route_walk.h"
#include "diagnostics/tqcomexception.h"

namespace tq {

// The route through the host's superclasses of a class, each walked through every revision;
// the first superclass whose walk maps the route ends the search. Runs in its own frame with
// the route query's source ("TQMigrationSvcs::MapRoute"). `held` is where the answer starts.
FramedAnswer MapInheritedRoute(const CRevisionStore& revisions, ClassModel* model,
                               const CNameString& class_name, const CNameString& route,
                               const CNameString& option, RouteAnswer held,
                               const CRevisionNameIndex* index = nullptr) noexcept;

// A route of a class in the latest revision. `held_route` is the route output as the caller
// holds it: one that is not empty counts as mapped, so the superclasses and partial routes are
// then not tried. A failing host call is raised on the record.
RouteAnswer ResolveRoute(TQComException& record, const CRevisionStore& revisions, ClassModel* model,
                         const CNameString& class_name, CNameString route, CNameString held_route,
                         const CRevisionNameIndex* index = nullptr);
// The same for a class and a route as the host passed them: the class becomes a name only if
// the revisions do not map the route, and the route only if one of them does not map it exactly.
RouteAnswer ResolveRoute(TQComException& record, const CRevisionStore& revisions, ClassModel* model,
                         NameKey class_name, NameKey route, CNameString held_route,
                         const CRevisionNameIndex* index);

// An option of the value that a route of a class reaches, in the latest revision; the answer's
// Option. `held_option` is the option output as the caller holds it, with the same meaning as
// for routes. Only a failure while trying the superclasses is raised on the record: the
// partial routes' own failure leaves its chain as the thread's current error information.
// Every walk through the revisions here visits only the revisions the index says hold its class
// (see CarryThroughRevisions), when one is given.
RouteAnswer ResolveRouteOption(TQComException& record, const CRevisionStore& revisions,
                               ClassModel* model, const CNameString& class_name, CNameString route,
                               CNameString option, CNameString held_option,
                               const CRevisionNameIndex* index = nullptr);
// The same for a class and a route as the host passed them, made names as ResolveRoute makes
// them, the class when the revisions do not map the option.
RouteAnswer ResolveRouteOption(TQComException& record, const CRevisionStore& revisions,
                               ClassModel* model, NameKey class_name, NameKey route,
                               CNameString option, CNameString held_option,
                               const CRevisionNameIndex* index);

}  // namespace tq
