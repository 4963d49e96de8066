// The platform's side of the test-only allocation failure hook.
#pragma once

namespace tq::detail {

// Whether a test has asked for the next string or array allocation to fail.
bool InjectedAllocationFailure() noexcept;

}  // namespace tq::detail
