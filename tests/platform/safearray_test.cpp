// Safe arrays: bounds and indexing, element types, ownership of elements and locking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tqplatform/safearray.h"
#include "tqplatform/variant.h"

namespace {

using tq::test::CountingUnknown;
using tq::test::MakeBstr;
using tq::test::Utf8;

struct BoundCase {
    UINT dimension;
    HRESULT expected_hr;
    LONG lower;
    LONG upper;
};

void ExpectBounds(SAFEARRAY* array, const std::vector<BoundCase>& cases) {
    for (const BoundCase& test : cases) {
        SCOPED_TRACE("dimension " + std::to_string(test.dimension));
        LONG lower = 12345;
        LONG upper = 12345;
        EXPECT_HR(test.expected_hr, SafeArrayGetLBound(array, test.dimension, &lower));
        EXPECT_HR(test.expected_hr, SafeArrayGetUBound(array, test.dimension, &upper));
        if (SUCCEEDED(test.expected_hr)) {
            EXPECT_EQ(lower, test.lower);
            EXPECT_EQ(upper, test.upper);
        }
    }
}

TEST(SafeArray, VectorWithLowerBoundOne) {
    UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_I4, 1, 3));
    ASSERT_TRUE(array);
    EXPECT_EQ(SafeArrayGetDim(array.Get()), 1U);
    EXPECT_EQ(SafeArrayGetElemsize(array.Get()), 4U);
    VARTYPE vt = VT_EMPTY;
    ASSERT_HR(S_OK, SafeArrayGetVartype(array.Get(), &vt));
    EXPECT_EQ(vt, VT_I4);
    ExpectBounds(array.Get(),
                 {{1, S_OK, 1, 3}, {0, DISP_E_BADINDEX, 0, 0}, {2, DISP_E_BADINDEX, 0, 0}});

    for (LONG index = 1; index <= 3; ++index) {
        LONG value = index * 10;
        ASSERT_HR(S_OK, SafeArrayPutElement(array.Get(), &index, &value));
    }
    for (LONG index : {0, 4}) {
        SCOPED_TRACE(index);
        LONG value = 1;
        void* element = nullptr;
        EXPECT_HR(DISP_E_BADINDEX, SafeArrayPutElement(array.Get(), &index, &value));
        EXPECT_HR(DISP_E_BADINDEX, SafeArrayGetElement(array.Get(), &index, &value));
        EXPECT_HR(DISP_E_BADINDEX, SafeArrayPtrOfIndex(array.Get(), &index, &element));
    }
    SafeArrayDataLock data(array.Get());
    ASSERT_TRUE(data.Locked());
    EXPECT_EQ(data.Data<LONG>()[0], 10);
    EXPECT_EQ(data.Data<LONG>()[2], 30);
}

TEST(SafeArray, TwoDimensionsKeepTheirOwnBoundsAndTheFirstIndexVariesFastest) {
    SAFEARRAYBOUND bounds[] = {{3, 1}, {2, -1}};
    UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreate(VT_I2, 2, bounds));
    ASSERT_TRUE(array);
    EXPECT_EQ(SafeArrayGetDim(array.Get()), 2U);
    ExpectBounds(array.Get(), {{1, S_OK, 1, 3}, {2, S_OK, -1, 0}, {3, DISP_E_BADINDEX, 0, 0}});

    for (LONG second = -1; second <= 0; ++second) {
        for (LONG first = 1; first <= 3; ++first) {
            LONG indices[] = {first, second};
            auto value = static_cast<SHORT>(first * 10 + (second + 1));
            ASSERT_HR(S_OK, SafeArrayPutElement(array.Get(), indices, &value));
        }
    }
    {
        SafeArrayDataLock data(array.Get());
        ASSERT_TRUE(data.Locked());
        const SHORT expected[] = {10, 20, 30, 11, 21, 31};
        for (int cell = 0; cell < 6; ++cell) {
            SCOPED_TRACE(cell);
            EXPECT_EQ(data.Data<SHORT>()[cell], expected[cell]);
        }
    }
    LONG outside[] = {1, 1};
    SHORT value = 0;
    EXPECT_HR(DISP_E_BADINDEX, SafeArrayGetElement(array.Get(), outside, &value));
    LONG corner[] = {3, 0};
    ASSERT_HR(S_OK, SafeArrayGetElement(array.Get(), corner, &value));
    EXPECT_EQ(value, 31);
    void* element = nullptr;
    ASSERT_HR(S_OK, SafeArrayPtrOfIndex(array.Get(), corner, &element));
    EXPECT_EQ(*static_cast<SHORT*>(element), 31);
}

