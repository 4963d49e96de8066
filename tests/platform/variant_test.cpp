// VARIANTs: ownership on copy and clear, conversions between types, and automation dates.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "test_support.h"
#include "tqplatform/safearray.h"
#include "tqplatform/variant.h"

namespace {

using tq::test::CountingUnknown;
using tq::test::MakeBstr;
using tq::test::Utf8;

// Conversions are checked in the en-US locale, whatever the machine's user locale is.
const LCID kEnglishUs = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

// The fields of a DECIMAL: Windows' headers reach them through anonymous unions, ours through
// named ones, as ISO C++ has no anonymous structs.
#ifdef _WIN32
BYTE& DecimalScale(DECIMAL& decimal) {
    return decimal.scale;
}
BYTE& DecimalSign(DECIMAL& decimal) {
    return decimal.sign;
}
ULONGLONG& DecimalLow64(DECIMAL& decimal) {
    return decimal.Lo64;
}
#else
BYTE& DecimalScale(DECIMAL& decimal) {
    return decimal.u.s.scale;
}
BYTE& DecimalSign(DECIMAL& decimal) {
    return decimal.u.s.sign;
}
ULONGLONG& DecimalLow64(DECIMAL& decimal) {
    return decimal.u2.Lo64;
}
#endif

// A VARIANT of type vt; the setter fills the value before the type is written, because a
// DECIMAL covers the type field.
template <class Setter>
UniqueVariant Make(VARTYPE vt, Setter set) {
    UniqueVariant value;
    set(*value.Get());
    V_VT(value.Get()) = vt;
    return value;
}

UniqueVariant I4(LONG number) {
    return Make(VT_I4, [=](VARIANT& v) { V_I4(&v) = number; });
}
UniqueVariant R8(double number) {
    return Make(VT_R8, [=](VARIANT& v) { V_R8(&v) = number; });
}
UniqueVariant Cy(LONGLONG scaled) {
    return Make(VT_CY, [=](VARIANT& v) { V_CY(&v).int64 = scaled; });
}
UniqueVariant Bool(VARIANT_BOOL flag) {
    return Make(VT_BOOL, [=](VARIANT& v) { V_BOOL(&v) = flag; });
}
UniqueVariant Text(const char* utf8) {
    return Make(VT_BSTR, [=](VARIANT& v) { V_BSTR(&v) = MakeBstr(utf8).Detach(); });
}
UniqueVariant Decimal(ULONGLONG mantissa, BYTE scale, bool negative) {
    return Make(VT_DECIMAL, [=](VARIANT& v) {
        DECIMAL& decimal = V_DECIMAL(&v);
        DecimalScale(decimal) = scale;
        DecimalSign(decimal) = negative ? DECIMAL_NEG : 0;
        decimal.Hi32 = 0;
        DecimalLow64(decimal) = mantissa;
    });
}

DATE Date(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    DATE date = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&time, &date));
    return date;
}

std::string Shortest(double value) {
    char text[64];
    auto written = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, written.ptr);
}

// The type and value of a VARIANT, independent of the conversions under test.
std::string Describe(const VARIANT& v) {
    switch (V_VT(&v)) {
        case VT_EMPTY:
            return "EMPTY";
        case VT_I1:
            return "I1 " + std::to_string(static_cast<signed char>(V_I1(&v)));
        case VT_UI1:
            return "UI1 " + std::to_string(V_UI1(&v));
        case VT_I2:
            return "I2 " + std::to_string(V_I2(&v));
        case VT_UI2:
            return "UI2 " + std::to_string(V_UI2(&v));
        case VT_I4:
            return "I4 " + std::to_string(V_I4(&v));
        case VT_UI4:
            return "UI4 " + std::to_string(V_UI4(&v));
        case VT_I8:
            return "I8 " + std::to_string(V_I8(&v));
        case VT_UI8:
            return "UI8 " + std::to_string(V_UI8(&v));
        case VT_R4:
            return "R4 " + Shortest(V_R4(&v));
        case VT_R8:
            return "R8 " + Shortest(V_R8(&v));
        case VT_BOOL:
            return "BOOL " + std::to_string(V_BOOL(&v));
        case VT_CY:
            return "CY " + std::to_string(V_CY(&v).int64);
        case VT_DECIMAL: {
            DECIMAL decimal = V_DECIMAL(&v);
            return std::string("DEC ") + (DecimalSign(decimal) != 0 ? "-" : "") +
                   std::to_string(DecimalLow64(decimal)) + " hi " + std::to_string(decimal.Hi32) +
                   " scale " + std::to_string(DecimalScale(decimal));
        }
        case VT_BSTR:
            return "BSTR " + Utf8(V_BSTR(&v));
        default:
            return "vt " + std::to_string(V_VT(&v));
    }
}

