// ScopeExit: runs a clean-up step when a scope is left, unless Release() committed the work.
#pragma once

#include <utility>

namespace tq {

template <class Action>
class ScopeExit {
  public:
    explicit ScopeExit(Action action) noexcept : action_(std::move(action)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (armed_) {
            action_();
        }
    }
    void Release() noexcept { armed_ = false; }

  private:
    Action action_;
    bool armed_ = true;
};

}  // namespace tq
