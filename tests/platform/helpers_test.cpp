// The RAII helpers of the layer: ComPtr, UniqueBstr, UniqueVariant, UniqueSafeArray,
// SafeArrayDataLock, _com_error and the tq::Implements object base.
#include <gtest/gtest.h>

#include <utility>

#include "test_support.h"
#include "tqplatform/bstr.h"
#include "tqplatform/comptr.h"
#include "tqplatform/implements.h"
#include "tqplatform/safearray.h"
#include "tqplatform/variant.h"

// An interface two levels below IUnknown, to show that an object answers for a whole chain.
struct ITestStream : ISequentialStream {
    virtual HRESULT STDMETHODCALLTYPE Rewind() = 0;

  protected:
    ~ITestStream() = default;
};
const IID IID_ITestStream = {
    0x6B1E2F0A, 0x4C3D, 0x4E5F, {0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07}};
TQ_INTERFACE_TRAITS(ITestStream, IID_ITestStream, ISequentialStream);

namespace {

using tq::test::CountingUnknown;
using tq::test::MakeBstr;
using tq::test::Utf8;

// ----- ComPtr -------------------------------------------------------------------------------

TEST(ComPtr, AdoptTakesOverAndCopiesAddReferences) {
    CountingUnknown object;
    object.AddRef();
    {
        ComPtr<IUnknown> owner = ComPtr<IUnknown>::Adopt(&object);
        EXPECT_EQ(object.References(), 2U);
        ComPtr<IUnknown> copy = owner;
        EXPECT_EQ(object.References(), 3U);
        ComPtr<IUnknown> moved = std::move(copy);
        EXPECT_EQ(object.References(), 3U);
        // What a move leaves is under test.
        EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(moved.Get(), &object);
        ComPtr<IUnknown> assigned;
        assigned = owner;
        EXPECT_EQ(object.References(), 4U);
        assigned = nullptr;
        EXPECT_EQ(object.References(), 3U);
    }
    EXPECT_EQ(object.References(), 1U);
}

TEST(ComPtr, ConstructingFromARawPointerAddsAReference) {
    CountingUnknown object;
    {
        ComPtr<IUnknown> holder(&object);
        EXPECT_EQ(object.References(), 2U);
    }
    EXPECT_EQ(object.References(), 1U);
}

TEST(ComPtr, PutReleasesWhatWasHeld) {
    CountingUnknown first;
    CountingUnknown second;
    ComPtr<IUnknown> holder(&first);
    EXPECT_EQ(first.References(), 2U);
    IUnknown** slot = holder.Put();
    EXPECT_EQ(first.References(), 1U);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);
    ASSERT_HR(S_OK, second.QueryInterface(IID_IUnknown, holder.PutVoid()));
    EXPECT_EQ(holder.Get(), &second);
    EXPECT_EQ(second.References(), 2U);
    holder.Reset();
    EXPECT_EQ(second.References(), 1U);
}

TEST(ComPtr, DetachHandsTheReferenceOver) {
    CountingUnknown object;
    ComPtr<IUnknown> holder(&object);
    IUnknown* raw = holder.Detach();
    EXPECT_FALSE(holder);
    EXPECT_EQ(raw, &object);
    EXPECT_EQ(object.References(), 2U);
    raw->Release();
    EXPECT_EQ(object.References(), 1U);
}

TEST(ComPtr, AsQueriesAndCopyToAddsAReference) {
    CountingUnknown object;
    ComPtr<IUnknown> holder(&object);
    {
        ComPtr<IUnknown> same = holder.As<IUnknown>();
        EXPECT_EQ(same.Get(), &object);
        EXPECT_EQ(object.References(), 3U);
        ComPtr<IDispatch> none = holder.As<IDispatch>();
        EXPECT_FALSE(none);
        EXPECT_EQ(object.References(), 3U);
    }
    IUnknown* out = nullptr;
    EXPECT_HR(S_OK, holder.CopyTo(&out));
    EXPECT_EQ(object.References(), 3U);
    out->Release();
    EXPECT_HR(E_POINTER, holder.CopyTo(nullptr));
    EXPECT_FALSE(ComPtr<IUnknown>().As<IUnknown>());
}

