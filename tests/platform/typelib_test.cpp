// Type libraries served from a description: every answer of ITypeLib and ITypeInfo, the
// platform's own IUnknown and IDispatch, descriptions that do not hold together, and finding a
// module's library by its path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "test_type_library.h"
#include "typelib_compare.h"
#include "tqplatform/comptr.h"
#include "tqplatform/typelib_publish.h"

// The layer builds these libraries from descriptions; on Windows a library comes from a
// compiled file only, so these tests are POSIX's.
#if !defined(_WIN32)

#include <dlfcn.h>

#include <fstream>
#include <span>

namespace {

namespace library = tq::test::library;
using tq::test::U8;
using tq::test::Utf8;

class TypeLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_HR(S_OK, tq::CreateTypeLibraryFromDescription(library::kLibrary, library_.Put()));
        ASSERT_HR(S_OK, library_->GetTypeInfoOfGuid(library::kServiceId, service_.Put()));
    }

    ComPtr<ITypeInfo> Referenced(ITypeInfo* info, UINT index) {
        HREFTYPE reference = 0;
        EXPECT_HR(S_OK, info->GetRefTypeOfImplType(index, &reference));
        ComPtr<ITypeInfo> referenced;
        EXPECT_HR(S_OK, info->GetRefTypeInfo(reference, referenced.Put()));
        return referenced;
    }

    static std::string NameOf(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
        UniqueBstr name;
        EXPECT_HR(S_OK, info->GetDocumentation(memid, name.Put(), nullptr, nullptr, nullptr));
        return Utf8(name.Get());
    }

    ComPtr<ITypeLib> library_;
    ComPtr<ITypeInfo> service_;
};

TEST_F(TypeLibraryTest, MatchesItsDescription) {
    tq::test::ExpectLibraryMatches(library_.Get(), library::kLibrary);
}

TEST_F(TypeLibraryTest, LibraryAttributes) {
    TLIBATTR* attributes = nullptr;
    ASSERT_HR(S_OK, library_->GetLibAttr(&attributes));
    EXPECT_EQ(attributes->syskind, SYS_WIN64);
    EXPECT_EQ(attributes->wLibFlags, 0) << "a library built in memory has no disk image";
    library_->ReleaseTLibAttr(attributes);
    EXPECT_HR(E_INVALIDARG, library_->GetLibAttr(nullptr));
}

TEST_F(TypeLibraryTest, LookupsOutsideTheLibraryFail) {
    ComPtr<ITypeInfo> info;
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND, library_->GetTypeInfoOfGuid(IID_IDispatch, info.Put()));
    EXPECT_FALSE(info);
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND, library_->GetTypeInfo(3, info.Put()));
    TYPEKIND kind = TKIND_MAX;
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND, library_->GetTypeInfoType(3, &kind));
    UniqueBstr name;
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND,
              library_->GetDocumentation(3, name.Put(), nullptr, nullptr, nullptr));
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND,
              library_->GetDocumentation(-2, name.Put(), nullptr, nullptr, nullptr));
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND,
              service_->GetDocumentation(0x12345, name.Put(), nullptr, nullptr, nullptr));
    FUNCDESC* desc = nullptr;
    TYPEATTR* attributes = nullptr;
    ASSERT_HR(S_OK, service_->GetTypeAttr(&attributes));
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND, service_->GetFuncDesc(attributes->cFuncs, &desc));
    service_->ReleaseTypeAttr(attributes);
    VARDESC* variable = nullptr;
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND, service_->GetVarDesc(0, &variable));
    HREFTYPE reference = 0;
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND, service_->GetRefTypeOfImplType(1, &reference));
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND, service_->GetRefTypeInfo(0x3FFF, info.Put()));
    BSTR names[2] = {};
    UINT count = 7;
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND, service_->GetNames(0x12345, names, 2, &count));
    EXPECT_EQ(count, 0U);
}

TEST_F(TypeLibraryTest, DocumentationOutArgumentsAreOptional) {
    UniqueBstr help;
    DWORD context = 99;
    EXPECT_HR(S_OK, library_->GetDocumentation(-1, nullptr, help.Put(), &context, nullptr));
    EXPECT_EQ(Utf8(help.Get()), "Test services 1.2 Type Library");
    EXPECT_EQ(context, 0U);
    UniqueBstr help_file = tq::test::MakeBstr("stale");
    EXPECT_HR(S_OK, service_->GetDocumentation(library::kLoad, nullptr, help.Put(), nullptr,
                                               help_file.Put()));
    EXPECT_TRUE(help.IsNull()) << "Load has no help string";
    EXPECT_TRUE(help_file.IsNull());
}