TEST(SafeArray, EmptyVectorIsUsable) {
    UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_VARIANT, 0, 0));
    ASSERT_TRUE(array);
    ExpectBounds(array.Get(), {{1, S_OK, 0, -1}});
    void* data = nullptr;
    EXPECT_HR(S_OK, SafeArrayAccessData(array.Get(), &data));
    EXPECT_HR(S_OK, SafeArrayUnaccessData(array.Get()));
    LONG index = 0;
    void* element = nullptr;
    EXPECT_HR(DISP_E_BADINDEX, SafeArrayPtrOfIndex(array.Get(), &index, &element));

    UniqueSafeArray copy;
    ASSERT_HR(S_OK, SafeArrayCopy(array.Get(), copy.Put()));
    ASSERT_TRUE(copy);
    ExpectBounds(copy.Get(), {{1, S_OK, 0, -1}});
}

TEST(SafeArray, TypesAndFeatures) {
    struct TypeCase {
        VARTYPE vt;
        UINT size;
        USHORT feature;
    };
    const TypeCase cases[] = {
        {VT_UI1, 1, 0},
        {VT_BOOL, 2, 0},
        {VT_R8, 8, 0},
        {VT_DECIMAL, sizeof(DECIMAL), 0},
        {VT_BSTR, sizeof(BSTR), FADF_BSTR},
        // An array of interfaces holds pointers to them: an element is the size of one.
        {VT_UNKNOWN, sizeof(IUnknown*), FADF_UNKNOWN},     // NOLINT(bugprone-sizeof-expression)
        {VT_DISPATCH, sizeof(IDispatch*), FADF_DISPATCH},  // NOLINT(bugprone-sizeof-expression)
        {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
    };
    for (const TypeCase& test : cases) {
        SCOPED_TRACE("vt " + std::to_string(test.vt));
        UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(test.vt, 0, 2));
        ASSERT_TRUE(array);
        EXPECT_EQ(SafeArrayGetElemsize(array.Get()), test.size);
        VARTYPE vt = VT_EMPTY;
        EXPECT_HR(S_OK, SafeArrayGetVartype(array.Get(), &vt));
        EXPECT_EQ(vt, test.vt);
        // Interface arrays record their interface identifier instead of the type.
        if (test.vt == VT_UNKNOWN || test.vt == VT_DISPATCH) {
            EXPECT_NE(array.Get()->fFeatures & FADF_HAVEIID, 0);
        } else {
            EXPECT_NE(array.Get()->fFeatures & FADF_HAVEVARTYPE, 0);
        }
        if (test.feature != 0) {
            EXPECT_NE(array.Get()->fFeatures & test.feature, 0);
        }
    }
}

TEST(SafeArray, NullArguments) {
    LONG index = 0;
    LONG value = 0;
    EXPECT_HR(E_INVALIDARG, SafeArrayPutElement(nullptr, &index, &value));
    EXPECT_HR(E_INVALIDARG, SafeArrayGetElement(nullptr, &index, &value));
    EXPECT_HR(E_INVALIDARG, SafeArrayLock(nullptr));
    UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_I4, 0, 1));
    ASSERT_TRUE(array);
    EXPECT_HR(E_INVALIDARG, SafeArrayPutElement(array.Get(), nullptr, &value));
    EXPECT_HR(E_INVALIDARG, SafeArrayGetElement(array.Get(), nullptr, &value));
    EXPECT_HR(S_OK, SafeArrayDestroy(nullptr));
}

TEST(SafeArray, StringElementsAreCopiedInAndOut) {
    UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_BSTR, 0, 2));
    ASSERT_TRUE(array);
    UniqueBstr text = MakeBstr("element");
    LONG index = 1;
    ASSERT_HR(S_OK, SafeArrayPutElement(array.Get(), &index, text.Get()));
    // Replacing an element frees the old string; the sanitizer build sees a leak otherwise.
    ASSERT_HR(S_OK, SafeArrayPutElement(array.Get(), &index, text.Get()));

    BSTR* stored = nullptr;
    ASSERT_HR(S_OK, SafeArrayPtrOfIndex(array.Get(), &index, reinterpret_cast<void**>(&stored)));
    EXPECT_NE(*stored, text.Get());
    EXPECT_EQ(Utf8(*stored), "element");

    UniqueBstr out;
    ASSERT_HR(S_OK, SafeArrayGetElement(array.Get(), &index, out.Put()));
    EXPECT_NE(out.Get(), *stored);
    EXPECT_EQ(Utf8(out.Get()), "element");
}

TEST(SafeArray, DestroyingAVariantArrayClearsEachElement) {
    CountingUnknown object;
    {
        UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_VARIANT, 0, 3));
        ASSERT_TRUE(array);
        UniqueVariant text;
        V_VT(text.Get()) = VT_BSTR;
        V_BSTR(text.Get()) = MakeBstr("in a variant").Detach();
        UniqueVariant unknown;
        object.AddRef();
        V_VT(unknown.Get()) = VT_UNKNOWN;
        V_UNKNOWN(unknown.Get()) = &object;

        LONG index = 0;
        ASSERT_HR(S_OK, SafeArrayPutElement(array.Get(), &index, text.Get()));
        index = 1;
        ASSERT_HR(S_OK, SafeArrayPutElement(array.Get(), &index, unknown.Get()));
        index = 2;
        ASSERT_HR(S_OK, SafeArrayPutElement(array.Get(), &index, unknown.Get()));
        EXPECT_EQ(object.References(), 4U);

        UniqueVariant out;
        index = 0;
        ASSERT_HR(S_OK, SafeArrayGetElement(array.Get(), &index, out.Get()));
        ASSERT_EQ(V_VT(out.Get()), VT_BSTR);
        EXPECT_EQ(Utf8(V_BSTR(out.Get())), "in a variant");
        EXPECT_NE(V_BSTR(out.Get()), V_BSTR(text.Get()));

        unknown.Reset();
        EXPECT_EQ(object.References(), 3U);
        EXPECT_HR(S_OK, SafeArrayDestroy(array.Detach()));
        EXPECT_EQ(object.References(), 1U);
    }
    EXPECT_EQ(object.References(), 1U);
}