// ----- Ownership ----------------------------------------------------------------------------

TEST(Variant, InitGivesEmpty) {
    VARIANT value;
    V_VT(&value) = VT_I4;
    VariantInit(&value);
    EXPECT_EQ(V_VT(&value), VT_EMPTY);
}

TEST(Variant, ClearFreesTheStringAndLeavesEmpty) {
    UniqueVariant value = Text("owned");
    EXPECT_HR(S_OK, VariantClear(value.Get()));
    EXPECT_EQ(V_VT(value.Get()), VT_EMPTY);
}

TEST(Variant, ClearRejectsAnUnknownType) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = 15;  // a number that names no type
    EXPECT_HR(DISP_E_BADVARTYPE, VariantClear(&value));
}

TEST(Variant, CopyOfAStringIsDeep) {
    UniqueVariant source = Text("copied text");
    UniqueVariant copy;
    ASSERT_HR(S_OK, VariantCopy(copy.Get(), source.Get()));
    ASSERT_EQ(V_VT(copy.Get()), VT_BSTR);
    EXPECT_NE(V_BSTR(copy.Get()), V_BSTR(source.Get()));
    EXPECT_EQ(Utf8(V_BSTR(copy.Get())), "copied text");
}

TEST(Variant, CopyClearsWhatTheDestinationHeld) {
    UniqueVariant destination = Text("to be freed");
    UniqueVariant source = I4(5);
    ASSERT_HR(S_OK, VariantCopy(destination.Get(), source.Get()));
    EXPECT_EQ(Describe(*destination.Get()), "I4 5");
}

TEST(Variant, CopyAndClearOfAnInterfaceBalanceTheReferences) {
    CountingUnknown object;
    {
        UniqueVariant source = Make(VT_UNKNOWN, [&](VARIANT& v) {
            object.AddRef();
            V_UNKNOWN(&v) = &object;
        });
        EXPECT_EQ(object.References(), 2U);
        UniqueVariant copy;
        ASSERT_HR(S_OK, VariantCopy(copy.Get(), source.Get()));
        EXPECT_EQ(V_UNKNOWN(copy.Get()), &object);
        EXPECT_EQ(object.References(), 3U);
        EXPECT_HR(S_OK, VariantClear(copy.Get()));
        EXPECT_EQ(object.References(), 2U);
    }
    EXPECT_EQ(object.References(), 1U);
}

TEST(Variant, ByReferenceIsNeitherOwnedNorReleased) {
    CountingUnknown object;
    IUnknown* pointer = &object;
    UniqueVariant reference =
        Make(VT_BYREF | VT_UNKNOWN, [&](VARIANT& v) { V_UNION(&v, ppunkVal) = &pointer; });
    UniqueVariant copy;
    ASSERT_HR(S_OK, VariantCopy(copy.Get(), reference.Get()));
    EXPECT_EQ(V_VT(copy.Get()), VT_BYREF | VT_UNKNOWN);
    EXPECT_EQ(V_UNION(copy.Get(), ppunkVal), &pointer);
    EXPECT_HR(S_OK, VariantClear(copy.Get()));
    EXPECT_HR(S_OK, VariantClear(reference.Get()));
    EXPECT_EQ(object.References(), 1U);
}