// ----- UniqueBstr ---------------------------------------------------------------------------

TEST(UniqueBstr, CopiesAreDeepAndMovesAreNot) {
    UniqueBstr original = MakeBstr("text");
    UniqueBstr copy = original;
    EXPECT_NE(copy.Get(), original.Get());
    EXPECT_EQ(Utf8(copy.Get()), "text");
    BSTR held = original.Get();
    UniqueBstr moved = std::move(original);
    EXPECT_EQ(moved.Get(), held);
    // What a move leaves is under test.
    EXPECT_TRUE(original.IsNull());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.Length(), 4U);
    EXPECT_EQ(moved.View().size(), 4U);
}

TEST(UniqueBstr, NullStaysNull) {
    UniqueBstr from_null(static_cast<const OLECHAR*>(nullptr));
    EXPECT_TRUE(from_null.IsNull());
    EXPECT_EQ(from_null.Length(), 0U);
    // The copy is what is under test.
    UniqueBstr copy = from_null;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_TRUE(copy.IsNull());
}

TEST(UniqueBstr, PutFreesAndDetachReleasesOwnership) {
    UniqueBstr holder = MakeBstr("first");
    BSTR* slot = holder.Put();
    EXPECT_EQ(*slot, nullptr);
    *slot = SysAllocString(OLESTR("second"));
    EXPECT_EQ(Utf8(holder.Get()), "second");
    BSTR raw = holder.Detach();
    EXPECT_TRUE(holder.IsNull());
    EXPECT_EQ(Utf8(raw), "second");
    SysFreeString(raw);
}

// ----- UniqueVariant ------------------------------------------------------------------------

TEST(UniqueVariant, StartsEmptyCopiesDeeplyAndMovesOut) {
    UniqueVariant empty;
    EXPECT_EQ(empty.Type(), VT_EMPTY);

    CountingUnknown object;
    {
        UniqueVariant holder;
        object.AddRef();
        V_VT(holder.Get()) = VT_UNKNOWN;
        V_UNKNOWN(holder.Get()) = &object;
        UniqueVariant copy = holder;
        EXPECT_EQ(object.References(), 3U);
        UniqueVariant moved = std::move(copy);
        // What a move leaves is under test.
        EXPECT_EQ(copy.Type(), VT_EMPTY);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(object.References(), 3U);

        VARIANT out;
        moved.Detach(&out);
        EXPECT_EQ(moved.Type(), VT_EMPTY);
        EXPECT_EQ(object.References(), 3U);
        UniqueVariant adopted = UniqueVariant::Adopt(out);
        EXPECT_EQ(V_VT(&out), VT_EMPTY);
        EXPECT_EQ(adopted.Type(), VT_UNKNOWN);
    }
    EXPECT_EQ(object.References(), 1U);
}

// ----- UniqueSafeArray and SafeArrayDataLock ------------------------------------------------

TEST(UniqueSafeArray, DestroysTheArrayAndItsElements) {
    CountingUnknown object;
    {
        UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_UNKNOWN, 0, 1));
        ASSERT_TRUE(array);
        LONG index = 0;
        ASSERT_HR(S_OK, SafeArrayPutElement(array.Get(), &index, &object));
        EXPECT_EQ(object.References(), 2U);
        UniqueSafeArray moved = std::move(array);
        // What a move leaves is under test.
        EXPECT_FALSE(array);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(object.References(), 2U);
    }
    EXPECT_EQ(object.References(), 1U);
}

TEST(SafeArrayDataLock, HoldsTheArrayLocked) {
    UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_I4, 0, 2));
    ASSERT_TRUE(array);
    {
        SafeArrayDataLock lock(array.Get());
        ASSERT_TRUE(lock.Locked());
        lock.Data<LONG>()[1] = 17;
        EXPECT_HR(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(array.Get()));
    }
    LONG index = 1;
    LONG value = 0;
    ASSERT_HR(S_OK, SafeArrayGetElement(array.Get(), &index, &value));
    EXPECT_EQ(value, 17);
    SafeArrayDataLock nothing(nullptr);
    EXPECT_FALSE(nothing.Locked());
}

