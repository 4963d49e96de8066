// The walk of a route through the revisions: when it carries the option along.
#include "classmapping/route_walk.h"

#include <utility>

namespace tq {

// Moves a route walk on by one revision's result: a mapped route becomes both the answer and the
// walk's current route, while the option follows only as the carry mode allows.
bool CarriesOption(OptionCarry carry, const CNameString& option) noexcept {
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

void TakeRevisionStep(RevisionRouteStep& mapped, RouteWalk& walk, OptionCarry carry) {
    TakeRouteStep(mapped, walk, carry);
    // Independent of the route: a new class name moves the walk on even when no route mapped.
    if (mapped.NewClass != nullptr && !mapped.NewClass->IsEmpty()) {
        walk.Class = *mapped.NewClass;
    }
}

void TakeRouteStep(RevisionRouteStep& mapped, RouteWalk& walk, OptionCarry carry) {
    if (mapped.Route) {
        walk.Answer.Route = std::move(*mapped.Route);
        if (mapped.OptionMapsTo != nullptr) {
            walk.Answer.Option = *mapped.OptionMapsTo;
        }
        // Copied from the answer, since mapped.Route has been moved from.
        walk.Route = walk.Answer.Route;
        // After a null OptionMapsTo this tests the option the answer already held.
        if (CarriesOption(carry, walk.Answer.Option)) {
            walk.Option = walk.Answer.Option;
        }
    }
}

}  // namespace tq
