// The test-only allocation failure hook: one atomic pointer, read once per allocation.
#include "allocation_failure_hook.h"

#include "tqplatform/testing/allocation_failure_hook.h"

#include <atomic>

namespace {

std::atomic<tq::test_hooks::AllocationFailureHook> g_allocation_failure_hook{nullptr};

}  // namespace

namespace tq::test_hooks {

void SetAllocationFailure(AllocationFailureHook hook) noexcept {
    g_allocation_failure_hook.store(hook, std::memory_order_release);
}

}  // namespace tq::test_hooks

namespace tq::detail {

bool InjectedAllocationFailure() noexcept {
    tq::test_hooks::AllocationFailureHook hook =
        g_allocation_failure_hook.load(std::memory_order_acquire);
    return hook != nullptr && hook();
}

}  // namespace tq::detail
