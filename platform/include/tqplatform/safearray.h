// UniqueSafeArray: owns one safe array and destroys it, with all its elements, at the end.
#pragma once

#include <utility>

#include "automation.h"

class UniqueSafeArray {
  public:
    UniqueSafeArray() noexcept = default;
    UniqueSafeArray(const UniqueSafeArray&) = delete;
    UniqueSafeArray& operator=(const UniqueSafeArray&) = delete;
    UniqueSafeArray(UniqueSafeArray&& other) noexcept
        : value_(std::exchange(other.value_, nullptr)) {}
    UniqueSafeArray& operator=(UniqueSafeArray&& other) noexcept {
        UniqueSafeArray(std::move(other)).Swap(*this);
        return *this;
    }
    ~UniqueSafeArray() { Reset(); }

    static UniqueSafeArray Adopt(SAFEARRAY* value) noexcept {
        UniqueSafeArray result;
        result.value_ = value;
        return result;
    }
    void Reset() noexcept {
        if (SAFEARRAY* held = std::exchange(value_, nullptr); held != nullptr) {
            SafeArrayDestroy(held);
        }
    }
    [[nodiscard]] SAFEARRAY* Detach() noexcept { return std::exchange(value_, nullptr); }
    SAFEARRAY** Put() noexcept {
        Reset();
        return &value_;
    }
    void Swap(UniqueSafeArray& other) noexcept { std::swap(value_, other.value_); }
    SAFEARRAY* Get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != nullptr; }

  private:
    SAFEARRAY* value_ = nullptr;
};

// Holds the data of a safe array locked while it is in scope.
class SafeArrayDataLock {
  public:
    explicit SafeArrayDataLock(SAFEARRAY* array) noexcept : array_(array) {
        if (array_ == nullptr || FAILED(SafeArrayAccessData(array_, &data_))) {
            array_ = nullptr;
            data_ = nullptr;
        }
    }
    SafeArrayDataLock(const SafeArrayDataLock&) = delete;
    SafeArrayDataLock& operator=(const SafeArrayDataLock&) = delete;
    ~SafeArrayDataLock() {
        if (array_ != nullptr) {
            SafeArrayUnaccessData(array_);
        }
    }
    bool Locked() const noexcept { return array_ != nullptr; }
    template <class T>
    T* Data() const noexcept {
        return static_cast<T*>(data_);
    }

  private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
};
