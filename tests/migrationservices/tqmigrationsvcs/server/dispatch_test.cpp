// Tests of the service called late-bound: every method by name through IDispatch, as script
// hosts call it, with failures read back from EXCEPINFO.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>
#include <tqplatform/paths.h>
#include <tqplatform/safearray.h>
#include <tqplatform/variant.h>

#include "component_support.h"
#include "fake_host.h"
#include "scratch_folder.h"
#include "test_support.h"

namespace tq {

namespace fs = std::filesystem;

namespace {

// Detach hands the string over to the variant, so it has one owner. The type tag and the payload
// are set by hand and must agree, since receivers read the union by its tag.
UniqueVariant Text(const char* utf8) {
    UniqueVariant value;
    V_VT(value.Get()) = VT_BSTR;
    V_BSTR(value.Get()) = tq::test::MakeBstr(utf8).Detach();
    return value;
}

// The variant stores a raw pointer but counts as an owner, so the reference it will later release
// is added here. A null object still gives VT_UNKNOWN, holding null, rather than an empty variant;
// InitialiseTakesTheHostsObjectOrNothing uses that to pass "no host".
UniqueVariant Object(IUnknown* object) {
    UniqueVariant value;
    V_VT(value.Get()) = VT_UNKNOWN;
    V_UNKNOWN(value.Get()) = object;
    if (object != nullptr) {
        object->AddRef();
    }
    return value;
}

// Everything one Invoke call hands back. The starting values are ones that no test expects: a Code
// of E_FAIL cannot pass for success, and an ArgumentError of 99 cannot pass for argument 0 if the
// callee never writes it.
struct CallResult {
    HRESULT Code = E_FAIL;
    UniqueVariant Value;
    EXCEPINFO Exception{};
    UINT ArgumentError = 99;