TEST(Variant, CopyIndDereferences) {
    LONG number = 41;
    UniqueVariant by_number = Make(VT_BYREF | VT_I4, [&](VARIANT& v) { V_I4REF(&v) = &number; });
    UniqueVariant copy;
    ASSERT_HR(S_OK, VariantCopyInd(copy.Get(), by_number.Get()));
    EXPECT_EQ(Describe(*copy.Get()), "I4 41");

    UniqueBstr text = MakeBstr("referenced");
    BSTR held = text.Get();
    UniqueVariant by_text = Make(VT_BYREF | VT_BSTR, [&](VARIANT& v) { V_BSTRREF(&v) = &held; });
    ASSERT_HR(S_OK, VariantCopyInd(copy.Get(), by_text.Get()));
    ASSERT_EQ(V_VT(copy.Get()), VT_BSTR);
    EXPECT_NE(V_BSTR(copy.Get()), held);
    EXPECT_EQ(Utf8(V_BSTR(copy.Get())), "referenced");

    CountingUnknown object;
    IUnknown* pointer = &object;
    UniqueVariant by_object =
        Make(VT_BYREF | VT_UNKNOWN, [&](VARIANT& v) { V_UNION(&v, ppunkVal) = &pointer; });
    ASSERT_HR(S_OK, VariantCopyInd(copy.Get(), by_object.Get()));
    EXPECT_EQ(V_VT(copy.Get()), VT_UNKNOWN);
    EXPECT_EQ(object.References(), 2U);
    copy.Reset();
    EXPECT_EQ(object.References(), 1U);
}

TEST(Variant, ArraysAreCopiedDeeplyAndDestroyedOnClear) {
    CountingUnknown object;
    {
        UniqueVariant source = Make(VT_ARRAY | VT_UNKNOWN, [&](VARIANT& v) {
            V_ARRAY(&v) = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
            LONG index = 1;
            EXPECT_HR(S_OK, SafeArrayPutElement(V_ARRAY(&v), &index, &object));
        });
        ASSERT_NE(V_ARRAY(source.Get()), nullptr);
        EXPECT_EQ(object.References(), 2U);
        UniqueVariant copy;
        ASSERT_HR(S_OK, VariantCopy(copy.Get(), source.Get()));
        EXPECT_NE(V_ARRAY(copy.Get()), V_ARRAY(source.Get()));
        EXPECT_EQ(object.References(), 3U);
    }
    EXPECT_EQ(object.References(), 1U);
}

// ----- Conversions to text ------------------------------------------------------------------

struct ToTextCase {
    const char* name;
    UniqueVariant input;
    USHORT flags;
    HRESULT expected_hr;
    const char* expected_text;
};

