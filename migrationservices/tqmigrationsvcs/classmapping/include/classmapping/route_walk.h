// The walk of a route through every revision in load order: the class, route and option it
// carries from revision to revision, and the answer it has reached.
#pragma once

#include <tqplatform/automation.h>

#include "classmapping/class_model.h"
#include "classmapping/revision_mapping.h"
#include "classmapping/route_lookup.h"

// A route query's outputs as they stand. An empty route (absent or empty text) counts as not
// mapped yet; what a caller already holds in its outputs is where the answer starts, so that
// an output passed in non-empty counts as mapped.
struct RouteAnswer {
    CNameString Route;
    CNameString Option;
};

// The names a walk carries from one revision to the next, and the answer so far.
struct RouteWalk {
    CNameString Class;
    CNameString Route;
    CNameString Option;
    RouteAnswer Answer;
};

// When a revision that maps the route also moves the walk's option on to the option output.
enum class OptionCarry {
    Never,         // the option query alone asks for options; the route query carries none
    WhenPresent,   // the option output holds a text, even an empty one
    WhenNotEmpty,  // the option output holds a non-empty text
};

// One revision's step: an exact or pattern lookup, or a partial route.
using RevisionStepFunction = RevisionRouteStep (*)(const CRevisionMapping& revision,
                                                   ClassModel* model, const CNameString& class_name,
                                                   const CNameString& route,
                                                   const CNameString& option);

// Carries the walk through every revision in load order. A revision that maps the route
// replaces the answer's route (and option, when it maps that too) and the walk's route; a
// revision's class rename is followed whether or not it mapped the route.
RouteWalk CarryThroughRevisions(const CRevisionStore& revisions, ClassModel* model, RouteWalk walk,
                                OptionCarry carry, RevisionStepFunction step);

// An answer together with the result of the frame that computed it. On failure the answer is
// the one the step started from.
struct FramedAnswer {
    HRESULT Result = S_OK;
    RouteAnswer Answer;
};
