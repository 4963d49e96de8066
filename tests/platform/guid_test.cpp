// GUIDs: the published interface identifiers and the registry text form.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

std::string TextOf(REFGUID guid) {
    OLECHAR text[39];
    int written = StringFromGUID2(guid, text, 39);
    EXPECT_EQ(written, 39);
    return tq::Utf16ToUtf8(OleStringView(text));
}

struct PublishedCase {
    const char* name;
    const IID* iid;
    const char* text;
};

TEST(Guid, PublishedIdentifiersRoundTrip) {
    const PublishedCase cases[] = {
        {"GUID_NULL", &GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
        {"IUnknown", &IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
        {"IClassFactory", &IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
        {"IDispatch", &IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
        {"ISequentialStream", &IID_ISequentialStream, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"},
        {"ISupportErrorInfo", &IID_ISupportErrorInfo, "{DF0B3D60-548F-101B-8E65-08002B2BD119}"},
        {"IErrorInfo", &IID_IErrorInfo, "{1CF2B120-547D-101B-8E65-08002B2BD119}"},
        {"ICreateErrorInfo", &IID_ICreateErrorInfo, "{22F03340-547D-101B-8E65-08002B2BD119}"},
        {"IErrorRecords", &IID_IErrorRecords, "{0C733A67-2A1C-11CE-ADE5-00AA0044773D}"},
    };
    for (const PublishedCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(TextOf(*test.iid), test.text);
        OleString text = tq::Utf8ToUtf16(test.text);
        CLSID parsed{};
        ASSERT_HR(S_OK, CLSIDFromString(text.c_str(), &parsed));
        EXPECT_TRUE(IsEqualGUID(parsed, *test.iid));
        IID parsed_iid{};
        ASSERT_HR(S_OK, IIDFromString(text.c_str(), &parsed_iid));
        EXPECT_TRUE(IsEqualIID(parsed_iid, *test.iid));
    }
}

TEST(Guid, AllBytesKeepTheirPlace) {
    const GUID guid = {
        0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
    EXPECT_EQ(TextOf(guid), "{01234567-89AB-CDEF-FEDC-BA9876543210}");
    CLSID parsed{};
    ASSERT_HR(S_OK, CLSIDFromString(OLESTR("{01234567-89ab-cdef-fedc-ba9876543210}"), &parsed));
    EXPECT_TRUE(IsEqualGUID(parsed, guid)) << "lower-case digits are read too";
}

TEST(Guid, StringFromGuid2NeedsRoomForTheTerminator) {
    OLECHAR text[39] = {};
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, text, 38), 0);
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, text, 39), 39);
    EXPECT_EQ(text[38], 0);
}

TEST(Guid, MalformedText) {
    struct Case {
        const char* text;
        HRESULT iid_result;  // a text of the wrong length is a bad argument
    };
    const Case cases[] = {
        {"{00020400-0000-0000-C000-00000000004G}", CO_E_IIDSTRING},  // not a hexadecimal digit
        {"{00020400-0000-0000-C000-000000000046", E_INVALIDARG},     // no closing brace
        {"{00020400-0000-0000-C000-0000000000461}", E_INVALIDARG},   // one digit too many
        {"{00020400-0000-0000-C000-000000000046}x", E_INVALIDARG},   // text after the brace
        {"{00020400+0000-0000-C000-000000000046}", CO_E_IIDSTRING},  // a wrong separator
        {"{0002040-00000-0000-C000-000000000046}", CO_E_IIDSTRING},  // a separator out of place
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        OleString wide = tq::Utf8ToUtf16(test.text);
        CLSID clsid{};
        EXPECT_HR(CO_E_CLASSSTRING, CLSIDFromString(wide.c_str(), &clsid));
        IID iid{};
        EXPECT_HR(test.iid_result, IIDFromString(wide.c_str(), &iid));
    }
}

}  // namespace