// ----- _com_error ---------------------------------------------------------------------------

TEST(ComError, HoldsOneReferenceOnTheErrorInformation) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_HR(S_OK, CreateErrorInfo(create.Put()));
    ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
    ASSERT_TRUE(info);
    {
        _com_error error(E_FAIL, info.Get(), true);
        EXPECT_HR(E_FAIL, error.Error());
        // The copy is what is under test.
        _com_error copy = error;  // NOLINT(performance-unnecessary-copy-initialization)
        ComPtr<IErrorInfo> from_error = ComPtr<IErrorInfo>::Adopt(copy.ErrorInfo());
        EXPECT_EQ(from_error.Get(), info.Get());
    }
    // Only ours are left: the one held through create and the one held through info.
    EXPECT_EQ(info->AddRef(), 3U);
    info->Release();
}

// ----- tq::Implements -----------------------------------------------------------------------

class TestObject final : public tq::Implements<TestObject, ITestStream, ISupportErrorInfo> {
  public:
    explicit TestObject(bool* destroyed) : destroyed_(destroyed) {}
    ~TestObject() override { *destroyed_ = true; }

    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Rewind() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

  private:
    bool* destroyed_;
};

TEST(Implements, AnswersEachInterfaceAndItsChain) {
    bool destroyed = false;
    {
        ComPtr<TestObject> object = tq::MakeObject<TestObject>(&destroyed);
        IUnknown* identity = static_cast<ITestStream*>(object.Get());

        struct Case {
            const char* name;
            const IID* iid;
            void* expected;
        };
        const Case cases[] = {
            {"IUnknown", &IID_IUnknown, identity},
            {"ITestStream", &IID_ITestStream, static_cast<ITestStream*>(object.Get())},
            {"ISequentialStream", &IID_ISequentialStream,
             static_cast<ISequentialStream*>(object.Get())},
            {"ISupportErrorInfo", &IID_ISupportErrorInfo,
             static_cast<ISupportErrorInfo*>(object.Get())},
        };
        for (const Case& test : cases) {
            SCOPED_TRACE(test.name);
            void* answer = nullptr;
            ASSERT_HR(S_OK, object->QueryInterface(*test.iid, &answer));
            EXPECT_EQ(answer, test.expected);
            static_cast<IUnknown*>(answer)->Release();
        }

        for (const IID* iid : {&IID_IDispatch, &IID_IErrorInfo, &IID_IClassFactory}) {
            void* answer = &destroyed;
            EXPECT_HR(E_NOINTERFACE, object->QueryInterface(*iid, &answer));
            EXPECT_EQ(answer, nullptr);
        }
        EXPECT_HR(E_POINTER, object->QueryInterface(IID_IUnknown, nullptr));
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(Implements, IUnknownIsTheSameFromEveryInterface) {
    bool destroyed = false;
    ComPtr<TestObject> object = tq::MakeObject<TestObject>(&destroyed);
    ComPtr<ISupportErrorInfo> support = object.As<ISupportErrorInfo>();
    ComPtr<ISequentialStream> stream = object.As<ISequentialStream>();
    ASSERT_TRUE(support);
    ASSERT_TRUE(stream);
    EXPECT_NE(static_cast<void*>(support.Get()), static_cast<void*>(stream.Get()));
    ComPtr<IUnknown> from_support = support.As<IUnknown>();
    ComPtr<IUnknown> from_stream = stream.As<IUnknown>();
    EXPECT_EQ(from_support.Get(), from_stream.Get());
}

TEST(Implements, CountsReferencesAndDeletesAtZero) {
    bool destroyed = false;
    TestObject* raw = tq::MakeObject<TestObject>(&destroyed).Detach();
    EXPECT_EQ(raw->AddRef(), 2U);
    EXPECT_EQ(raw->Release(), 1U);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(raw->Release(), 0U);
    EXPECT_TRUE(destroyed);
}

}  // namespace
