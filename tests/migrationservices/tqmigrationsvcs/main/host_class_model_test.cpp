// Tests of the host's class model: the host's arrays of superclasses as names, and its answers
// about attributes as the engine sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "main/host_class_model.h"
#include "store_builder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::FakeHost;
using tq::test::Name;
using tq::test::SuperClassesRead;
using tq::test::TakeCurrentError;
using tq::test::Text;
using tq::test::U8;

// The host's superclasses read through the model, as the queries read them.
SuperClassesRead ReadIn(ITQMigrationCB* host, const OLECHAR* class_name) {
    CHostClassModel model(host);
    return tq::test::ReadSuperClassesInFrame(&model, class_name);
}

// Takes over whatever the elements hold: the vector's copies are shallow and are cleared here, so
// a caller must not clear its own VARIANTs afterwards. The array returned belongs to whoever
// receives it.
SAFEARRAY* VariantArray(std::vector<VARIANT> elements) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 1, static_cast<ULONG>(elements.size()));
    for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i) {
        // The vector counts from 0 and the array from its lower bound of 1, so three elements land
        // at indexes 1, 2 and 3.
        LONG index = i + 1;
        SafeArrayPutElement(array, &index, &elements[static_cast<std::size_t>(i)]);
        // SafeArrayPutElement stored a copy, so the source can be released without touching the
        // array.
        VariantClear(&elements[static_cast<std::size_t>(i)]);
    }
    return array;
}

TEST(HostClassModelSuperClassesTest, StringAndVariantArraysInOrder) {
    // A host may hand over names as BSTRs or as VARIANTs, and both must read alike. The host is
    // new for each form, so its call list holds that form's call alone.
    for (FakeHost::ArrayForm form : {FakeHost::ArrayForm::Variant, FakeHost::ArrayForm::Bstr}) {
        FakeHost host;
        host.SetArrayForm(form);
        host.SetSuperClasses("Pump", {"Equipment", "Asset"});
        const SuperClassesRead read = ReadIn(&host, OLESTR("Pump"));
        EXPECT_HR(S_OK, read.Result);
        EXPECT_EQ(read.Names, (std::vector<std::string>{"Equipment", "Asset"}));
        // One call to the host yields the whole list, however many names it has.
        EXPECT_EQ(host.Calls(), (std::vector<std::string>{"SuperClasses(Pump)"}));
    }
}

// An integer becomes its decimal text, VT_NULL becomes an absent name and VT_EMPTY a present but
// empty one. None is dropped, so three elements give three names in their places.
TEST(HostClassModelSuperClassesTest, VariantElementsAreConvertedOrAbsent) {
    FakeHost host;
    host.SetSuperClassArray("Pump", [] {
        VARIANT number;
        VariantInit(&number);
        V_VT(&number) = VT_I4;
        V_I4(&number) = 42;
        VARIANT null;
        VariantInit(&null);
        V_VT(&null) = VT_NULL;
        VARIANT empty;
        VariantInit(&empty);
        return VariantArray({number, null, empty});
    });
    EXPECT_EQ(ReadIn(&host, OLESTR("Pump")).Names,
              (std::vector<std::string>{"42", "<absent>", ""}));
}

TEST(HostClassModelSuperClassesTest, FromTheLowerBoundToTheUpperBound) {
    FakeHost host;
    host.SetSuperClassArray("Pump", [] {
        // Two elements from lower bound 5 occupy indexes 5 and 6. A reader that assumed a base of
        // 0 or 1 would ask for indexes outside the array.
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 5, 2);
        LONG index = 5;
        UniqueBstr first = tq::test::MakeBstr("First");
        // For a VT_BSTR array the BSTR itself is passed, not its address, and the array copies the
        // string, so the UniqueBstr still frees its own.
        SafeArrayPutElement(array, &index, first.Get());
        index = 6;
        UniqueBstr second = tq::test::MakeBstr("Second");
        SafeArrayPutElement(array, &index, second.Get());
        return array;
    });
    EXPECT_EQ(ReadIn(&host, OLESTR("Pump")).Names, (std::vector<std::string>{"First", "Second"}));
}

// An array that can't be a list of names counts as no superclasses, not as an error: the read
// succeeds with nothing in it.
TEST(HostClassModelSuperClassesTest, OtherArraysGiveAnEmptyList) {
    FakeHost host;
    host.SetSuperClassArray("Null", [] { return static_cast<SAFEARRAY*>(nullptr); });
    host.SetSuperClassArray("TwoDimensions", [] {
        // Each bound is an element count and then a lower bound, so this is two by two, counted
        // from 1. The elements are strings, which leaves the number of dimensions as the reason
        // for the empty list.
        SAFEARRAYBOUND bounds[2] = {{2, 1}, {2, 1}};
        return SafeArrayCreate(VT_BSTR, 2, bounds);
    });
    // Integers held directly in the array are not converted, unlike the VT_I4 inside a VARIANT
    // above, which reads as "42".
    host.SetSuperClassArray("Numbers", [] { return SafeArrayCreateVector(VT_I4, 1, 2); });
    for (const OLECHAR* class_name : {OLESTR("Null"), OLESTR("TwoDimensions"), OLESTR("Numbers")}) {
        const SuperClassesRead read = ReadIn(&host, class_name);
        EXPECT_HR(S_OK, read.Result) << U8(class_name);
        EXPECT_TRUE(read.Names.empty()) << U8(class_name);
    }
}

