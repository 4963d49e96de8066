// The walk over a type library that compares it with its description.
#include "typelib_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>
#include <tqplatform/oletext.h>

namespace tq::test {
namespace {

namespace tlb = tq::typelib;

constexpr WORD kPointerSize = sizeof(void*);

std::string Text(const OLECHAR* text) {
    return text == nullptr ? std::string() : Utf16ToUtf8(OleStringView(text));
}
std::string Text(const UniqueBstr& text) {
    return Utf16ToUtf8(text.View());
}

bool SameName(const OLECHAR* left, const OLECHAR* right) {
    return left != nullptr && right != nullptr &&
           EqualsIgnoringAsciiCase(OleStringView(left), OleStringView(right));
}

const tlb::TypeInfoDescription* FindType(const tlb::TypeLibraryDescription& library,
                                         const OLECHAR* name) {
    for (const tlb::TypeInfoDescription& type : library.types) {
        if (SameName(type.name, name)) {
            return &type;
        }
    }
    return nullptr;
}

// The names of the functions an interface inherits, in function table order.
std::vector<std::string> InheritedNames(const tlb::TypeLibraryDescription& library,
                                        const OLECHAR* base) {
    std::vector<std::string> names;
    if (base == nullptr) {
        return names;
    }
    if (SameName(base, OLESTR("IUnknown")) || SameName(base, OLESTR("IDispatch"))) {
        names = {"QueryInterface", "AddRef", "Release"};
        if (SameName(base, OLESTR("IDispatch"))) {
            names.insert(names.end(),
                         {"GetTypeInfoCount", "GetTypeInfo", "GetIDsOfNames", "Invoke"});
        }
        return names;
    }
    const tlb::TypeInfoDescription* type = FindType(library, base);
    if (type == nullptr) {
        ADD_FAILURE() << "the description names a base it does not contain: " << Text(base);
        return names;
    }
    names = InheritedNames(library, type->base);
    for (const tlb::FunctionDescription& function : type->functions) {
        names.push_back(Text(function.name));
    }
    return names;
}

bool DerivesFromDispatch(const tlb::TypeLibraryDescription& library, const OLECHAR* base) {
    if (base == nullptr || SameName(base, OLESTR("IUnknown"))) {
        return false;
    }
    if (SameName(base, OLESTR("IDispatch"))) {
        return true;
    }
    const tlb::TypeInfoDescription* type = FindType(library, base);
    return type != nullptr && DerivesFromDispatch(library, type->base);
}

std::string TypeName(ITypeInfo* info) {
    UniqueBstr name;
    if (FAILED(info->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr))) {
        return "?";
    }
    return Text(name);
}

std::string ReferencedName(ITypeInfo* info, HREFTYPE reference) {
    ComPtr<ITypeInfo> referenced;
    HRESULT hr = info->GetRefTypeInfo(reference, referenced.Put());
    if (FAILED(hr) || !referenced) {
        return "<unresolved>";
    }
    return TypeName(referenced.Get());
}

void ExpectTypeDesc(ITypeInfo* info, const TYPEDESC& actual, const tlb::TypeDescription& expected,
                    const std::string& where) {
    ASSERT_EQ(actual.vt, expected.vt) << where;
    if (expected.vt == VT_USERDEFINED) {
        EXPECT_EQ(ReferencedName(info, actual.hreftype), Text(expected.user_type)) << where;
    } else if (expected.vt == VT_PTR || expected.vt == VT_SAFEARRAY) {
        ASSERT_NE(actual.lptdesc, nullptr) << where;
        ASSERT_NE(expected.pointee, nullptr) << where;
        ExpectTypeDesc(info, *actual.lptdesc, *expected.pointee, where + " -> ");
    }
}

bool IsVisible(const tlb::ParamDescription& param) {
    return (param.flags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID)) == 0;
}