    CallResult() = default;
    CallResult(const CallResult&) = delete;
    CallResult& operator=(const CallResult&) = delete;
    CallResult(CallResult&&) = default;
    // EXCEPINFO is a plain structure that frees nothing itself, and its strings belong to the
    // caller of Invoke. SysFreeString accepts null, so a call that raised no exception needs no
    // check.
    ~CallResult() {
        SysFreeString(Exception.bstrSource);
        SysFreeString(Exception.bstrDescription);
        SysFreeString(Exception.bstrHelpFile);
    }
    // The placeholder keeps a result of another type apart from an empty string. Tests that expect
    // "" therefore also prove that a BSTR came back.
    std::string Result() const {
        return V_VT(Value.Get()) == VT_BSTR ? tq::test::Utf8(V_BSTR(Value.Get())) : "<not text>";
    }
};

// Each test gets its own service, created through the class factory and held only as IDispatch,
// plus a scratch folder with one small mapping set and a fake host. SetUp neither loads the files
// nor hands over the host. Tests that need both call LoadAndInitialise, and others depend on the
// host being absent.
class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests may use service_
        // without checking it.
        ASSERT_TRUE(component_.Loaded());
        ComPtr<IClassFactory> factory;
        ASSERT_HR(S_OK, component_.GetClassObject(CLSID_TQMigrationSvcs, IID_IClassFactory,
                                                  factory.PutVoid()));
        ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, service_.PutVoid()));

        // The list names "rev1" without an extension, while the file on disk is rev1.txt.
        Write("load.txt", "FileName \"rev1\" }");
        // The LoadSummary test counts these records: one class, two routes (Size and Colour), one
        // enumeration, two options (Red and mm) and one script. A change here has to be carried
        // into its expected text.
        Write("rev1.txt",
              "Version \"1\"\n"
              "Class \"Pump\" MapsTo \"CentrifugalPump\" {\n"
              "  Route \"Size\" MapsTo \"Length\"\n"
              "  Route \"Colour\" MapsTo \"Shade\" { Option \"Red\" MapsTo \"Crimson\" }\n"
              "}\n"
              "Script \"ConvertCurves\" AppliesTo { \"Pump\" }\n"
              "{ Enum \"Units\" MapsTo \"MeasurementUnits\" { Option \"mm\" MapsTo \"Millimetre\" "
              "} }\n");
        // The attributes are set under the mapped names, CentrifugalPump with Length and Shade,
        // not under the old names Pump, Size and Colour that the queries pass in.
        host_.SetAttribute("CentrifugalPump", "Length", "");
        host_.SetAttribute("CentrifugalPump", "Shade", "");
    }
    // Members are destroyed in reverse order of declaration, so host_ would go before service_.
    // Releasing the service here lets it drop its reference to the host while the host still
    // exists.
    void TearDown() override { service_.Reset(); }

    void Write(const std::string& name, const std::string& content) {
        scratch_.Write(name, content);
    }
    std::string LoadFilePath() const {
        return tq::Utf16ToUtf8(tq::PathToOle(folder_ / "load.txt"));
    }

    // GetIDsOfNames takes pointers to writable text, hence the local copy. A failed lookup is
    // recorded without stopping the test, and the id then stays DISPID_UNKNOWN unless the callee
    // wrote something else.
    DISPID IdOf(const char* name) {
        OleString text = tq::Utf8ToUtf16(name);
        LPOLESTR names[] = {text.data()};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_HR(S_OK, service_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
        return id;
    }

    // Arguments in the caller's order; DISPPARAMS carries them last first.
    CallResult Call(DISPID id, WORD flags, std::vector<UniqueVariant> arguments) {
        // These are bitwise copies that own nothing: the strings and objects still belong to
        // arguments, which outlives the Invoke call. The order is turned round, so {"Pump",
        // "Size"} becomes "Size" at index 0 and "Pump" at index 1. ArgumentError counts in this
        // reversed order.
        std::vector<VARIANT> reversed;
        for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
            reversed.push_back(*argument->Get());
        }
        // The fields are the arguments, the ids of named arguments and the two counts. Arguments
        // here are purely positional.
        DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        CallResult result;
        // 0x0407: the caller's locale differs from the library's, which must not matter.
        result.Code = service_->Invoke(id, IID_NULL, 0x0407, flags, &parameters, result.Value.Get(),
                                       &result.Exception, &result.ArgumentError);
        return result;
    }
    // Looks the name up on each call and invokes it as a method only. Property reads and writes
    // use the overload above, which takes the flags.
    CallResult Call(const char* name, std::vector<UniqueVariant> arguments) {
        return Call(IdOf(name), DISPATCH_METHOD, std::move(arguments));
    }
    std::vector<UniqueVariant> Args(std::initializer_list<const char*> texts) {
        std::vector<UniqueVariant> values;
        for (const char* text : texts) {
            values.push_back(Text(text));
        }
        return values;
    }
    // An ASSERT in here returns from this helper alone, so after a failure the calling test still
    // runs on and its later expectations fail too.
    void LoadAndInitialise() {
        std::vector<UniqueVariant> host;
        host.push_back(Object(&host_));
        ASSERT_HR(S_OK, Call("Initialise", std::move(host)).Code);
        // The path is a temporary that lives to the end of this statement, by which time Args has
        // already made its own BSTR from it.
        CallResult loaded = Call("LoadRevisionMappingFiles", Args({LoadFilePath().c_str()}));
        ASSERT_HR(S_OK, loaded.Code) << tq::test::Utf8(loaded.Exception.bstrDescription);
    }

    // Declared first and so destroyed last: the library must stay loaded until the interface
    // pointer into it has been released.
    tq::test::ComponentLibrary component_;
    ComPtr<IDispatch> service_;
    tq::test::FakeHost host_;
    tq::test::ScratchFolder scratch_{"tq_dispatch_"};
    // A reference into scratch_, so it has to be declared after it.
    const fs::path& folder_ = scratch_.Path();
};

TEST_F(DispatchTest, DescribesItselfWithOneTypeInformation) {
    UINT count = 0;
    EXPECT_HR(S_OK, service_->GetTypeInfoCount(&count));
    EXPECT_EQ(count, 1u);
    for (LCID locale : {LCID{0}, LCID{0x0409}, LCID{0x0407}}) {
        ComPtr<ITypeInfo> info;
        ASSERT_HR(S_OK, service_->GetTypeInfo(0, locale, info.Put()));
        TYPEATTR* attributes = nullptr;
        ASSERT_HR(S_OK, info->GetTypeAttr(&attributes));
        // The one description is that of the second interface, whose members the name lookups
        // below also find.
        EXPECT_TRUE(IsEqualIID(attributes->guid, IID_ITQMigrationSvcs2));
        // The attributes belong to the type information and must go back through the same object,
        // before info is released.
        info->ReleaseTypeAttr(attributes);
    }
    // With a count of 1, index 0 is the only valid one, so 1 is the first that must be refused.
    ITypeInfo* none = nullptr;
    EXPECT_HR(DISP_E_BADINDEX, service_->GetTypeInfo(1, 0, &none));
    EXPECT_EQ(none, nullptr);
}

