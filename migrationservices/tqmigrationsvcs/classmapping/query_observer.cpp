// The thread's active query observer and the scope that sets it.
#include "classmapping/query_observer.h"

namespace tq {

namespace {

// Per thread, so that a tool's observer never sees another thread's queries.
thread_local QueryObserver* t_active_observer = nullptr;

}  // namespace

QueryObserver* ActiveQueryObserver() noexcept {
    return t_active_observer;
}

QueryObserverScope::QueryObserverScope(QueryObserver& observer) noexcept
    : Previous(t_active_observer) {
    t_active_observer = &observer;
}

QueryObserverScope::~QueryObserverScope() {
    t_active_observer = Previous;
}

}  // namespace tq