// shares_id: an earlier function of the type has the same member id (property accessors),
// and GetNames answers for that one.
void ExpectFunction(ITypeInfo* info, UINT index, const tlb::FunctionDescription& function,
                    WORD slot, bool dispatch_form, bool shares_id, const std::string& type_name) {
    std::string where = type_name + "." + Text(function.name) +
                        (dispatch_form ? " (dispatch side)" : " (interface side)");
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(index, &desc), S_OK) << where;
    ASSERT_NE(desc, nullptr) << where;
    EXPECT_EQ(desc->memid, function.id) << where;
    EXPECT_EQ(desc->invkind, function.kind) << where;
    EXPECT_EQ(desc->callconv, CC_STDCALL) << where;
    EXPECT_EQ(desc->wFuncFlags, function.flags) << where;
    std::vector<const tlb::ParamDescription*> params;
    const tlb::TypeDescription* returns = &function.result;
    tlb::TypeDescription nothing{VT_VOID};
    if (dispatch_form) {
        EXPECT_EQ(desc->funckind, FUNC_DISPATCH) << where;
        // Either is what the platform documents for a dispatch function.
        EXPECT_TRUE(desc->oVft == 0 || desc->oVft == slot * kPointerSize)
            << where << ": oVft " << desc->oVft;
        if (function.result.vt == VT_HRESULT) {
            returns = &nothing;
        }
        for (const tlb::ParamDescription& param : function.params) {
            if (IsVisible(param)) {
                params.push_back(&param);
            } else if ((param.flags & PARAMFLAG_FRETVAL) != 0 && param.type.pointee != nullptr) {
                returns = param.type.pointee;
            }
        }
    } else {
        EXPECT_TRUE(desc->funckind == FUNC_PUREVIRTUAL) << where << ": " << desc->funckind;
        EXPECT_EQ(desc->oVft, slot * kPointerSize) << where;
        for (const tlb::ParamDescription& param : function.params) {
            params.push_back(&param);
        }
    }
    ExpectTypeDesc(info, desc->elemdescFunc.tdesc, *returns, where + " result");
    EXPECT_EQ(desc->cParamsOpt, 0) << where;
    EXPECT_EQ(static_cast<std::size_t>(desc->cParams), params.size()) << where;
    for (std::size_t param = 0;
         param < params.size() && param < static_cast<std::size_t>(desc->cParams); ++param) {
        std::string param_where = where + " parameter " + Text(params[param]->name);
        ExpectTypeDesc(info, desc->lprgelemdescParam[param].tdesc, params[param]->type,
                       param_where);
        EXPECT_EQ(desc->lprgelemdescParam[param].paramdesc.wParamFlags, params[param]->flags)
            << param_where;
    }
    info->ReleaseFuncDesc(desc);

    // The names are the function's and then its parameters'; the dispatch side may leave out
    // the ones a caller never passes.
    BSTR names[16] = {};
    UINT count = 0;
    EXPECT_EQ(info->GetNames(function.id, names, 16, &count), S_OK) << where;
    std::vector<std::string> expected_names{Text(function.name)};
    for (const tlb::ParamDescription& param : function.params) {
        if (!shares_id && (!dispatch_form || IsVisible(param))) {
            expected_names.push_back(Text(param.name));
        }
    }
    EXPECT_GE(count, expected_names.size()) << where;
    for (UINT name = 0; name < count && name < expected_names.size(); ++name) {
        EXPECT_EQ(Utf16ToUtf8(OleStringView(names[name], SysStringLen(names[name]))),
                  expected_names[name])
            << where;
    }
    for (UINT name = 0; name < count; ++name) {
        SysFreeString(names[name]);
    }

    UniqueBstr name;
    UniqueBstr help;
    EXPECT_EQ(info->GetDocumentation(function.id, name.Put(), help.Put(), nullptr, nullptr), S_OK)
        << where;
    EXPECT_EQ(Text(name), Text(function.name)) << where;
    EXPECT_EQ(Text(help), Text(function.help)) << where;
}

struct Attributes {
    TYPEKIND kind = TKIND_MAX;
    GUID guid{};
    WORD functions = 0;
    WORD implemented = 0;
    WORD table_size = 0;
    WORD flags = 0;
    WORD major = 0;
    WORD minor = 0;
};

Attributes ReadAttributes(ITypeInfo* info) {
    Attributes read;
    TYPEATTR* attributes = nullptr;
    if (info->GetTypeAttr(&attributes) != S_OK || attributes == nullptr) {
        ADD_FAILURE() << "GetTypeAttr failed for " << TypeName(info);
        return read;
    }
    read.kind = attributes->typekind;
    read.guid = attributes->guid;
    read.functions = attributes->cFuncs;
    read.implemented = attributes->cImplTypes;
    read.table_size = attributes->cbSizeVft;
    read.flags = attributes->wTypeFlags;
    read.major = attributes->wMajorVerNum;
    read.minor = attributes->wMinorVerNum;
    info->ReleaseTypeAttr(attributes);
    return read;
}