TEST_F(DispatchTest, NamesResolveToTheLibrarysIdentifiersInAnyCase) {
    struct Case {
        const char* Name;
        DISPID Expected;
    };
    const Case cases[] = {
        {"Initialise", DISPID_TQMigrationSvcs_Initialise},
        {"loadrevisionmappingfiles", DISPID_TQMigrationSvcs_LoadRevisionMappingFiles},
        {"MAPCLASS", DISPID_TQMigrationSvcs_MapClass},
        {"MapRoute", DISPID_TQMigrationSvcs_MapRoute},
        {"MapRouteOption", DISPID_TQMigrationSvcs_MapRouteOption},
        {"MapEnumeration", DISPID_TQMigrationSvcs_MapEnumeration},
        {"mapEnumerationOption", DISPID_TQMigrationSvcs_MapEnumerationOption},
        {"ScriptNames", DISPID_TQMigrationSvcs_ScriptNames},
        {"LoadRevisionMappingFilesWithLog",
         DISPID_TQMigrationSvcs2_LoadRevisionMappingFilesWithLog},
        {"loadsummary", DISPID_TQMigrationSvcs2_LoadSummary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IdOf(c.Name), c.Expected);
    }

    // A member with its parameters' names: each name gets the parameter's position.
    OleString member = OLESTR("MapRouteOption");
    OleString option = OLESTR("BSTROPTION");
    OleString route = OLESTR("bstrRoute");
    LPOLESTR with_parameters[] = {member.data(), option.data(), route.data()};
    DISPID ids[3] = {};
    ASSERT_HR(S_OK, service_->GetIDsOfNames(IID_NULL, with_parameters, 3, 0, ids));
    EXPECT_EQ(ids[0], DISPID_TQMigrationSvcs_MapRouteOption);
    // Positions count from 0 in the order of declaration, not in the order asked for: bstrRoute is
    // 1 and bstrOption is 2, although the option is asked for first and in capitals.
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 1);

    OleString unknown_member = OLESTR("MapEverything");
    LPOLESTR unknown[] = {unknown_member.data()};
    // Starts at 0 so that DISPID_UNKNOWN afterwards can only have been written by the call.
    DISPID id = 0;
    EXPECT_HR(DISP_E_UNKNOWNNAME, service_->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id));
    EXPECT_EQ(id, DISPID_UNKNOWN);

    OleString wrong_parameter = OLESTR("bstrEnumName");
    LPOLESTR bad_parameter[] = {member.data(), wrong_parameter.data()};
    // The member itself is known, but one bad parameter name fails the whole request. The earlier
    // lookup left 2 in ids[1], so DISPID_UNKNOWN there shows that the slot was overwritten.
    EXPECT_HR(DISP_E_UNKNOWNNAME, service_->GetIDsOfNames(IID_NULL, bad_parameter, 2, 0, ids));
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    const IID some_interface = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    // The name is unknown as well, so this result also shows that the interface identifier is
    // checked before the names.
    EXPECT_HR(DISP_E_UNKNOWNINTERFACE, service_->GetIDsOfNames(some_interface, unknown, 1, 0, &id));
}