TEST_F(TypeLibraryTest, NamesAreFoundWhateverTheirCase) {
    struct Case {
        const char16_t* asked;
        bool found;
        const char* stored;
    };
    const Case cases[] = {
        {u"itestservice", true, "ITestService"},
        {u"COMBINE", true, "Combine"},
        {u"notify", true, "Notify"},
        {u"testservice", true, "TestService"},
        {u"QueryInterface", false, "QueryInterface"},
        {u"first", false, "first"},
        {u"Nothing", false, "Nothing"},
    };
    for (const Case& item : cases) {
        OleString buffer(item.asked);
        BOOL found = -1;
        EXPECT_HR(S_OK, library_->IsName(buffer.data(), 0, &found)) << U8(item.asked);
        EXPECT_EQ(found != FALSE, item.found) << U8(item.asked);
        if (item.found) {
            EXPECT_EQ(U8(buffer), item.stored) << "IsName hands back the library's spelling";
        }
    }
}

TEST_F(TypeLibraryTest, FindNameGivesTypesAndMembers) {
    OleString buffer(u"combine");
    ITypeInfo* found[2] = {};
    MEMBERID ids[2] = {};
    USHORT count = 2;
    ASSERT_HR(S_OK, library_->FindName(buffer.data(), 0, found, ids, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(found[0], service_.Get());
    EXPECT_EQ(ids[0], library::kCombine);
    EXPECT_EQ(U8(buffer), "Combine");
    found[0]->Release();

    buffer = u"ITESTCALLBACK";
    count = 2;
    ASSERT_HR(S_OK, library_->FindName(buffer.data(), 0, found, ids, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], MEMBERID_NIL);
    EXPECT_EQ(NameOf(found[0]), "ITestCallback");
    found[0]->Release();

    buffer = u"Missing";
    count = 2;
    EXPECT_HR(S_OK, library_->FindName(buffer.data(), 0, found, ids, &count));
    EXPECT_EQ(count, 0);
}

TEST_F(TypeLibraryTest, DualInterfaceSidesAnswerDifferently) {
    TYPEKIND kind = TKIND_MAX;
    ASSERT_HR(S_OK, library_->GetTypeInfoType(1, &kind));
    EXPECT_EQ(kind, TKIND_DISPATCH);

    // Combine on the dispatch side returns the BSTR its [retval] parameter carries.
    TYPEATTR* attributes = nullptr;
    ASSERT_HR(S_OK, service_->GetTypeAttr(&attributes));
    EXPECT_EQ(attributes->cFuncs, 7 + 8);
    EXPECT_EQ(attributes->cbSizeInstance, sizeof(void*));
    EXPECT_EQ(attributes->memidConstructor, MEMBERID_NIL);
    service_->ReleaseTypeAttr(attributes);
    FUNCDESC* desc = nullptr;
    ASSERT_HR(S_OK, service_->GetFuncDesc(7 + 2, &desc));
    EXPECT_EQ(desc->memid, library::kCombine);
    EXPECT_EQ(desc->cParams, 3);
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_BSTR);
    service_->ReleaseFuncDesc(desc);

    ComPtr<ITypeInfo> interface_side;
    HREFTYPE reference = 0;
    ASSERT_HR(S_OK, service_->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference));
    ASSERT_HR(S_OK, service_->GetRefTypeInfo(reference, interface_side.Put()));
    ASSERT_HR(S_OK, interface_side->GetFuncDesc(2, &desc));
    EXPECT_EQ(desc->memid, library::kCombine);
    EXPECT_EQ(desc->cParams, 4);
    EXPECT_EQ(desc->oVft, 9 * static_cast<SHORT>(sizeof(void*)));
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_HRESULT);
    ASSERT_EQ(desc->lprgelemdescParam[3].tdesc.vt, VT_PTR);
    EXPECT_EQ(desc->lprgelemdescParam[3].tdesc.lptdesc->vt, VT_BSTR);
    EXPECT_EQ(desc->lprgelemdescParam[3].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    interface_side->ReleaseFuncDesc(desc);

    // Both sides belong to the library at the place of the interface.
    ComPtr<ITypeLib> containing;
    UINT index = 99;
    ASSERT_HR(S_OK, interface_side->GetContainingTypeLib(containing.Put(), &index));
    EXPECT_EQ(containing.Get(), library_.Get());
    EXPECT_EQ(index, 1U);

    // Only dual interfaces have a second side.
    ComPtr<ITypeInfo> callback;
    ASSERT_HR(S_OK, library_->GetTypeInfoOfGuid(library::kCallbackId, callback.Put()));
    EXPECT_HR(TYPE_E_ELEMENTNOTFOUND,
              callback->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference));
}