TEST(HostClassModelSuperClassesTest, AFailingHostFailsTheOperationWithItsError) {
    FakeHost host;
    host.SetSuperClasses("Pump", {"Equipment"});
    // The host also hands out an array, which must not be lost.
    host.FailCall(FakeHost::Method::SuperClasses, 1, E_ACCESSDENIED, "Model locked", true);
    const SuperClassesRead read = ReadIn(&host, OLESTR("Pump"));
    EXPECT_HR(E_ACCESSDENIED, read.Result);
    // The result decides: names in an array that came with a failure are not used.
    EXPECT_TRUE(read.Names.empty());
    const tq::test::ErrorSnapshot error = TakeCurrentError();
    // The source names the service's operation, while the host's own source survives as the Src of
    // the second element in the description.
    EXPECT_EQ(error.Source, "TQMigrationSvcs::MapRoute");
    EXPECT_EQ(error.Description,
              "<TQError Desc=\"Model locked\" HR=\"E_ACCESSDENIED\" />\r\n"
              "<TQError Desc=\"Model locked\" Src=\"Host\" HR=\"E_ACCESSDENIED\" />");
}

// What the engine hands the model reaches the host as the host's own strings and flag, and
// what the host writes comes back as it was written, on success and on failure alike.
TEST(HostClassModelValidateAttributeTest, PassesNamesAndFlagAndReturnsTheHostsOutputs) {
    // ExpectedCall is the call as the host recorded it: class, attribute, index, then the flag as
    // it came in. The last three fields are what the model must give back.
    struct Case {
        const char* Label;
        CNameString ClassName;
        CNameString Index;
        AttributeFlag FlagIn;
        bool Fails;
        std::string ExpectedCall;
        HRESULT ExpectedResult;
        AttributeFlag ExpectedFlag;
        std::string ExpectedValueClass;
    };
    // An absent name and an empty one stay distinct on the way to the host: CNameString() is
    // recorded as <null>, an empty index as nothing between the commas. The 7 is neither flag
    // value, so finding it again afterwards shows that it was carried through unchanged.
    const Case cases[] = {
        {"accepted", Name(OLESTR("Pump")), Name(OLESTR("3")), kAttributeRefused, false,
         "ValidateAttribute(Pump,Drives,3,0)", S_OK, kAttributeAccepted, "Motor"},
        {"flag passed in", Name(OLESTR("Pump")), Name(OLESTR("")), kAttributeAccepted, false,
         "ValidateAttribute(Pump,Drives,,-1)", S_OK, kAttributeAccepted, "Motor"},
        {"absent class", CNameString(), Name(OLESTR("")), kAttributeRefused, false,
         "ValidateAttribute(<null>,Drives,,0)", S_OK, kAttributeRefused, "<absent>"},
        // A failing host that writes nothing leaves the flag as the caller held it.
        {"failure", Name(OLESTR("Pump")), Name(OLESTR("")), 7, true,
         "ValidateAttribute(Pump,Drives,,7)", E_FAIL, 7, "<absent>"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Label);
        FakeHost host;
        // Set even for the failing case, so that its absent value class comes from the failure and
        // not from an attribute the host doesn't know.
        host.SetAttribute("Pump", "Drives", "Motor");
        if (test.Fails) {
            host.FailCall(FakeHost::Method::ValidateAttribute, 1, E_FAIL, "Model busy");
        }
        CHostClassModel model(&host);
        const AttributeAnswer answer = model.ValidateAttribute(
            test.ClassName, Name(OLESTR("Drives")), test.Index, test.FlagIn);
        EXPECT_HR(test.ExpectedResult, answer.Result);
        EXPECT_EQ(answer.Flag, test.ExpectedFlag);
        EXPECT_EQ(Text(answer.ValueClass), test.ExpectedValueClass);
        EXPECT_EQ(host.Calls(), (std::vector<std::string>{test.ExpectedCall}));
        if (test.Fails) {
            // The host's error stays current for the engine's check to take as its cause.
            EXPECT_EQ(TakeCurrentError().Description, "Model busy");
        }
    }
}

// The counterpart of the "failure" case above: this host fails but has already written its
// outputs, and the model must not discard or reset them.
TEST(HostClassModelValidateAttributeTest, AFailingHostsWrittenOutputsAreReturned) {
    FakeHost host;
    host.SetAttribute("Pump", "Drives", "Motor");
    host.FailCall(FakeHost::Method::ValidateAttribute, 1, E_ACCESSDENIED, "Locked", true);
    CHostClassModel model(&host);
    const AttributeAnswer answer = model.ValidateAttribute(
        Name(OLESTR("Pump")), Name(OLESTR("Drives")), Name(OLESTR("")), kAttributeRefused);
    EXPECT_HR(E_ACCESSDENIED, answer.Result);
    // The flag went in as refused, so accepted can only be what the host wrote.
    EXPECT_EQ(answer.Flag, kAttributeAccepted);
    EXPECT_EQ(Text(answer.ValueClass), "Motor");
}

}  // namespace

}  // namespace tq