void ExpectBase(ITypeInfo* info, const OLECHAR* base, const std::string& where) {
    HREFTYPE reference = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &reference), S_OK) << where;
    EXPECT_EQ(ReferencedName(info, reference), Text(base)) << where << " base";
}

void ExpectInterface(ITypeInfo* info, const tlb::TypeLibraryDescription& library,
                     const tlb::TypeInfoDescription& type, bool dispatch_side) {
    std::string where = Text(type.name) + (dispatch_side ? " (dispatch side)" : "");
    Attributes attributes = ReadAttributes(info);
    std::vector<std::string> inherited = InheritedNames(library, type.base);
    auto own = static_cast<WORD>(type.functions.size());
    auto base_slots = static_cast<WORD>(inherited.size());
    bool dispatchable = dispatch_side || DerivesFromDispatch(library, type.base);
    EXPECT_EQ(attributes.kind, dispatch_side ? TKIND_DISPATCH : TKIND_INTERFACE) << where;
    EXPECT_TRUE(IsEqualGUID(attributes.guid, type.guid)) << where;
    // The function-table side of a dual interface is also marked for automation.
    const bool dual = (type.flags & TYPEFLAG_FDUAL) != 0;
    const WORD expected_flags =
        static_cast<WORD>(type.flags | (dual && !dispatch_side ? TYPEFLAG_FOLEAUTOMATION : 0));
    EXPECT_EQ(attributes.flags & ~TYPEFLAG_FDISPATCHABLE, expected_flags) << where;
    EXPECT_EQ((attributes.flags & TYPEFLAG_FDISPATCHABLE) != 0, dispatchable) << where;
    EXPECT_EQ(attributes.major, type.major) << where;
    EXPECT_EQ(attributes.minor, type.minor) << where;
    EXPECT_EQ(attributes.implemented, 1) << where;
    EXPECT_EQ(TypeName(info), Text(type.name)) << where;
    if (dispatch_side) {
        // The dispatch side derives from IDispatch and lists everything it can be asked for.
        EXPECT_EQ(attributes.table_size, 7 * kPointerSize) << where;
        ASSERT_EQ(attributes.functions, base_slots + own) << where;
        ExpectBase(info, OLESTR("IDispatch"), where);
        for (WORD index = 0; index < base_slots; ++index) {
            FUNCDESC* desc = nullptr;
            ASSERT_EQ(info->GetFuncDesc(index, &desc), S_OK) << where;
            EXPECT_EQ(desc->funckind, FUNC_DISPATCH) << where;
            BSTR name = nullptr;
            UINT count = 0;
            EXPECT_EQ(info->GetNames(desc->memid, &name, 1, &count), S_OK) << where;
            EXPECT_EQ(Utf16ToUtf8(OleStringView(name, SysStringLen(name))), inherited[index])
                << where << " inherited function " << index;
            SysFreeString(name);
            info->ReleaseFuncDesc(desc);
        }
    } else {
        EXPECT_EQ(attributes.table_size, (base_slots + own) * kPointerSize) << where;
        ASSERT_EQ(attributes.functions, own) << where;
        ExpectBase(info, type.base, where);
    }
    WORD first = dispatch_side ? base_slots : 0;
    for (WORD index = 0; index < own; ++index) {
        bool shares_id = false;
        for (WORD earlier = 0; earlier < index; ++earlier) {
            shares_id = shares_id || type.functions[earlier].id == type.functions[index].id;
        }
        ExpectFunction(info, first + index, type.functions[index],
                       static_cast<WORD>(base_slots + index), dispatch_side, shares_id,
                       Text(type.name));
    }
}

