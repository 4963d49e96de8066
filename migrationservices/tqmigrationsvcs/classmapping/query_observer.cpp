// The thread's active query observer and the scope that sets it.
#include "classmapping/query_observer.h"

namespace tq {

namespace {

// Per thread, so that a tool's observer never sees another thread's queries.
thread_local QueryObserver* t_active_observer = nullptr;

}  // namespace

namespace observing {

std::atomic<std::uint32_t> g_open_scopes{0};

QueryObserver* ThreadObserver() noexcept {
    return t_active_observer;
}

}  // namespace observing

QueryObserverScope::QueryObserverScope(QueryObserver& observer) noexcept
    : Previous(t_active_observer) {
    // Counted before the thread's own observer is set: the thread's next query sees both.
    observing::g_open_scopes.fetch_add(1, std::memory_order_relaxed);
    t_active_observer = &observer;
}

QueryObserverScope::~QueryObserverScope() {
    t_active_observer = Previous;
    observing::g_open_scopes.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace tq