TEST(VariantChangeType, ToText) {
    LONG referenced_number = 7;
    double referenced_real = 0.25;
    UniqueBstr referenced_text = MakeBstr("by reference");
    BSTR referenced_bstr = referenced_text.Get();
    UniqueVariant inner = I4(9);
    CountingUnknown object;
    const DATE afternoon = Date(2026, 12, 22, 15, 7, 32);

    std::vector<ToTextCase> cases;
    auto add = [&](const char* name, UniqueVariant input, USHORT flags, HRESULT hr,
                   const char* text) {
        cases.push_back({name, std::move(input), flags, hr, text});
    };
    add("empty", UniqueVariant(), 0, S_OK, "");
    add("I1", Make(VT_I1, [](VARIANT& v) { V_I1(&v) = -5; }), 0, S_OK, "-5");
    add("UI1", Make(VT_UI1, [](VARIANT& v) { V_UI1(&v) = 200; }), 0, S_OK, "200");
    add("I2", Make(VT_I2, [](VARIANT& v) { V_I2(&v) = -32768; }), 0, S_OK, "-32768");
    add("UI2", Make(VT_UI2, [](VARIANT& v) { V_UI2(&v) = 65535; }), 0, S_OK, "65535");
    add("I4", I4(-2147483647 - 1), 0, S_OK, "-2147483648");
    add("UI4", Make(VT_UI4, [](VARIANT& v) { V_UI4(&v) = 4294967295U; }), 0, S_OK, "4294967295");
    add("I8", Make(VT_I8, [](VARIANT& v) { V_I8(&v) = -9223372036854775807LL - 1; }), 0, S_OK,
        "-9223372036854775808");
    add("UI8", Make(VT_UI8, [](VARIANT& v) { V_UI8(&v) = 18446744073709551615ULL; }), 0, S_OK,
        "18446744073709551615");
    add("INT", Make(VT_INT, [](VARIANT& v) { V_INT(&v) = -7; }), 0, S_OK, "-7");
    add("UINT", Make(VT_UINT, [](VARIANT& v) { V_UINT(&v) = 7; }), 0, S_OK, "7");
    add("R4 1.5", Make(VT_R4, [](VARIANT& v) { V_R4(&v) = 1.5F; }), 0, S_OK, "1.5");
    add("R4 0.1", Make(VT_R4, [](VARIANT& v) { V_R4(&v) = 0.1F; }), 0, S_OK, "0.1");
    add("R4 -2.25", Make(VT_R4, [](VARIANT& v) { V_R4(&v) = -2.25F; }), 0, S_OK, "-2.25");
    add("R8 0.1", R8(0.1), 0, S_OK, "0.1");
    add("R8 1e20", R8(1e20), 0, S_OK, "1E+20");
    add("R8 1e-5", R8(1e-5), 0, S_OK, "1E-05");
    add("R8 -2.5", R8(-2.5), 0, S_OK, "-2.5");
    add("R8 third", R8(1.0 / 3.0), 0, S_OK, "0.333333333333333");
    add("R8 long", R8(123456789012345678.0), 0, S_OK, "1.23456789012346E+17");
    add("R8 integral", R8(12345678901.0), 0, S_OK, "12345678901");
    add("CY 1.5", Cy(15000), 0, S_OK, "1.5");
    add("CY 1", Cy(10000), 0, S_OK, "1");
    add("CY -1.2345", Cy(-12345), 0, S_OK, "-1.2345");
    add("CY 0", Cy(0), 0, S_OK, "0");
    add("DECIMAL", Decimal(12345, 2, false), 0, S_OK, "123.45");
    add("DECIMAL negative", Decimal(12345, 2, true), 0, S_OK, "-123.45");
    add("DECIMAL integral", Decimal(7, 0, false), 0, S_OK, "7");
    add("BOOL true", Bool(VARIANT_TRUE), 0, S_OK, "-1");
    add("BOOL false", Bool(VARIANT_FALSE), 0, S_OK, "0");
    add("BOOL true, words", Bool(VARIANT_TRUE), VARIANT_ALPHABOOL, S_OK, "True");
    add("BOOL false, words", Bool(VARIANT_FALSE), VARIANT_ALPHABOOL, S_OK, "False");
    add("BSTR", Text("as it is"), 0, S_OK, "as it is");
    add("DATE", Make(VT_DATE, [=](VARIANT& v) { V_DATE(&v) = afternoon; }), 0, S_OK,
        "12/22/2026 3:07:32 PM");
    add("I4 by reference",
        Make(VT_BYREF | VT_I4, [&](VARIANT& v) { V_I4REF(&v) = &referenced_number; }), 0, S_OK,
        "7");
    add("R8 by reference",
        Make(VT_BYREF | VT_R8, [&](VARIANT& v) { V_UNION(&v, pdblVal) = &referenced_real; }), 0,
        S_OK, "0.25");
    add("BSTR by reference",
        Make(VT_BYREF | VT_BSTR, [&](VARIANT& v) { V_BSTRREF(&v) = &referenced_bstr; }), 0, S_OK,
        "by reference");
    add("VARIANT by reference",
        Make(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { V_VARIANTREF(&v) = inner.Get(); }), 0, S_OK,
        "9");
    add("NULL", Make(VT_NULL, [](VARIANT&) {}), 0, DISP_E_TYPEMISMATCH, nullptr);
    add("ERROR", Make(VT_ERROR, [](VARIANT& v) { V_ERROR(&v) = E_FAIL; }), 0, DISP_E_TYPEMISMATCH,
        nullptr);
    add("UNKNOWN",
        Make(VT_UNKNOWN,
             [&](VARIANT& v) {
                 object.AddRef();
                 V_UNKNOWN(&v) = &object;
             }),
        0, DISP_E_TYPEMISMATCH, nullptr);
    add("ARRAY",
        Make(VT_ARRAY | VT_I4,
             [](VARIANT& v) { V_ARRAY(&v) = SafeArrayCreateVector(VT_I4, 0, 1); }),
        0, DISP_E_TYPEMISMATCH, nullptr);

    for (ToTextCase& test : cases) {
        SCOPED_TRACE(test.name);
        UniqueVariant result = I4(123);
        EXPECT_HR(test.expected_hr, VariantChangeTypeEx(result.Get(), test.input.Get(), kEnglishUs,
                                                        test.flags, VT_BSTR));
        if (test.expected_text != nullptr) {
            EXPECT_EQ(Describe(*result.Get()), std::string("BSTR ") + test.expected_text);
        } else {
            EXPECT_EQ(Describe(*result.Get()), "I4 123") << "a failed conversion changed the "
                                                            "destination";
        }
    }
    cases.clear();
    EXPECT_EQ(object.References(), 1U);
}

