// A small type library with the shapes of a real component: a dual interface whose functions
// take strings, an interface pointer, a reference to a VARIANT_BOOL and return strings and an
// array of VARIANTs; an IUnknown-derived callback interface; and the class that implements
// them. Both the description and the C++ interfaces are here, in the same order.
#pragma once

#include <tqplatform/automation.h>
#include <tqplatform/typelib_description.h>

namespace tq::test::library {

namespace types = tq::typelib::types;
using tq::typelib::FunctionDescription;
using tq::typelib::ImplementedDescription;
using tq::typelib::ParamDescription;
using tq::typelib::TypeDescription;
using tq::typelib::TypeInfoDescription;
using tq::typelib::TypeLibraryDescription;

inline constexpr GUID kLibraryId = {
    0x5A3B0000, 0x7C1D, 0x4E2F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
inline constexpr IID kServiceId = {
    0x5A3B0101, 0x7C1D, 0x4E2F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
inline constexpr IID kCallbackId = {
    0x5A3B0102, 0x7C1D, 0x4E2F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
inline constexpr CLSID kServiceClassId = {
    0x5A3B0201, 0x7C1D, 0x4E2F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};

enum ServiceId : DISPID {
    kAttach = 0x60020000,
    kLoad = 0x60020001,
    kCombine = 0x60020002,
    kItems = 0x60020003,
    kToggle = 0x60020004,
    kName = 0x60020005,
    kFail = 0x60020006,
};
inline constexpr DISPID kNotify = 0x60010000;

inline constexpr TypeDescription kCallback{VT_USERDEFINED, nullptr, OLESTR("ITestCallback")};
inline constexpr TypeDescription kCallbackPointer{VT_PTR, &kCallback};

inline constexpr ParamDescription kNotifyParams[] = {
    {OLESTR("text"), types::kBstr, PARAMFLAG_FIN},
};
inline constexpr FunctionDescription kCallbackFunctions[] = {
    {.id = kNotify,
     .name = OLESTR("Notify"),
     .help = OLESTR("Tells the host something"),
     .params = kNotifyParams},
};

inline constexpr ParamDescription kAttachParams[] = {
    {OLESTR("callback"), kCallbackPointer, PARAMFLAG_FIN},
};
inline constexpr ParamDescription kLoadParams[] = {
    {OLESTR("path"), types::kBstr, PARAMFLAG_FIN},
};
inline constexpr ParamDescription kCombineParams[] = {
    {OLESTR("first"), types::kBstr, PARAMFLAG_FIN},
    {OLESTR("second"), types::kBstr, PARAMFLAG_FIN},
    {OLESTR("third"), types::kBstr, PARAMFLAG_FIN},
    {OLESTR("combined"), types::kBstrPointer, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
};
inline constexpr ParamDescription kItemsParams[] = {
    {OLESTR("filter"), types::kBstr, PARAMFLAG_FIN},
    {OLESTR("items"), types::kSafeArrayOfVariantPointer, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
};
inline constexpr ParamDescription kToggleParams[] = {
    {OLESTR("flag"), types::kVariantBoolPointer, PARAMFLAG_FIN | PARAMFLAG_FOUT},
};
inline constexpr ParamDescription kGetNameParams[] = {
    {OLESTR("name"), types::kBstrPointer, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
};
inline constexpr ParamDescription kPutNameParams[] = {
    {OLESTR("name"), types::kBstr, PARAMFLAG_FIN},
};
inline constexpr ParamDescription kFailParams[] = {
    {OLESTR("code"), types::kLong, PARAMFLAG_FIN},
    {OLESTR("description"), types::kBstr, PARAMFLAG_FIN},
};
inline constexpr FunctionDescription kServiceFunctions[] = {
    {.id = kAttach,
     .name = OLESTR("Attach"),
     .help = OLESTR("Keeps the host's callback"),
     .params = kAttachParams},
    {.id = kLoad, .name = OLESTR("Load"), .params = kLoadParams},
    {.id = kCombine,
     .name = OLESTR("Combine"),
     .help = OLESTR("Joins three texts"),
     .params = kCombineParams},
    {.id = kItems,
     .name = OLESTR("Items"),
     .kind = INVOKE_PROPERTYGET,
     .help = OLESTR("The items whose text starts with the filter"),
     .params = kItemsParams},
    {.id = kToggle, .name = OLESTR("Toggle"), .params = kToggleParams},
    {.id = kName, .name = OLESTR("Name"), .kind = INVOKE_PROPERTYGET, .params = kGetNameParams},
    {.id = kName, .name = OLESTR("Name"), .kind = INVOKE_PROPERTYPUT, .params = kPutNameParams},
    {.id = kFail, .name = OLESTR("Fail"), .params = kFailParams},
};

inline constexpr ImplementedDescription kServiceInterfaces[] = {
    {OLESTR("ITestService"), IMPLTYPEFLAG_FDEFAULT},
    {OLESTR("ITestCallback"), IMPLTYPEFLAG_FSOURCE},
};

inline constexpr TypeInfoDescription kTypes[] = {
    {.kind = TKIND_INTERFACE,
     .guid = kCallbackId,
     .name = OLESTR("ITestCallback"),
     .help = OLESTR("What the service asks of its host"),
     .flags = TYPEFLAG_FOLEAUTOMATION,
     .base = OLESTR("IUnknown"),
     .functions = kCallbackFunctions},
    {.kind = TKIND_INTERFACE,
     .guid = kServiceId,
     .name = OLESTR("ITestService"),
     .help = OLESTR("The test service"),
     .flags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION,
     .base = OLESTR("IDispatch"),
     .functions = kServiceFunctions},
    {.kind = TKIND_COCLASS,
     .guid = kServiceClassId,
     .name = OLESTR("TestService"),
     .help = OLESTR("Creates test services"),
     .flags = TYPEFLAG_FCANCREATE,
     .implemented = kServiceInterfaces},
};

inline constexpr TypeLibraryDescription kLibrary{
    .guid = kLibraryId,
    .name = OLESTR("TestServicesLib"),
    .help = OLESTR("Test services 1.2 Type Library"),
    .major = 1,
    .minor = 2,
    .lcid = 0,
    .types = kTypes,
};

}  // namespace tq::test::library

// The C++ side of the two interfaces, function for function in the order described above.
struct ITestCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Notify(BSTR text) = 0;

  protected:
    ~ITestCallback() = default;
};

struct ITestService : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Attach(ITestCallback* callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE Load(BSTR path) = 0;
    virtual HRESULT STDMETHODCALLTYPE Combine(BSTR first, BSTR second, BSTR third,
                                              BSTR* combined) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Items(BSTR filter, SAFEARRAY** items) = 0;
    virtual HRESULT STDMETHODCALLTYPE Toggle(VARIANT_BOOL* flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE Fail(LONG code, BSTR description) = 0;

  protected:
    ~ITestService() = default;
};

TQ_INTERFACE_TRAITS(ITestCallback, tq::test::library::kCallbackId, IUnknown);
TQ_INTERFACE_TRAITS(ITestService, tq::test::library::kServiceId, IDispatch);