TEST_F(DispatchTest, EveryMethodAnswersByName) {
    LoadAndInitialise();
    struct Case {
        const char* Name;
        std::initializer_list<const char*> Arguments;
        const char* Expected;
    };
    const Case cases[] = {
        {"MapClass", {"Pump"}, "CentrifugalPump"},
        {"MapRoute", {"Pump", "Size"}, "Length"},
        {"MapRouteOption", {"Pump", "Colour", "Red"}, "Crimson"},
        {"MapEnumeration", {"Units"}, "MeasurementUnits"},
        {"MapEnumerationOption", {"Units", "mm"}, "Millimetre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CallResult result = Call(c.Name, Args(c.Arguments));
        EXPECT_HR(S_OK, result.Code);
        EXPECT_EQ(result.Result(), c.Expected);
    }

    // A name that nothing maps comes back as an empty text.
    CallResult unmapped = Call("MapClass", Args({"Valve"}));
    EXPECT_HR(S_OK, unmapped.Code);
    EXPECT_EQ(unmapped.Result(), "");

    // The property, read as scripts read it: method and property get at once.
    CallResult scripts =
        Call(IdOf("ScriptNames"), DISPATCH_METHOD | DISPATCH_PROPERTYGET, Args({"Pump"}));
    ASSERT_HR(S_OK, scripts.Code);
    // An array of variants rather than of strings, because VBScript can only index arrays whose
    // elements are variants.
    ASSERT_EQ(V_VT(scripts.Value.Get()), VT_ARRAY | VT_VARIANT);
    SAFEARRAY* names = V_ARRAY(scripts.Value.Get());
    LONG lower = 0;
    LONG upper = 0;
    SafeArrayGetLBound(names, 1, &lower);
    SafeArrayGetUBound(names, 1, &upper);
    EXPECT_EQ(lower, 1);
    // Together with the lower bound of 1 this means exactly one element, so the fixed index below
    // is in range.
    ASSERT_EQ(upper, 1);
    UniqueVariant first;
    LONG index = 1;
    // SafeArrayGetElement copies the element, so first owns its own string and the array stays
    // with scripts.Value.
    ASSERT_HR(S_OK, SafeArrayGetElement(names, &index, first.Get()));
    ASSERT_EQ(V_VT(first.Get()), VT_BSTR);
    EXPECT_EQ(tq::test::Utf8(V_BSTR(first.Get())), "ConvertCurves");
}

// The second interface's members, as scripts call them: the load with its log where the
// caller says (or none), and the summary as pairs that VBScript indexes from 1.
TEST_F(DispatchTest, TheSecondInterfacesMembersAnswerByName) {
    // No host is given in this test: loading, MapClass and the summary all work without one.
    const std::string log_path = tq::Utf16ToUtf8(tq::PathToOle(folder_ / "elsewhere.log"));
    CallResult loaded =
        Call("LoadRevisionMappingFilesWithLog", Args({LoadFilePath().c_str(), log_path.c_str()}));
    ASSERT_HR(S_OK, loaded.Code) << tq::test::Utf8(loaded.Exception.bstrDescription);
    EXPECT_TRUE(fs::exists(folder_ / "elsewhere.log"));
    EXPECT_FALSE(fs::exists(folder_ / "MigrationRevision.log"));
    EXPECT_EQ(Call("MapClass", Args({"Pump"})).Result(), "CentrifugalPump");

    // An empty text, or an empty variant as a script passes an unset variable, is no log.
    fs::remove(folder_ / "elsewhere.log");
    ASSERT_HR(S_OK,
              Call("LoadRevisionMappingFilesWithLog", Args({LoadFilePath().c_str(), ""})).Code);
    std::vector<UniqueVariant> unset_log = Args({LoadFilePath().c_str()});
    // Adds a default-made variant as the second and last argument, the unset variable of the
    // comment above.
    unset_log.emplace_back();
    ASSERT_HR(S_OK, Call("LoadRevisionMappingFilesWithLog", std::move(unset_log)).Code);
    // SetUp wrote only .txt files and elsewhere.log has been removed, so a log written by either
    // load under another extension would show up here, whatever its name.
    for (const auto& entry : fs::directory_iterator(folder_)) {
        EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
    }

    // Names the property with an empty argument list, and with both flags as ScriptNames is read.
    CallResult summary = Call(IdOf("LoadSummary"), DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
    ASSERT_HR(S_OK, summary.Code);
    ASSERT_EQ(V_VT(summary.Value.Get()), VT_ARRAY | VT_VARIANT);
    SAFEARRAY* pairs = V_ARRAY(summary.Value.Get());
    std::string text;
    LONG lower = 0;
    LONG upper = 0;
    SafeArrayGetLBound(pairs, 1, &lower);
    SafeArrayGetUBound(pairs, 1, &upper);
    for (LONG index = lower; index <= upper; ++index) {
        UniqueVariant pair;
        ASSERT_HR(S_OK, SafeArrayGetElement(pairs, &index, pair.Get()));
        // Each element is itself an array: the name at index 1 and the count at index 2.
        ASSERT_EQ(V_VT(pair.Get()), VT_ARRAY | VT_VARIANT);
        UniqueVariant name;
        UniqueVariant count;
        LONG name_index = 1;
        LONG count_index = 2;
        ASSERT_HR(S_OK, SafeArrayGetElement(V_ARRAY(pair.Get()), &name_index, name.Get()));
        ASSERT_HR(S_OK, SafeArrayGetElement(V_ARRAY(pair.Get()), &count_index, count.Get()));
        ASSERT_EQ(V_VT(name.Get()), VT_BSTR);
        ASSERT_EQ(V_VT(count.Get()), VT_I4);
        // Joining the pairs into one text checks their order as well as their values, and leaves a
        // space after the last one.
        text += tq::test::Utf8(V_BSTR(name.Get())) + "=" + std::to_string(V_I4(count.Get())) + " ";
    }
    EXPECT_EQ(lower, 1);
    // Three loads have succeeded by now and Files is still 1, so the counts describe a single load
    // and do not add up over repeated ones.
    EXPECT_EQ(text,
              "Files=1 Revisions=1 Classes=1 Routes=2 Enumerations=1 Options=2 Scripts=1 "
              "Duplicates=0 ");

    // The property cannot be written, and a failed load says so in EXCEPINFO under its name.
    EXPECT_HR(DISP_E_MEMBERNOTFOUND,
              Call(DISPID_TQMigrationSvcs2_LoadSummary, DISPATCH_PROPERTYPUT, Args({"a"})).Code);
    CallResult missing =
        Call("LoadRevisionMappingFilesWithLog", Args({(LoadFilePath() + ".missing").c_str(), ""}));
    ASSERT_HR(DISP_E_EXCEPTION, missing.Code);
    // Invoke itself returns only DISP_E_EXCEPTION; the method's own error code travels in scode.
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), missing.Exception.scode);
    EXPECT_EQ(tq::test::Utf8(missing.Exception.bstrSource),
              "TQMigrationSvcs::LoadRevisionMappingFilesWithLog");
}