// ----- Conversions between other types ------------------------------------------------------

struct ChangeCase {
    const char* name;
    UniqueVariant input;
    VARTYPE target;
    HRESULT expected_hr;
    const char* expected;
};

TEST(VariantChangeType, BetweenNumbersTextAndBool) {
    UniqueBstr referenced_text = MakeBstr("12");
    BSTR referenced_bstr = referenced_text.Get();

    std::vector<ChangeCase> cases;
    auto add = [&](const char* name, UniqueVariant input, VARTYPE target, HRESULT hr,
                   const char* expected) {
        cases.push_back({name, std::move(input), target, hr, expected});
    };
    add("text to I4", Text("42"), VT_I4, S_OK, "I4 42");
    add("text with blanks to I4", Text("  -17 "), VT_I4, S_OK, "I4 -17");
    add("text rounds half to even, down", Text("2.5"), VT_I4, S_OK, "I4 2");
    add("text rounds half to even, up", Text("3.5"), VT_I4, S_OK, "I4 4");
    add("lowest I4", Text("-2147483648"), VT_I4, S_OK, "I4 -2147483648");
    add("above I4", Text("2147483648"), VT_I4, DISP_E_OVERFLOW, nullptr);
    add("highest I8", Text("9223372036854775807"), VT_I8, S_OK, "I8 9223372036854775807");
    add("letters to I4", Text("abc"), VT_I4, DISP_E_TYPEMISMATCH, nullptr);
    add("empty text to I4", Text(""), VT_I4, DISP_E_TYPEMISMATCH, nullptr);
    add("trailing letters to I4", Text("12abc"), VT_I4, DISP_E_TYPEMISMATCH, nullptr);
    add("text above UI1", Text("300"), VT_UI1, DISP_E_OVERFLOW, nullptr);
    add("negative text to UI4", Text("-1"), VT_UI4, DISP_E_OVERFLOW, nullptr);
    add("exponent text to R8", Text("1e3"), VT_R8, S_OK, "R8 1000");
    add("fraction text to R8", Text("0.1"), VT_R8, S_OK, "R8 0.1");
    add("negative exponent text to R8", Text("-1.5E-3"), VT_R8, S_OK, "R8 -0.0015");
    add("True to BOOL", Text("True"), VT_BOOL, S_OK, "BOOL -1");
    add("false to BOOL", Text("false"), VT_BOOL, S_OK, "BOOL 0");
    add("0 to BOOL", Text("0"), VT_BOOL, S_OK, "BOOL 0");
    add("5 to BOOL", Text("5"), VT_BOOL, S_OK, "BOOL -1");
    add("word to BOOL", Text("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, nullptr);
    add("R8 half to even, down", R8(2.5), VT_I4, S_OK, "I4 2");
    add("R8 negative half to even", R8(-2.5), VT_I4, S_OK, "I4 -2");
    add("R8 half to even, up", R8(3.5), VT_I4, S_OK, "I4 4");
    add("R8 above I2", R8(40000.0), VT_I2, DISP_E_OVERFLOW, nullptr);
    add("R8 above I8", R8(1e20), VT_I8, DISP_E_OVERFLOW, nullptr);
    add("R8 above R4", R8(1e39), VT_R4, DISP_E_OVERFLOW, nullptr);
    add("I4 above UI1", I4(300), VT_UI1, DISP_E_OVERFLOW, nullptr);
    add("negative I4 to UI1", I4(-1), VT_UI1, DISP_E_OVERFLOW, nullptr);
    add("I4 to UI1", I4(255), VT_UI1, S_OK, "UI1 255");
    add("I8 above I4", Make(VT_I8, [](VARIANT& v) { V_I8(&v) = 2147483648LL; }), VT_I4,
        DISP_E_OVERFLOW, nullptr);
    add("I4 to R8", I4(-3), VT_R8, S_OK, "R8 -3");
    add("I4 to BOOL", I4(5), VT_BOOL, S_OK, "BOOL -1");
    add("0 to BOOL", I4(0), VT_BOOL, S_OK, "BOOL 0");
    add("BOOL to I4", Bool(VARIANT_TRUE), VT_I4, S_OK, "I4 -1");
    add("BOOL to R8", Bool(VARIANT_TRUE), VT_R8, S_OK, "R8 -1");
    add("CY half to even, down", Cy(25000), VT_I4, S_OK, "I4 2");
    add("CY half to even, up", Cy(35000), VT_I4, S_OK, "I4 4");
    add("CY to R8", Cy(15000), VT_R8, S_OK, "R8 1.5");
    add("I4 to CY", I4(3), VT_CY, S_OK, "CY 30000");
    add("R8 to CY", R8(1.5), VT_CY, S_OK, "CY 15000");
    add("R8 to CY rounds", R8(1.23456), VT_CY, S_OK, "CY 12346");
    add("DECIMAL to R8", Decimal(12345, 2, false), VT_R8, S_OK, "R8 123.45");
    add("DECIMAL to I4", Decimal(12345, 2, true), VT_I4, S_OK, "I4 -123");
    add("I4 to DECIMAL", I4(42), VT_DECIMAL, S_OK, "DEC 42 hi 0 scale 0");
    add("empty to I4", UniqueVariant(), VT_I4, S_OK, "I4 0");
    add("empty to R8", UniqueVariant(), VT_R8, S_OK, "R8 0");
    add("empty to BOOL", UniqueVariant(), VT_BOOL, S_OK, "BOOL 0");
    add("NULL to I4", Make(VT_NULL, [](VARIANT&) {}), VT_I4, DISP_E_TYPEMISMATCH, nullptr);
    add("same type", I4(5), VT_I4, S_OK, "I4 5");
    add("NULL to NULL", Make(VT_NULL, [](VARIANT&) {}), VT_NULL, S_OK, "vt 1");
    add("text by reference to I4",
        Make(VT_BYREF | VT_BSTR, [&](VARIANT& v) { V_BSTRREF(&v) = &referenced_bstr; }), VT_I4,
        S_OK, "I4 12");

    for (ChangeCase& test : cases) {
        SCOPED_TRACE(test.name);
        UniqueVariant result = Text("untouched");
        EXPECT_HR(test.expected_hr,
                  VariantChangeTypeEx(result.Get(), test.input.Get(), kEnglishUs, 0, test.target));
        EXPECT_EQ(Describe(*result.Get()),
                  test.expected != nullptr ? test.expected : "BSTR untouched");
    }
}

TEST(VariantChangeType, InPlace) {
    UniqueVariant number = I4(42);
    ASSERT_HR(S_OK, VariantChangeType(number.Get(), number.Get(), 0, VT_BSTR));
    EXPECT_EQ(Describe(*number.Get()), "BSTR 42");

    UniqueVariant text = Text("77");
    ASSERT_HR(S_OK, VariantChangeType(text.Get(), text.Get(), 0, VT_I4));
    EXPECT_EQ(Describe(*text.Get()), "I4 77");

    UniqueVariant letters = Text("abc");
    EXPECT_HR(DISP_E_TYPEMISMATCH, VariantChangeType(letters.Get(), letters.Get(), 0, VT_I4));
    EXPECT_EQ(Describe(*letters.Get()), "BSTR abc");
}

TEST(VariantChangeType, ToTheSameTypeCopies) {
    UniqueVariant source = Text("same");
    UniqueVariant result;
    ASSERT_HR(S_OK, VariantChangeType(result.Get(), source.Get(), 0, VT_BSTR));
    ASSERT_EQ(V_VT(result.Get()), VT_BSTR);
    EXPECT_NE(V_BSTR(result.Get()), V_BSTR(source.Get()));
    EXPECT_EQ(Utf8(V_BSTR(result.Get())), "same");
}

// ----- Dates --------------------------------------------------------------------------------

struct DateCase {
    WORD year, month, day, hour, minute, second;
    DATE expected;
};

TEST(VariantTime, FromSystemTime) {
    const DateCase cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},       {1899, 12, 31, 0, 0, 0, 1.0},
        {1900, 1, 1, 0, 0, 0, 2.0},         {1899, 12, 30, 12, 0, 0, 0.5},
        {1899, 12, 29, 6, 0, 0, -1.25},     {2000, 1, 1, 0, 0, 0, 36526.0},
        {2000, 1, 1, 18, 0, 0, 36526.75},   {100, 1, 1, 0, 0, 0, -657434.0},
        {9999, 12, 31, 0, 0, 0, 2958465.0},
    };
    for (const DateCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.year) + "-" + std::to_string(test.month) + "-" +
                     std::to_string(test.day) + " " + std::to_string(test.hour) + "h");
        SYSTEMTIME time{};
        time.wYear = test.year;
        time.wMonth = test.month;
        time.wDay = test.day;
        time.wHour = test.hour;
        time.wMinute = test.minute;
        time.wSecond = test.second;
        DATE date = 12345.0;
        ASSERT_TRUE(SystemTimeToVariantTime(&time, &date));
        EXPECT_DOUBLE_EQ(date, test.expected);

        SYSTEMTIME back{};
        ASSERT_TRUE(VariantTimeToSystemTime(test.expected, &back));
        EXPECT_EQ(back.wYear, test.year);
        EXPECT_EQ(back.wMonth, test.month);
        EXPECT_EQ(back.wDay, test.day);
        EXPECT_EQ(back.wHour, test.hour);
        EXPECT_EQ(back.wMinute, test.minute);
        EXPECT_EQ(back.wSecond, test.second);
    }
}

