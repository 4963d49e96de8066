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

namespace tq {

#if defined(_WIN32)
// The system's registry orders its writers itself.
inline LONG BeginRegistryChanges() noexcept {
    return ERROR_SUCCESS;
}
inline void EndRegistryChanges() noexcept {}
#else
// The registry is a file that every change rewrites under a lock; a series of changes that
// belong together (a whole registration) holds that lock from first to last, so that another
// process never works on it in between. Holds nest; they belong to the calling thread.
TQPLATFORM_API LONG BeginRegistryChanges() noexcept;
TQPLATFORM_API void EndRegistryChanges() noexcept;
#endif

// One series of registry changes, held together while the object lives.
class RegistryChanges {
  public:
    RegistryChanges() noexcept : status_(BeginRegistryChanges()) {}
    RegistryChanges(const RegistryChanges&) = delete;
    RegistryChanges& operator=(const RegistryChanges&) = delete;
    ~RegistryChanges() {
        if (status_ == ERROR_SUCCESS) {
            EndRegistryChanges();
        }
    }
    // ERROR_SUCCESS, or why the registry could not be held.
    LONG Status() const noexcept { return status_; }

  private:
    LONG status_;
};

}  // namespace tq
