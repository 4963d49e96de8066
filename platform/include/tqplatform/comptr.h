// ComPtr: owns one reference on an interface pointer.
#pragma once

#include <utility>

#include "automation.h"

template <class T>
class ComPtr {
  public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
    // Adds a reference of its own; the caller keeps the one it had.
    explicit ComPtr(T* pointer) noexcept : pointer_(pointer) { AddRefHeld(); }
    ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) { AddRefHeld(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    template <class U>
    ComPtr(ComPtr<U>&& other) noexcept : pointer_(other.Detach()) {}  // NOLINT
    template <class U>
    ComPtr(const ComPtr<U>& other) noexcept : pointer_(other.Get()) {  // NOLINT
        AddRefHeld();
    }
    ~ComPtr() { Reset(); }

    // Copy and swap: assigning a pointer to itself keeps its reference.
    ComPtr& operator=(const ComPtr& other) noexcept {  // NOLINT(bugprone-unhandled-self-assignment)
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    // Takes over a reference that the caller already holds.
    static ComPtr Adopt(T* pointer) noexcept {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }
    void Attach(T* pointer) noexcept {
        Reset();
        pointer_ = pointer;
    }
    [[nodiscard]] T* Detach() noexcept { return std::exchange(pointer_, nullptr); }
    void Reset() noexcept {
        if (T* held = std::exchange(pointer_, nullptr); held != nullptr) {
            held->Release();
        }
    }
    // The place an out-argument fills; whatever was held is released first.
    T** Put() noexcept {
        Reset();
        return &pointer_;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }
    void Swap(ComPtr& other) noexcept { std::swap(pointer_, other.pointer_); }

    T* Get() const noexcept { return pointer_; }
    T* operator->() const noexcept { return pointer_; }
    T& operator*() const noexcept { return *pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    // A checked query: the interface U, or null when the object does not answer for it.
    template <class U>
    ComPtr<U> As() const noexcept {
        ComPtr<U> result;
        if (pointer_ != nullptr) {
            if (FAILED(pointer_->QueryInterface(InterfaceTraits<U>::Id(), result.PutVoid()))) {
                result.Reset();
            }
        }
        return result;
    }
    // Hands a new reference to an out-argument.
    HRESULT CopyTo(T** target) const noexcept {
        if (target == nullptr) {
            return E_POINTER;
        }
        *target = pointer_;
        AddRefHeld();
        return S_OK;
    }

  private:
    void AddRefHeld() const noexcept {
        if (pointer_ != nullptr) {
            pointer_->AddRef();
        }
    }

    T* pointer_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& left, const ComPtr<U>& right) noexcept {
    return left.Get() == right.Get();
}
template <class T>
bool operator==(const ComPtr<T>& left, std::nullptr_t) noexcept {
    return left.Get() == nullptr;
}