TEST_F(DispatchTest, ArgumentsAreFollowedAndCoerced) {
    LoadAndInitialise();
    // A string by reference, as script engines pass their variables.
    UniqueVariant name = Text("Pump");
    UniqueVariant by_reference;
    V_VT(by_reference.Get()) = VT_BSTR | VT_BYREF;
    // The variant points at the string slot inside name, so name has to outlive the call.
    V_BSTRREF(by_reference.Get()) = &V_BSTR(name.Get());
    std::vector<UniqueVariant> arguments;
    arguments.push_back(std::move(by_reference));
    CallResult followed = Call("MapClass", std::move(arguments));
    EXPECT_HR(S_OK, followed.Code);
    EXPECT_EQ(followed.Result(), "CentrifugalPump");
    // The reference is the caller's: releasing the call's copy leaves the name alone.
    EXPECT_EQ(tq::test::Utf8(V_BSTR(name.Get())), "Pump");

    // A number becomes the text of the number.
    UniqueVariant number;
    V_VT(number.Get()) = VT_I4;
    V_I4(number.Get()) = 42;
    // A moved-from vector has an unspecified content, so it is emptied before it is filled again.
    arguments.clear();
    arguments.push_back(std::move(number));
    CallResult coerced = Call("MapClass", std::move(arguments));
    EXPECT_HR(S_OK, coerced.Code);
    // No class is called "42", so an empty text with S_OK shows that the number was converted and
    // looked up, not refused.
    EXPECT_EQ(coerced.Result(), "");

    // Something that is no text: the argument's position in DISPPARAMS is reported.
    arguments = Args({"Pump"});
    // The object is the caller's second argument, which the reversal in Call puts at index 0. That
    // is the position expected below.
    arguments.push_back(Object(&host_));
    CallResult mismatch = Call("MapRoute", std::move(arguments));
    EXPECT_HR(DISP_E_TYPEMISMATCH, mismatch.Code);
#if !defined(_WIN32)
    // Our own dispatcher names the argument; Wine's leaves the index unset.
    EXPECT_EQ(mismatch.ArgumentError, 0u);
#endif
}

TEST_F(DispatchTest, WrongCallsAreRefused) {
    // MapClass takes one argument, so this is one too few and the next call is too many.
    EXPECT_HR(DISP_E_BADPARAMCOUNT, Call("MapClass", Args({})).Code);
    EXPECT_HR(DISP_E_BADPARAMCOUNT, Call("MapClass", Args({"a", "b", "c"})).Code);
    // The id goes in directly, since no name leads to it and IdOf would record a failure.
    EXPECT_HR(DISP_E_MEMBERNOTFOUND, Call(0x12345, DISPATCH_METHOD, Args({"a"})).Code);
    EXPECT_HR(DISP_E_MEMBERNOTFOUND,
              Call(DISPID_TQMigrationSvcs_ScriptNames, DISPATCH_PROPERTYPUT, Args({"a"})).Code);
}

