// UniqueVariant: a VARIANT that is initialised on construction and cleared on destruction.
#pragma once

#include <new>
#include <utility>

#include "automation.h"

class UniqueVariant {
  public:
    UniqueVariant() noexcept { VariantInit(&value_); }
    UniqueVariant(const UniqueVariant& other) : UniqueVariant() {
        // MinGW-w64 declares the source of VariantCopy without const; it is only read.
        HRESULT hr = VariantCopy(&value_, const_cast<VARIANT*>(&other.value_));
        if (hr == E_OUTOFMEMORY) {
            throw std::bad_alloc();
        }
    }
    UniqueVariant(UniqueVariant&& other) noexcept : value_(other.value_) {
        VariantInit(&other.value_);
    }
    ~UniqueVariant() { VariantClear(&value_); }

    UniqueVariant& operator=(const UniqueVariant& other) {
        UniqueVariant(other).Swap(*this);
        return *this;
    }
    UniqueVariant& operator=(UniqueVariant&& other) noexcept {
        UniqueVariant(std::move(other)).Swap(*this);
        return *this;
    }

    // Takes over the contents of a VARIANT; the source is left empty.
    static UniqueVariant Adopt(VARIANT& source) noexcept {
        UniqueVariant result;
        result.value_ = source;
        VariantInit(&source);
        return result;
    }
    void Reset() noexcept { VariantClear(&value_); }
    // Moves the contents out into a caller's VARIANT, which must be empty or uninitialised.
    void Detach(VARIANT* target) noexcept {
        *target = value_;
        VariantInit(&value_);
    }
    void Swap(UniqueVariant& other) noexcept { std::swap(value_, other.value_); }

    VARIANT* Get() noexcept { return &value_; }
    const VARIANT* Get() const noexcept { return &value_; }
    VARIANT* operator->() noexcept { return &value_; }
    const VARIANT* operator->() const noexcept { return &value_; }
    VARTYPE Type() const noexcept { return V_VT(&value_); }

  private:
    VARIANT value_{};
};