TEST(SafeArray, InterfaceElementsHoldAReferenceEach) {
    CountingUnknown first;
    CountingUnknown second;
    UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_UNKNOWN, 0, 1));
    ASSERT_TRUE(array);
    LONG index = 0;
    ASSERT_HR(S_OK, SafeArrayPutElement(array.Get(), &index, &first));
    EXPECT_EQ(first.References(), 2U);
    ASSERT_HR(S_OK, SafeArrayPutElement(array.Get(), &index, &second));
    EXPECT_EQ(first.References(), 1U);
    EXPECT_EQ(second.References(), 2U);

    IUnknown* out = nullptr;
    ASSERT_HR(S_OK, SafeArrayGetElement(array.Get(), &index, &out));
    EXPECT_EQ(out, &second);
    EXPECT_EQ(second.References(), 3U);
    out->Release();

    array.Reset();
    EXPECT_EQ(second.References(), 1U);
}

TEST(SafeArray, CopyIsDeep) {
    CountingUnknown object;
    UniqueSafeArray strings = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_BSTR, 5, 2));
    ASSERT_TRUE(strings);
    UniqueBstr text = MakeBstr("copy me");
    LONG index = 6;
    ASSERT_HR(S_OK, SafeArrayPutElement(strings.Get(), &index, text.Get()));

    UniqueSafeArray copy;
    ASSERT_HR(S_OK, SafeArrayCopy(strings.Get(), copy.Put()));
    ASSERT_TRUE(copy);
    ExpectBounds(copy.Get(), {{1, S_OK, 5, 6}});
    VARTYPE vt = VT_EMPTY;
    EXPECT_HR(S_OK, SafeArrayGetVartype(copy.Get(), &vt));
    EXPECT_EQ(vt, VT_BSTR);
    BSTR* original = nullptr;
    BSTR* copied = nullptr;
    ASSERT_HR(S_OK,
              SafeArrayPtrOfIndex(strings.Get(), &index, reinterpret_cast<void**>(&original)));
    ASSERT_HR(S_OK, SafeArrayPtrOfIndex(copy.Get(), &index, reinterpret_cast<void**>(&copied)));
    EXPECT_NE(*copied, *original);
    EXPECT_EQ(Utf8(*copied), "copy me");

    UniqueSafeArray objects = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_UNKNOWN, 0, 1));
    ASSERT_TRUE(objects);
    index = 0;
    ASSERT_HR(S_OK, SafeArrayPutElement(objects.Get(), &index, &object));
    UniqueSafeArray objects_copy;
    ASSERT_HR(S_OK, SafeArrayCopy(objects.Get(), objects_copy.Put()));
    EXPECT_EQ(object.References(), 3U);
    objects.Reset();
    objects_copy.Reset();
    EXPECT_EQ(object.References(), 1U);
}

TEST(SafeArray, LockPreventsDestroy) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 4);
    ASSERT_NE(array, nullptr);
    ASSERT_HR(S_OK, SafeArrayLock(array));
    EXPECT_HR(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(array));
    ASSERT_HR(S_OK, SafeArrayUnlock(array));
    EXPECT_HR(E_UNEXPECTED, SafeArrayUnlock(array));

    void* data = nullptr;
    ASSERT_HR(S_OK, SafeArrayAccessData(array, &data));
    EXPECT_EQ(data, array->pvData);
    EXPECT_HR(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(array));
    ASSERT_HR(S_OK, SafeArrayUnaccessData(array));
    EXPECT_HR(S_OK, SafeArrayDestroy(array));
}

#ifndef _WIN32
// Sizes that do not fit in the address space are refused instead of wrapping around.
TEST(SafeArray, OverflowingSizeIsRefused) {
    SAFEARRAYBOUND bounds[] = {{0xFFFFFFFFU, 0}, {0xFFFFFFFFU, 0}, {0xFFFFFFFFU, 0}};
    // Two dimensions overflow the byte size, three the element count already.
    for (UINT dimensions : {2U, 3U}) {
        SCOPED_TRACE(dimensions);
        EXPECT_EQ(SafeArrayCreate(VT_VARIANT, dimensions, bounds), nullptr);
    }
}
#endif

}  // namespace
