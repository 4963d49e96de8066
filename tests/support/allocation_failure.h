// Failure injection for operator new: a test arms it to make the n-th allocation from now on
// throw std::bad_alloc, so that every allocation point of an operation can be tried.
#pragma once

#include <cstdint>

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

}  // namespace tq::test
