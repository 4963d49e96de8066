// For tests only: a hook that makes the POSIX layer's own allocations (automation strings and
// safe arrays) fail on demand, so that a test can try every allocation point of an operation.
// Nothing in a product sets it; while it is unset the allocation paths only test one pointer.
// On Windows these allocators are the system's, and this hook does not exist there.
#pragma once

#if !defined(_WIN32)

#include "tqplatform/automation.h"

namespace tq::test_hooks {

// Called before each string or array allocation; returning true makes that allocation fail
// as an exhausted heap would. nullptr (the default) turns the hook off.
using AllocationFailureHook = bool (*)() noexcept;

TQPLATFORM_API void SetAllocationFailure(AllocationFailureHook hook) noexcept;

}  // namespace tq::test_hooks

#endif
