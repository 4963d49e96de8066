// The walk of a route through the revisions.
#include "classmapping/route_walk.h"

#include <utility>

namespace {

bool Carries(OptionCarry carry, const CNameString& option) noexcept {
    switch (carry) {
        case OptionCarry::WhenPresent:
            return option.IsPresent();
        case OptionCarry::WhenNotEmpty:
            return !option.IsEmpty();
        case OptionCarry::Never:
            break;
    }
    return false;
}

}  // namespace

RouteWalk CarryThroughRevisions(const CRevisionStore& revisions, ClassModel* model, RouteWalk walk,
                                OptionCarry carry, RevisionStepFunction step) {
    for (const CRevisionMapping& revision : revisions) {
        RevisionRouteStep mapped = step(revision, model, walk.Class, walk.Route, walk.Option);
        if (mapped.Route) {
            walk.Answer.Route = std::move(*mapped.Route);
            if (mapped.OptionMapsTo) {
                walk.Answer.Option = std::move(*mapped.OptionMapsTo);
            }
            walk.Route = walk.Answer.Route;
            if (Carries(carry, walk.Answer.Option)) {
                walk.Option = walk.Answer.Option;
            }
        }
        if (!mapped.NewClass.IsEmpty()) {
            walk.Class = std::move(mapped.NewClass);
        }
    }
    return walk;
}