TEST(VariantTime, ToSystemTimeGivesTheWeekdayAndRoundsToTheSecond) {
    SYSTEMTIME time{};
    ASSERT_TRUE(VariantTimeToSystemTime(36526.0, &time));
    EXPECT_EQ(time.wDayOfWeek, 6);  // 1 January 2000 was a Saturday.

    ASSERT_TRUE(VariantTimeToSystemTime(0.5 + 0.4 / 86400.0, &time));
    EXPECT_EQ(time.wHour, 12);
    EXPECT_EQ(time.wMinute, 0);
    EXPECT_EQ(time.wSecond, 0);
    ASSERT_TRUE(VariantTimeToSystemTime(0.5 + 0.6 / 86400.0, &time));
    EXPECT_EQ(time.wSecond, 1);
}

TEST(VariantTime, OutOfRange) {
    SYSTEMTIME time{};
    EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &time));
    EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &time));

    time.wYear = 10000;
    time.wMonth = 1;
    time.wDay = 1;
    DATE date = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(&time, &date));
    time.wYear = 2000;
    time.wMonth = 13;
    EXPECT_FALSE(SystemTimeToVariantTime(&time, &date));
}

struct DateTextCase {
    const char* name;
    DATE date;
    ULONG flags;
    HRESULT expected_hr;
    const char* expected_text;
};