TEST_F(TypeLibraryTest, ThePlatformsOwnInterfacesAreTheBases) {
    ComPtr<ITypeInfo> dispatch = Referenced(service_.Get(), 0);
    ASSERT_TRUE(dispatch);
    TYPEATTR* attributes = nullptr;
    ASSERT_HR(S_OK, dispatch->GetTypeAttr(&attributes));
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_IDispatch));
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attributes->cFuncs, 4);
    EXPECT_EQ(attributes->cbSizeVft, 7 * sizeof(void*));
    dispatch->ReleaseTypeAttr(attributes);
    EXPECT_EQ(NameOf(dispatch.Get()), "IDispatch");

    ComPtr<ITypeInfo> unknown = Referenced(dispatch.Get(), 0);
    ASSERT_TRUE(unknown);
    ASSERT_HR(S_OK, unknown->GetTypeAttr(&attributes));
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_IUnknown));
    EXPECT_EQ(attributes->cFuncs, 3);
    EXPECT_EQ(attributes->cImplTypes, 0);
    EXPECT_EQ(attributes->cbSizeVft, 3 * sizeof(void*));
    unknown->ReleaseTypeAttr(attributes);

    ComPtr<ITypeLib> standard;
    ASSERT_HR(S_OK, unknown->GetContainingTypeLib(standard.Put(), nullptr));
    UniqueBstr name;
    ASSERT_HR(S_OK, standard->GetDocumentation(-1, name.Put(), nullptr, nullptr, nullptr));
    EXPECT_EQ(Utf8(name.Get()), "stdole");

    // The dispatch side lists QueryInterface first; its GUID parameter names the record.
    FUNCDESC* desc = nullptr;
    ASSERT_HR(S_OK, service_->GetFuncDesc(0, &desc));
    EXPECT_EQ(desc->memid, 0x60000000);
    EXPECT_EQ(desc->wFuncFlags, FUNCFLAG_FRESTRICTED);
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_VOID);
    ASSERT_EQ(desc->cParams, 2);
    ASSERT_EQ(desc->lprgelemdescParam[0].tdesc.vt, VT_PTR);
    const TYPEDESC* guid = desc->lprgelemdescParam[0].tdesc.lptdesc;
    ASSERT_EQ(guid->vt, VT_USERDEFINED);
    ComPtr<ITypeInfo> record;
    ASSERT_HR(S_OK, service_->GetRefTypeInfo(guid->hreftype, record.Put()));
    EXPECT_EQ(NameOf(record.Get()), "GUID");
    service_->ReleaseFuncDesc(desc);
    // AddRef keeps its own result on the dispatch side too.
    ASSERT_HR(S_OK, service_->GetFuncDesc(1, &desc));
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_UI4);
    service_->ReleaseFuncDesc(desc);
}

TEST_F(TypeLibraryTest, NamesOfAFunctionStopAtTheCallersRoom) {
    BSTR names[5] = {};
    UINT count = 0;
    ASSERT_HR(S_OK, service_->GetNames(library::kCombine, names, 2, &count));
    ASSERT_EQ(count, 2U);
    EXPECT_EQ(Utf8(names[0]), "Combine");
    EXPECT_EQ(Utf8(names[1]), "first");
    SysFreeString(names[0]);
    SysFreeString(names[1]);
    ASSERT_HR(S_OK, service_->GetNames(library::kCombine, names, 5, &count));
    EXPECT_EQ(count, 4U) << "the dispatch side leaves out the [retval] parameter";
    for (UINT index = 0; index < count; ++index) {
        SysFreeString(names[index]);
    }
}

