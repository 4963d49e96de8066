// Failure injection for operator new: a test arms it to make the n-th allocation from now on
// throw std::bad_alloc, so that every allocation point of an operation can be tried.
#pragma once

#include <cstdint>
#include <string>

#include "test_support.h"

namespace tq::test {

// From now on, allocation number `allocations_before_failure` (counting from 0) fails, and
// every one after it too, until Disarm.
void ArmAllocationFailure(std::int64_t allocations_before_failure) noexcept;
void DisarmAllocationFailure() noexcept;
// Whether an armed failure was reached since it was armed.
bool AllocationFailureHappened() noexcept;

// Arms on construction, disarms on destruction.
class AllocationFailureScope {
  public:
    explicit AllocationFailureScope(std::int64_t allocations_before_failure) noexcept {
        ArmAllocationFailure(allocations_before_failure);
    }
    AllocationFailureScope(const AllocationFailureScope&) = delete;
    AllocationFailureScope& operator=(const AllocationFailureScope&) = delete;
    ~AllocationFailureScope() { DisarmAllocationFailure(); }
};

// Runs call with the n-th allocation failing for n = 0, 1, ... until a run reaches no armed
// failure. A run that reached it must answer E_OUTOFMEMORY, the last one S_OK; check(failed)
// is called after every run for the caller's own checks. Returns the number of allocations
// the successful run made.
template <class Call, class Check>
std::int64_t TryEveryAllocation(Call call, Check check) {
    for (std::int64_t allowed = 0;; ++allowed) {
        HRESULT hr = S_OK;
        bool failed = false;
        {
            AllocationFailureScope failing(allowed);
            hr = call();
            failed = AllocationFailureHappened();
        }
        TakeCurrentError();
        SCOPED_TRACE("allocation " + std::to_string(allowed));
        if (failed) {
            EXPECT_HR(E_OUTOFMEMORY, hr);
        } else {
            EXPECT_HR(S_OK, hr);
        }
        check(failed);
        if (!failed) {
            return allowed;
        }
    }
}

}  // namespace tq::test
