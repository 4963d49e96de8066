// Implements: QueryInterface, AddRef and Release for a class that implements a list of
// interfaces; MakeObject: the one way such objects are made.
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "comptr.h"

namespace tq {

// Reference counts: plain for objects that live in one apartment, atomic for objects that
// may be handed between threads (error information).
struct PlainCount {
    ULONG value = 1;
    ULONG Increment() noexcept { return ++value; }
    ULONG Decrement() noexcept { return --value; }
};
struct AtomicCount {
    std::atomic<ULONG> value{1};
    ULONG Increment() noexcept { return value.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Decrement() noexcept { return value.fetch_sub(1, std::memory_order_acq_rel) - 1; }
};

template <class Count, class Derived, class First, class... Rest>
class ImplementsBase : public First, public Rest... {
  public:
    ImplementsBase(const ImplementsBase&) = delete;
    ImplementsBase& operator=(const ImplementsBase&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        *ppvObject = nullptr;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppvObject = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!FindInterface<First, Rest...>(riid, ppvObject)) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return count_.Increment(); }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG remaining = count_.Decrement();
        if (remaining == 0) {
            delete static_cast<Derived*>(this);
        }
        return remaining;
    }

  protected:
    ImplementsBase() noexcept = default;
    virtual ~ImplementsBase() = default;

  private:
    template <class Interface>
    static bool ChainAnswers(REFIID riid) {
        if constexpr (std::is_void_v<Interface>) {
            return false;
        } else {
            return IsEqualIID(riid, InterfaceTraits<Interface>::Id()) ||
                   ChainAnswers<typename InterfaceTraits<Interface>::Base>(riid);
        }
    }
    template <class Interface, class... Others>
    bool FindInterface(REFIID riid, void** ppvObject) {
        if (ChainAnswers<Interface>(riid)) {
            *ppvObject = static_cast<Interface*>(this);
            return true;
        }
        if constexpr (sizeof...(Others) > 0) {
            return FindInterface<Others...>(riid, ppvObject);
        } else {
            return false;
        }
    }

    Count count_;
};

template <class Derived, class... Interfaces>
using Implements = ImplementsBase<PlainCount, Derived, Interfaces...>;
template <class Derived, class... Interfaces>
using ImplementsAtomic = ImplementsBase<AtomicCount, Derived, Interfaces...>;

// A new object with one reference, held by the returned pointer. Throws std::bad_alloc.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
    return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace tq