TEST_F(TypeLibraryTest, TypeInformationKeepsItsLibrary) {
    ComPtr<ITypeInfo> kept = service_;
    service_.Reset();
    library_.Reset();
    EXPECT_EQ(NameOf(kept.Get()), "ITestService");
    ComPtr<ITypeLib> containing;
    EXPECT_HR(S_OK, kept->GetContainingTypeLib(containing.Put(), nullptr));
    EXPECT_EQ(containing->GetTypeInfoCount(), 3U);
}

TEST_F(TypeLibraryTest, WhatTheseDescriptionsNeverHold) {
    PVOID address = &address;
    EXPECT_HR(TYPE_E_BADMODULEKIND,
              service_->AddressOfMember(library::kLoad, INVOKE_FUNC, &address));
    EXPECT_EQ(address, nullptr);
    BSTR dll = nullptr;
    WORD ordinal = 1;
    EXPECT_HR(TYPE_E_BADMODULEKIND,
              service_->GetDllEntry(library::kLoad, INVOKE_FUNC, &dll, nullptr, &ordinal));
    void* object = &object;
    EXPECT_HR(TYPE_E_WRONGTYPEKIND, service_->CreateInstance(nullptr, IID_IUnknown, &object));
    EXPECT_EQ(object, nullptr);
    UniqueBstr mops = tq::test::MakeBstr("stale");
    EXPECT_HR(S_OK, service_->GetMops(library::kLoad, mops.Put()));
    EXPECT_TRUE(mops.IsNull());
    INT flags = -1;
    EXPECT_HR(S_OK, service_->GetImplTypeFlags(0, &flags));
    EXPECT_EQ(flags, 0);
}

// ----- Descriptions that do not hold together -----------------------------------------------

constexpr tq::typelib::FunctionDescription kNamingMissing[] = {
    {.id = 1, .name = OLESTR("Use"), .params = library::kAttachParams},
};
constexpr tq::typelib::TypeInfoDescription kUnknownBase[] = {
    {.guid = library::kServiceId, .name = OLESTR("IOrphan"), .base = OLESTR("IMissing")},
};
constexpr tq::typelib::TypeInfoDescription kUnknownParameterType[] = {
    {.guid = library::kServiceId,
     .name = OLESTR("IUser"),
     .base = OLESTR("IUnknown"),
     .functions = kNamingMissing},
};
constexpr tq::typelib::ImplementedDescription kMissingInterface[] = {{OLESTR("IMissing"), 0}};
constexpr tq::typelib::TypeInfoDescription kUnknownImplemented[] = {
    {.kind = TKIND_COCLASS, .name = OLESTR("Class"), .implemented = kMissingInterface},
};
constexpr tq::typelib::TypeInfoDescription kCircularBases[] = {
    {.name = OLESTR("IFirst"), .base = OLESTR("ISecond")},
    {.name = OLESTR("ISecond"), .base = OLESTR("IFirst")},
};
constexpr tq::typelib::TypeInfoDescription kDualOverUnknown[] = {
    {.name = OLESTR("IDual"), .flags = TYPEFLAG_FDUAL, .base = OLESTR("IUnknown")},
};
constexpr tq::typelib::TypeInfoDescription kUnservedKind[] = {
    {.kind = TKIND_MODULE, .name = OLESTR("Module")},
};

TEST(TypeLibraryDescription, ThatDoesNotHoldTogetherIsRefused) {
    struct Case {
        const char* what;
        std::span<const tq::typelib::TypeInfoDescription> types;
    };
    const Case cases[] = {
        {"an interface whose base is missing", kUnknownBase},
        {"a parameter of a type the library lacks", kUnknownParameterType},
        {"a class of an interface the library lacks", kUnknownImplemented},
        {"interfaces derived from each other", kCircularBases},
        {"a dual interface not derived from IDispatch", kDualOverUnknown},
        {"a kind of type that is not served", kUnservedKind},
    };
    for (const Case& item : cases) {
        tq::typelib::TypeLibraryDescription outline{.name = OLESTR("Broken"), .types = item.types};
        ComPtr<ITypeLib> built;
        EXPECT_HR(E_INVALIDARG, tq::CreateTypeLibraryFromDescription(outline, built.Put()))
            << item.what;
        EXPECT_FALSE(built) << item.what;
        EXPECT_HR(E_INVALIDARG, tq::PublishTypeLibrary(tq::ModuleOfAddress(&cases), outline))
            << item.what;
    }
}

