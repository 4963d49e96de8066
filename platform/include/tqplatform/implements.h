// Implements: QueryInterface, AddRef and Release for a class that implements a list of
// interfaces; Aggregatable: the same for a class that an outer object may aggregate;
// MakeObject: the one way such objects are made.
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

namespace detail {

// Whether an interface, or one of the interfaces it derives from, has the identifier.
template <class Interface>
bool ChainAnswers(REFIID riid) {
    if constexpr (std::is_void_v<Interface>) {
        return false;
    } else {
        return IsEqualIID(riid, InterfaceTraits<Interface>::Id()) ||
               ChainAnswers<typename InterfaceTraits<Interface>::Base>(riid);
    }
}

// The first of the object's interfaces that answers the identifier, or null.
template <class Object, class Interface, class... Others>
void* FindInterface(Object* object, REFIID riid) {
    if (ChainAnswers<Interface>(riid)) {
        return static_cast<Interface*>(object);
    }
    if constexpr (sizeof...(Others) > 0) {
        return FindInterface<Object, Others...>(object, riid);
    } else {
        return nullptr;
    }
}

}  // namespace detail

template <class Count, class Derived, class First, class... Rest>
class ImplementsBase : public First, public Rest... {
  public:
    ImplementsBase(const ImplementsBase&) = delete;
    ImplementsBase& operator=(const ImplementsBase&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        *ppvObject = IsEqualIID(riid, IID_IUnknown)
                         ? static_cast<IUnknown*>(static_cast<First*>(this))
                         : detail::FindInterface<ImplementsBase, First, Rest...>(this, riid);
        if (*ppvObject == nullptr) {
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
    Count count_;
};

// An object that can be aggregated: every interface's IUnknown methods go to the controlling
// unknown, which is the outer object when there is one and the object's own non-delegating
// unknown otherwise. The non-delegating unknown owns the reference count and the object's
// identity; the outer object holds it and nothing else.
template <class Count, class Derived, class First, class... Rest>
class AggregatableBase : public First, public Rest... {
  public:
    AggregatableBase(const AggregatableBase&) = delete;
    AggregatableBase& operator=(const AggregatableBase&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return controlling_->QueryInterface(riid, ppvObject);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return controlling_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return controlling_->Release(); }

    // What the class object hands to an outer object, and what a plain object's callers reach
    // when they ask for IUnknown.
    IUnknown* NonDelegatingUnknown() noexcept { return &inner_; }
    bool IsAggregated() const noexcept { return controlling_ != &inner_; }

  protected:
    explicit AggregatableBase(IUnknown* outer) noexcept
        : inner_(*this), controlling_(outer != nullptr ? outer : &inner_) {}
    virtual ~AggregatableBase() = default;

  private:
    class InnerUnknown final : public IUnknown {
      public:
        explicit InnerUnknown(AggregatableBase& owner) noexcept : owner_(owner) {}
        InnerUnknown(const InnerUnknown&) = delete;
        InnerUnknown& operator=(const InnerUnknown&) = delete;
        ~InnerUnknown() = default;

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
            if (ppvObject == nullptr) {
                return E_POINTER;
            }
            if (IsEqualIID(riid, IID_IUnknown)) {
                *ppvObject = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            *ppvObject = detail::FindInterface<AggregatableBase, First, Rest...>(&owner_, riid);
            if (*ppvObject == nullptr) {
                return E_NOINTERFACE;
            }
            // The interface's own AddRef, so that an outer object sees its reference.
            static_cast<IUnknown*>(*ppvObject)->AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return count_.Increment(); }
        ULONG STDMETHODCALLTYPE Release() override {
            ULONG remaining = count_.Decrement();
            if (remaining == 0) {
                delete static_cast<Derived*>(&owner_);
            }
            return remaining;
        }

      private:
        AggregatableBase& owner_;
        Count count_;
    };

    InnerUnknown inner_;
    IUnknown* controlling_;
};

template <class Derived, class... Interfaces>
using Implements = ImplementsBase<PlainCount, Derived, Interfaces...>;
template <class Derived, class... Interfaces>
using ImplementsAtomic = ImplementsBase<AtomicCount, Derived, Interfaces...>;
template <class Derived, class... Interfaces>
using Aggregatable = AggregatableBase<PlainCount, Derived, Interfaces...>;
template <class Derived, class... Interfaces>
using AggregatableAtomic = AggregatableBase<AtomicCount, Derived, Interfaces...>;

// A new object with one reference, held by the returned pointer. Throws std::bad_alloc.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
    return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// A new aggregatable object inside `outer` (or on its own when that is null), its one
// reference held by the returned pointer to its non-delegating unknown: releasing that frees
// the object whether or not it is aggregated, where the object's own interfaces would release
// the outer object. Throws std::bad_alloc.
template <class T>
ComPtr<IUnknown> MakeAggregatable(IUnknown* outer) {
    return ComPtr<IUnknown>::Adopt((new T(outer))->NonDelegatingUnknown());
}

}  // namespace tq