void ExpectType(ITypeInfo* info, const tlb::TypeLibraryDescription& library,
                const tlb::TypeInfoDescription& type) {
    std::string where = Text(type.name);
    UniqueBstr name;
    UniqueBstr help;
    EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, name.Put(), help.Put(), nullptr, nullptr), S_OK)
        << where;
    EXPECT_EQ(Text(name), Text(type.name)) << where;
    EXPECT_EQ(Text(help), Text(type.help)) << where;

    if (type.kind == TKIND_COCLASS) {
        Attributes attributes = ReadAttributes(info);
        EXPECT_EQ(attributes.kind, TKIND_COCLASS) << where;
        EXPECT_TRUE(IsEqualGUID(attributes.guid, type.guid)) << where;
        EXPECT_EQ(attributes.flags, type.flags) << where;
        EXPECT_EQ(attributes.functions, 0) << where;
        ASSERT_EQ(attributes.implemented, type.implemented.size()) << where;
        for (UINT index = 0; index < type.implemented.size(); ++index) {
            HREFTYPE reference = 0;
            ASSERT_EQ(info->GetRefTypeOfImplType(index, &reference), S_OK) << where;
            EXPECT_EQ(ReferencedName(info, reference), Text(type.implemented[index].name)) << where;
            INT flags = -1;
            EXPECT_EQ(info->GetImplTypeFlags(index, &flags), S_OK) << where;
            EXPECT_EQ(flags, type.implemented[index].flags) << where;
        }
        return;
    }
    if (type.kind != TKIND_INTERFACE) {
        EXPECT_EQ(ReadAttributes(info).kind, type.kind) << where;
        return;
    }
    bool dual = (type.flags & TYPEFLAG_FDUAL) != 0;
    ExpectInterface(info, library, type, dual);
    if (!dual) {
        return;
    }
    // -1 crosses from one side of a dual interface to the other, and back.
    HREFTYPE reference = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference), S_OK) << where;
    ComPtr<ITypeInfo> interface_side;
    ASSERT_EQ(info->GetRefTypeInfo(reference, interface_side.Put()), S_OK) << where;
    ExpectInterface(interface_side.Get(), library, type, false);
    HREFTYPE back = 0;
    ASSERT_EQ(interface_side->GetRefTypeOfImplType(static_cast<UINT>(-1), &back), S_OK) << where;
    ComPtr<ITypeInfo> dispatch_side;
    ASSERT_EQ(interface_side->GetRefTypeInfo(back, dispatch_side.Put()), S_OK) << where;
    EXPECT_EQ(ReadAttributes(dispatch_side.Get()).kind, TKIND_DISPATCH) << where;
}

}  // namespace

void ExpectLibraryMatches(ITypeLib* library, const typelib::TypeLibraryDescription& outline) {
    ASSERT_NE(library, nullptr);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, outline.guid));
    EXPECT_EQ(attributes->lcid, outline.lcid);
    EXPECT_EQ(attributes->wMajorVerNum, outline.major);
    EXPECT_EQ(attributes->wMinorVerNum, outline.minor);
    EXPECT_EQ(attributes->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    library->ReleaseTLibAttr(attributes);

    UniqueBstr name;
    UniqueBstr help;
    EXPECT_EQ(library->GetDocumentation(-1, name.Put(), help.Put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), Text(outline.name));
    EXPECT_EQ(Text(help), Text(outline.help));

    ASSERT_EQ(library->GetTypeInfoCount(), outline.types.size());
    for (UINT index = 0; index < outline.types.size(); ++index) {
        const tlb::TypeInfoDescription& type = outline.types[index];
        bool dual = type.kind == TKIND_INTERFACE && (type.flags & TYPEFLAG_FDUAL) != 0;
        TYPEKIND kind = TKIND_MAX;
        EXPECT_EQ(library->GetTypeInfoType(index, &kind), S_OK);
        EXPECT_EQ(kind, dual ? TKIND_DISPATCH : type.kind) << Text(type.name);
        UniqueBstr type_name;
        EXPECT_EQ(library->GetDocumentation(static_cast<INT>(index), type_name.Put(), nullptr,
                                            nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(Text(type_name), Text(type.name));

        ComPtr<ITypeInfo> info;
        ASSERT_EQ(library->GetTypeInfo(index, info.Put()), S_OK) << Text(type.name);
        ExpectType(info.Get(), outline, type);
        if (type.kind != TKIND_RECORD) {
            ComPtr<ITypeInfo> by_guid;
            EXPECT_EQ(library->GetTypeInfoOfGuid(type.guid, by_guid.Put()), S_OK);
            EXPECT_EQ(by_guid.Get(), info.Get()) << Text(type.name);
        }
    }
}

}  // namespace tq::test