// ----- Finding a module's library by its path -----------------------------------------------

OleString OwnPath() {
    return tq::Utf8ToUtf16(TQ_TEST_PROGRAM_PATH);
}

TEST(LoadTypeLib, FindsTheLibraryTheProgramPublished) {
    HMODULE program = tq::ModuleOfAddress(reinterpret_cast<const void*>(&OwnPath));
    ASSERT_NE(program, nullptr);
    ASSERT_HR(S_OK, tq::PublishTypeLibrary(program, library::kLibrary));
    ComPtr<ITypeLib> loaded;
    ASSERT_HR(S_OK, LoadTypeLibEx(OwnPath().c_str(), REGKIND_NONE, loaded.Put()));
    tq::test::ExpectLibraryMatches(loaded.Get(), library::kLibrary);
    TLIBATTR* attributes = nullptr;
    ASSERT_HR(S_OK, loaded->GetLibAttr(&attributes));
    EXPECT_EQ(attributes->wLibFlags, LIBFLAG_FHASDISKIMAGE);
    loaded->ReleaseTLibAttr(attributes);
    ComPtr<ITypeLib> again;
    EXPECT_HR(S_OK, LoadTypeLib(OwnPath().c_str(), again.Put()));
    EXPECT_TRUE(again);

    // A program cannot be loaded as a module, so once withdrawn nothing publishes it.
    tq::WithdrawTypeLibrary(program);
    EXPECT_HR(TYPE_E_CANTLOADLIBRARY, LoadTypeLibEx(OwnPath().c_str(), REGKIND_NONE, again.Put()));
    EXPECT_FALSE(again);
    // A library loaded before lives on.
    EXPECT_EQ(loaded->GetTypeInfoCount(), 3U);
}

TEST(LoadTypeLib, LoadsTheModuleThatPublishesIt) {
    OleString path = tq::Utf8ToUtf16(TQ_TEST_MODULE_PATH);
    ASSERT_EQ(dlopen(TQ_TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "no test loaded the module before";
    {
        ComPtr<ITypeLib> loaded;
        ASSERT_HR(S_OK, LoadTypeLibEx(path.c_str(), REGKIND_NONE, loaded.Put()));
        tq::test::ExpectLibraryMatches(loaded.Get(), library::kLibrary);
        void* handle = dlopen(TQ_TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr) << "the library keeps its module loaded";
        if (handle != nullptr) {
            dlclose(handle);
        }
        ComPtr<ITypeInfo> kept;
        ASSERT_HR(S_OK, loaded->GetTypeInfo(0, kept.Put()));
        loaded.Reset();
        handle = dlopen(TQ_TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr) << "a type description keeps the module too";
        if (handle != nullptr) {
            dlclose(handle);
        }
        UniqueBstr name;
        EXPECT_HR(S_OK,
                  kept->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr));
        EXPECT_EQ(Utf8(name.Get()), "ITestCallback");
    }
    EXPECT_EQ(dlopen(TQ_TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the last release lets the module go";
}

TEST(LoadTypeLib, FilesThatHoldNoLibrary) {
    std::string text_file = ::testing::TempDir() + "typelib_not_a_module.txt";
    std::ofstream(text_file) << "not a module\n";
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"a missing file", ::testing::TempDir() + "no_such_module.so"},
        {"a text file", text_file},
        {"a module that publishes nothing", TQ_TEST_PLATFORM_PATH},
    };
    for (const Case& item : cases) {
        ComPtr<ITypeLib> loaded;
        EXPECT_HR(TYPE_E_CANTLOADLIBRARY,
                  LoadTypeLibEx(tq::Utf8ToUtf16(item.path).c_str(), REGKIND_NONE, loaded.Put()))
            << item.what;
        EXPECT_FALSE(loaded) << item.what;
    }
    ComPtr<ITypeLib> loaded;
    EXPECT_HR(E_INVALIDARG, LoadTypeLibEx(nullptr, REGKIND_NONE, loaded.Put()));
    EXPECT_HR(E_INVALIDARG, LoadTypeLibEx(OwnPath().c_str(), REGKIND_NONE, nullptr));
}

}  // namespace

#endif  // !defined(_WIN32)
