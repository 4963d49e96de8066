// UniqueRegKey: owns one open registry key and closes it at the end.
#pragma once

#include <utility>

#include "automation.h"

class UniqueRegKey {
  public:
    UniqueRegKey() noexcept = default;
    UniqueRegKey(const UniqueRegKey&) = delete;
    UniqueRegKey& operator=(const UniqueRegKey&) = delete;
    UniqueRegKey(UniqueRegKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    UniqueRegKey& operator=(UniqueRegKey&& other) noexcept {
        UniqueRegKey(std::move(other)).Swap(*this);
        return *this;
    }
    ~UniqueRegKey() { Reset(); }

    void Reset() noexcept {
        if (HKEY held = std::exchange(key_, nullptr); held != nullptr) {
            RegCloseKey(held);
        }
    }
    // The place RegCreateKeyExW or RegOpenKeyExW fills; whatever was held is closed first.
    HKEY* Put() noexcept {
        Reset();
        return &key_;
    }
    // Hands the key to the caller, who closes it.
    [[nodiscard]] HKEY Detach() noexcept { return std::exchange(key_, nullptr); }
    void Swap(UniqueRegKey& other) noexcept { std::swap(key_, other.key_); }

    HKEY Get() const noexcept { return key_; }
    explicit operator bool() const noexcept { return key_ != nullptr; }

  private:
    HKEY key_ = nullptr;
};
