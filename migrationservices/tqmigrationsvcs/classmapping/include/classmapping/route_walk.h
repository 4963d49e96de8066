// The walk of a route through every revision in load order: the class, route and option it
// carries from revision to revision, and the answer it has reached.
#pragma once

#include <cstdint>

#include <tqplatform/automation.h>

#include "classmapping/class_model.h"
#include "classmapping/query_observer.h"
#include "classmapping/revision_mapping.h"
#include "classmapping/revision_name_index.h"
#include "classmapping/route_lookup.h"

namespace tq {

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

// Whether a revision that mapped the route moves the walk's option on to the option output.
bool CarriesOption(OptionCarry carry, const CNameString& option) noexcept;

// Moves the walk on by what one revision did to it: a revision that maps the route replaces the
// answer's route (and option, when it maps that too) and the walk's route; a revision's class
// rename is followed whether or not it mapped the route.
void TakeRevisionStep(RevisionRouteStep& mapped, RouteWalk& walk, OptionCarry carry);
// The same with the walk's class left as it was, for a walk that follows the class through the
// index instead.
void TakeRouteStep(RevisionRouteStep& mapped, RouteWalk& walk, OptionCarry carry);

// Carries the walk through the revisions the index leads to from the occurrence `first` on
// (kNone: none), as CarryThroughRevisions does with the index, but without keeping the walk's
// class up: the occurrences themselves follow the class's renames. For a walk whose class is
// not read afterwards, so that the class need not even be made a name to start it.
template <auto MappingStep>
void CarryThroughOccurrences(const CRevisionStore& revisions, const CRevisionNameIndex& index,
                             std::uint32_t first, ClassModel* model, RouteWalk& walk,
                             OptionCarry carry) {
    for (std::uint32_t at = first; at != CRevisionNameIndex::kNone;) {
        const CRevisionNameIndex::ClassOccurrence& occurrence = index.ClassAt(at);
        RevisionRouteStep mapped = MappingStep(revisions[occurrence.Revision], *occurrence.Record,
                                               model, walk.Route, walk.Option);
        TakeRouteStep(mapped, walk, carry);
        at = occurrence.Next;
    }
}

// Carries the walk through the revisions in load order, advancing it in place. RevisionStep is one
// revision's lookup (an exact or pattern mapping, or a partial route) with the signature of
// MapRouteInRevision: it finds the walk's class in the revision first, does nothing at all (no
// host call) when the revision has no mapping of it, and otherwise does MappingStep (with the
// signature of MapRouteInClassMapping) on that mapping, which names the mapping's MapsTo as the
// NewClass. So, given the store's name index, only the revisions that hold the walk's class of
// the moment are visited, each leading to the next through the index, and the index's record
// is the mapping the revision's lookup would find; without one, or while an observer (which is
// told of every revision) is active, every revision is.
template <auto RevisionStep, auto MappingStep>
void CarryThroughRevisions(const CRevisionStore& revisions, ClassModel* model, RouteWalk& walk,
                           OptionCarry carry, const CRevisionNameIndex* index = nullptr) {
    QueryObserver* const observer = ActiveQueryObserver();
    if (index != nullptr && observer == nullptr) {
        for (std::uint32_t at = index->FirstClassOccurrence(NameKey::Of(walk.Class));
             at != CRevisionNameIndex::kNone;) {
            const CRevisionNameIndex::ClassOccurrence& occurrence = index->ClassAt(at);
            RevisionRouteStep mapped = MappingStep(
                revisions[occurrence.Revision], *occurrence.Record, model, walk.Route, walk.Option);
            TakeRevisionStep(mapped, walk, carry);
            at = occurrence.Next;
        }
        return;
    }
    for (const CRevisionMapping& revision : revisions) {
        if (observer != nullptr) {
            observer->OnRevision(&revision);
        }
        RevisionRouteStep mapped =
            RevisionStep(revision, model, walk.Class, walk.Route, walk.Option);
        if (observer != nullptr) {
            observer->OnRevisionStep(mapped);
        }
        TakeRevisionStep(mapped, walk, carry);
    }
    if (observer != nullptr) {
        observer->OnRevision(nullptr);
    }
}

// An answer together with the result of the frame that computed it. On failure the answer is
// the one the step started from.
struct FramedAnswer {
    HRESULT Result = S_OK;
    RouteAnswer Answer;
};

}  // namespace tq