TEST_F(DispatchTest, InitialiseTakesTheHostsObjectOrNothing) {
    // The fake host's count before the service knows it; the checks below compare with this rather
    // than with a fixed number.
    const ULONG before = host_.References();
    std::vector<UniqueVariant> host;
    host.push_back(Object(&host_));
    ASSERT_HR(S_OK, Call("Initialise", std::move(host)).Code);
    // The argument's own reference is gone once Call has finished, so the one extra reference is
    // the service's.
    EXPECT_EQ(host_.References(), before + 1);

    // An object that is no host callback is refused and not kept.
    tq::test::CountingUnknown stranger;
    std::vector<UniqueVariant> wrong;
    wrong.push_back(Object(&stranger));
    CallResult refused = Call("Initialise", std::move(wrong));
    EXPECT_TRUE(FAILED(refused.Code));
#if !defined(_WIN32)
    // Our own dispatcher calls it the wrong type and names the argument; Wine's passes on the
    // failed query's E_NOINTERFACE.
    EXPECT_HR(DISP_E_TYPEMISMATCH, refused.Code);
    EXPECT_EQ(refused.ArgumentError, 0u);
#endif
    // Back to the object's own single reference: neither the argument nor the refused call still
    // holds one.
    EXPECT_EQ(stranger.References(), 1u);
    // The refusal left the earlier host in place instead of clearing it.
    EXPECT_EQ(host_.References(), before + 1);

    std::vector<UniqueVariant> nothing;
    nothing.push_back(Object(nullptr));
    ASSERT_HR(S_OK, Call("Initialise", std::move(nothing)).Code);
    // A null object is accepted and replaces the host, which gives back the service's reference.
    EXPECT_EQ(host_.References(), before);
}

#if !defined(_WIN32)
// Our own dispatcher refuses a by-reference argument that points nowhere, as it refuses one of
// a type that is no host callback, and Initialise is not called: the host given before stays.
TEST_F(DispatchTest, InitialiseRefusesANullReference) {
    std::vector<UniqueVariant> host;
    host.push_back(Object(&host_));
    ASSERT_HR(S_OK, Call("Initialise", std::move(host)).Code);
    // Taken after Initialise, so it includes the service's reference. A count that stays the same
    // in each round shows that the host was neither dropped nor taken again.
    const ULONG held = host_.References();
    for (VARTYPE referenced : {VT_UNKNOWN, VT_DISPATCH, VT_VARIANT, VT_BSTR}) {
        SCOPED_TRACE(referenced);
        UniqueVariant null_reference;
        // Combining the flags gives an int, which has to be narrowed back to the variant's type
        // field.
        V_VT(null_reference.Get()) = static_cast<VARTYPE>(VT_BYREF | referenced);
        V_BYREF(null_reference.Get()) = nullptr;
        std::vector<UniqueVariant> arguments;
        arguments.push_back(std::move(null_reference));
        CallResult refused = Call("Initialise", std::move(arguments));
        EXPECT_HR(DISP_E_TYPEMISMATCH, refused.Code);
        // The only argument is at index 0, and the starting value of 99 shows that the dispatcher
        // really wrote it.
        EXPECT_EQ(refused.ArgumentError, 0u);
        EXPECT_EQ(host_.References(), held);
    }
}
#endif

TEST_F(DispatchTest, AFailingMethodReportsItsErrorInExcepinfo) {
    CallResult missing =
        Call("LoadRevisionMappingFiles", Args({(LoadFilePath() + ".missing").c_str()}));
    ASSERT_HR(DISP_E_EXCEPTION, missing.Code);
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), missing.Exception.scode);
    EXPECT_EQ(tq::test::Utf8(missing.Exception.bstrSource),
              "TQMigrationSvcs::LoadRevisionMappingFiles");
    const std::string description = tq::test::Utf8(missing.Exception.bstrDescription);
    // Searching backwards from position 0 can only match at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(description.rfind("<TQError ", 0), 0u) << description;
    EXPECT_NE(description.find("Unable to open file"), std::string::npos) << description;

    // A route query before any host was given: the component's own message.
    CallResult no_host = Call("MapRoute", Args({"Pump", "Size"}));
    ASSERT_HR(DISP_E_EXCEPTION, no_host.Code);
    // The same split as for the load: DISP_E_EXCEPTION from Invoke, and the component's own code
    // in scode.
    EXPECT_HR(E_UNEXPECTED, no_host.Exception.scode);
    EXPECT_NE(tq::test::Utf8(no_host.Exception.bstrDescription)
                  .find("No host callback has been given; call Initialise before route queries"),
              std::string::npos);
}

}  // namespace

}  // namespace tq
