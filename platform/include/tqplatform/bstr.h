// UniqueBstr: owns one automation string.
#pragma once

#include <new>
#include <utility>

#include "oletext.h"

class UniqueBstr {
  public:
    UniqueBstr() noexcept = default;
    // Copies the text; a null text stays null. Throws std::bad_alloc when no memory is left.
    explicit UniqueBstr(const OLECHAR* text) : value_(Allocate(text, tq::OleLength(text))) {}
    explicit UniqueBstr(OleStringView text) : value_(Allocate(text.data(), text.size())) {}
    UniqueBstr(const UniqueBstr& other)
        : value_(other.value_ == nullptr ? nullptr
                                         : Allocate(other.value_, SysStringLen(other.value_))) {}
    UniqueBstr(UniqueBstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    ~UniqueBstr() { Reset(); }

    UniqueBstr& operator=(const UniqueBstr& other) {
        UniqueBstr(other).Swap(*this);
        return *this;
    }
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        UniqueBstr(std::move(other)).Swap(*this);
        return *this;
    }

    // Takes over a string that the caller owns.
    static UniqueBstr Adopt(BSTR value) noexcept {
        UniqueBstr result;
        result.value_ = value;
        return result;
    }
    void Reset() noexcept { SysFreeString(std::exchange(value_, nullptr)); }
    // Hands the string to the caller, who frees it.
    [[nodiscard]] BSTR Detach() noexcept { return std::exchange(value_, nullptr); }
    // The place an out-argument fills; whatever was held is freed first.
    BSTR* Put() noexcept {
        Reset();
        return &value_;
    }
    void Swap(UniqueBstr& other) noexcept { std::swap(value_, other.value_); }

    BSTR Get() const noexcept { return value_; }
    bool IsNull() const noexcept { return value_ == nullptr; }
    UINT Length() const noexcept { return SysStringLen(value_); }
    OleStringView View() const noexcept {
        return value_ == nullptr ? OleStringView() : OleStringView(value_, SysStringLen(value_));
    }

  private:
    static BSTR Allocate(const OLECHAR* text, std::size_t length) {
        if (text == nullptr) {
            return nullptr;
        }
        BSTR copy = SysAllocStringLen(text, static_cast<UINT>(length));
        if (copy == nullptr) {
            throw std::bad_alloc();
        }
        return copy;
    }

    BSTR value_ = nullptr;
};