TEST(VarBstrFromDate, EnglishUsForm) {
    const DATE afternoon = Date(2026, 12, 22, 15, 7, 32);
    const DateTextCase cases[] = {
        {"date and time", afternoon, 0, S_OK, "12/22/2026 3:07:32 PM"},
        {"date only", Date(2026, 12, 22), 0, S_OK, "12/22/2026"},
        {"time only", Date(1899, 12, 30, 15, 7, 32), 0, S_OK, "3:07:32 PM"},
        {"morning", Date(2026, 1, 2, 9, 5, 0), 0, S_OK, "1/2/2026 9:05:00 AM"},
        {"just after midnight", Date(2026, 1, 2, 0, 0, 1), 0, S_OK, "1/2/2026 12:00:01 AM"},
        {"noon", Date(2026, 1, 2, 12, 0, 0), 0, S_OK, "1/2/2026 12:00:00 PM"},
        {"zero", 0.0, 0, S_OK, "12:00:00 AM"},
        {"before day zero", -1.25, 0, S_OK, "12/29/1899 6:00:00 AM"},
        {"date value only", afternoon, VAR_DATEVALUEONLY, S_OK, "12/22/2026"},
        {"time value only", afternoon, VAR_TIMEVALUEONLY, S_OK, "3:07:32 PM"},
        {"after year 9999", 3000000.0, 0, E_INVALIDARG, nullptr},
        {"before year 100", -700000.0, 0, E_INVALIDARG, nullptr},
    };
    for (const DateTextCase& test : cases) {
        SCOPED_TRACE(test.name);
        BSTR text = nullptr;
        EXPECT_HR(test.expected_hr, VarBstrFromDate(test.date, kEnglishUs, test.flags, &text));
        UniqueBstr owned = UniqueBstr::Adopt(text);
        if (test.expected_text != nullptr) {
            EXPECT_EQ(Utf8(text), test.expected_text);
        }
    }
}

}  // namespace
