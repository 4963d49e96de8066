// QueryObserver: what a tool for the authors of mapping files learns while a query decides.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "classmapping/revision_mapping.h"
#include "classmapping/route_text.h"

namespace tq {

struct RevisionRouteStep;

// Why a candidate route mapping stopped being one.
enum class CandidateDrop : std::uint8_t {
    // Its name at the step differs from the route's.
    StepDiffers,
    // It has all of the route's names but another number of steps or another tail.
    ShapeDiffers,
    // It covers the first steps, but the rest of the route is neither mapped nor accepted by
    // the host on the class that those steps lead to.
    RestRefused,
};

// The service never sets an observer: the queries call one only while a tool has made it the
// thread's active observer (QueryObserverScope), so that the tool sees the decisions of the
// very code that answers the service's queries, with no second copy of it that could drift.
// Each call tells what the query has just decided; the records passed are the store's and
// valid during the call. The default of each is to do nothing. Some calls come from functions
// that cannot fail: an observer must not throw there.
class QueryObserver {
  public:
    // The revision whose lookups follow, in load order; null once a walk through the
    // revisions has ended.
    virtual void OnRevision(const CRevisionMapping* /*revision*/) {}
    // A class looked up by name in the revision, or among its classes for the rest of a
    // partial route: its mapping, or null when the revision has none.
    virtual void OnClassLookup(const CNameString& /*name*/, const CClassMapping* /*mapping*/) {}
    virtual void OnEnumLookup(const CNameString& /*name*/, const CEnumMapping* /*mapping*/) {}
    // An option looked up in the enumeration or route mapping told last.
    virtual void OnOptionLookup(const CNameString& /*option*/, const COptionMapping* /*found*/) {}
    // A route mapping looked up by its text in a class mapping (an exact route, or the
    // record of a pattern or covering route that was chosen).
    virtual void OnRouteLookup(const CClassMapping& /*mapping*/, const CNameString& /*route*/,
                               const CRouteMapping* /*found*/) {}
    // A candidate route mapping left out at `step` of the route (counted from 0).
    virtual void OnCandidateDropped(const CRouteMapping& /*candidate*/, CandidateDrop /*why*/,
                                    std::size_t /*step*/) {}
    // The pattern of the class mapping that matches the whole route looked up last, or null
    // when none does.
    virtual void OnPatternSearch(const CClassMapping& /*mapping*/,
                                 const CRouteMapping* /*pattern*/) {}
    // One index of the route written into a rewritten route: the route's step it came from.
    virtual void OnIndexCarried(std::size_t /*step*/, const CNameString& /*index*/) {}
    // A pattern's maps-to written with the route's indices; `produced` absent when it cannot be.
    virtual void OnRewrite(const CNameString& /*pattern*/, const CNameString& /*maps_to*/,
                           const CNameString& /*produced*/) {}
    // A produced route asked of the host, step by step from `class_name`, and whether the host
    // accepted it.
    virtual void OnValidation(const CNameString& /*class_name*/, const CNameString& /*route*/,
                              bool /*valid*/) {}
    // What the revision told last did to the route.
    virtual void OnRevisionStep(const RevisionRouteStep& /*step*/) {}
    // A superclass of `class_name` about to be tried for the route.
    virtual void OnSuperClassTried(const CNameString& /*class_name*/,
                                   const CNameString& /*superclass*/) {}
    // The route about to be tried as a partial route of the class.
    virtual void OnPartialRoute(const CNameString& /*class_name*/, const CNameString& /*route*/) {}
    // The route split after `covered` steps: `covering` maps them, and the rest goes to
    // `rest_class`, named by the covering mapping's OFCLASS clause or else by the host.
    virtual void OnRouteSplit(const CRouteMapping& /*covering*/, std::size_t /*covered*/,
                              const CNameString& /*rest_class*/, bool /*from_of_class*/,
                              const CNameString& /*rest*/) {}
    // What became of the rest of a split route: mapped to `remainder`, or accepted as it
    // stands (remainder equal to the rest), or neither (remainder empty).
    virtual void OnRestOfRoute(const CNameString& /*rest*/, const CNameString& /*remainder*/) {}

  protected:
    QueryObserver() = default;
    QueryObserver(const QueryObserver&) = default;
    QueryObserver& operator=(const QueryObserver&) = default;
    ~QueryObserver() = default;
};

namespace observing {
// How many observer scopes are open, on all threads together. While none is, no thread has an
// observer, and a query learns so from this one load instead of a thread-local lookup, which
// in a shared library costs a call each time.
extern std::atomic<std::uint32_t> g_open_scopes;
QueryObserver* ThreadObserver() noexcept;
}  // namespace observing

// The thread's active observer, or null (always, in the service).
inline QueryObserver* ActiveQueryObserver() noexcept {
    if (observing::g_open_scopes.load(std::memory_order_relaxed) == 0) {
        return nullptr;
    }
    return observing::ThreadObserver();
}

// Makes an observer the thread's active one for the scope's life, then restores the one before.
class QueryObserverScope {
  public:
    explicit QueryObserverScope(QueryObserver& observer) noexcept;
    QueryObserverScope(const QueryObserverScope&) = delete;
    QueryObserverScope& operator=(const QueryObserverScope&) = delete;
    ~QueryObserverScope();

  private:
    QueryObserver* Previous;
};

}  // namespace tq
