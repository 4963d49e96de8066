// The component's type library, item by item.
#include "server/type_library.h"

#include <tqmigrationsvcs/TQMigrationSvcs.h>

namespace tq {

namespace {

using namespace tq::typelib;

constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kOut = PARAMFLAG_FOUT;
constexpr USHORT kOutRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

constexpr TypeDescription kBstr{VT_BSTR};
constexpr TypeDescription kBool{VT_BOOL};
constexpr TypeDescription kLong{VT_I4};
constexpr TypeDescription kVariant{VT_VARIANT};
constexpr TypeDescription kVariantArray{VT_SAFEARRAY, &kVariant};
constexpr TypeDescription kCallback{VT_USERDEFINED, nullptr, OLESTR("ITQMigrationCB")};

constexpr TypeDescription kBstrPointer{VT_PTR, &kBstr};
constexpr TypeDescription kBoolPointer{VT_PTR, &kBool};
constexpr TypeDescription kVariantArrayPointer{VT_PTR, &kVariantArray};
constexpr TypeDescription kCallbackPointer{VT_PTR, &kCallback};

// ITQMigrationCB, implemented by hosts.
constexpr ParamDescription kSuperClassesParams[] = {
    {OLESTR("strClassName"), kBstr, kIn},
    {OLESTR("SuperClasses"), kVariantArrayPointer, kOutRetval},
};
constexpr ParamDescription kValidateAttributeParams[] = {
    {OLESTR("strClassName"), kBstr, kIn},
    {OLESTR("strAttribute"), kBstr, kIn},
    {OLESTR("strIndex"), kBstr, kIn},
    {OLESTR("pbIsValid"), kBoolPointer, static_cast<USHORT>(kIn | kOut)},
    {OLESTR("strReturnClass"), kBstrPointer, kOutRetval},
};
constexpr FunctionDescription kCallbackFunctions[] = {
    {DISPID_TQMigrationCB_SuperClasses, OLESTR("SuperClasses"), INVOKE_PROPERTYGET,
     OLESTR("Return an array of this classes superclasses"), kSuperClassesParams},
    {DISPID_TQMigrationCB_ValidateAttribute, OLESTR("ValidateAttribute"), INVOKE_FUNC,
     OLESTR("Validate the Attribute for the class passed"), kValidateAttributeParams},
};

// ITQMigrationSvcs, the service's dual interface.
constexpr ParamDescription kInitialiseParams[] = {
    {OLESTR("pMigrationCB"), kCallbackPointer, kIn},
};
constexpr ParamDescription kLoadParams[] = {
    {OLESTR("bstrLoadFilePath"), kBstr, kIn},
};
constexpr ParamDescription kMapClassParams[] = {
    {OLESTR("bstrClassName"), kBstr, kIn},
    {OLESTR("bstrTranslatedClassName"), kBstrPointer, kOutRetval},
};
constexpr ParamDescription kMapRouteParams[] = {
    {OLESTR("bstrClassName"), kBstr, kIn},
    {OLESTR("bstrRoute"), kBstr, kIn},
    {OLESTR("bstrTranslatedRoute"), kBstrPointer, kOutRetval},
};
constexpr ParamDescription kMapRouteOptionParams[] = {
    {OLESTR("bstrClassName"), kBstr, kIn},
    {OLESTR("bstrRoute"), kBstr, kIn},
    {OLESTR("bstrOption"), kBstr, kIn},
    {OLESTR("bstrTranslatedEnumOption"), kBstrPointer, kOutRetval},
};
constexpr ParamDescription kMapEnumerationParams[] = {
    {OLESTR("bstrEnumName"), kBstr, kIn},
    {OLESTR("bstrTranslatedEnumName"), kBstrPointer, kOutRetval},
};
constexpr ParamDescription kMapEnumerationOptionParams[] = {
    {OLESTR("bstrEnumName"), kBstr, kIn},
    {OLESTR("bstrOption"), kBstr, kIn},
    {OLESTR("bstrTranslatedOption"), kBstrPointer, kOutRetval},
};
constexpr ParamDescription kScriptNamesParams[] = {
    {OLESTR("bstrClassName"), kBstr, kIn},
    {OLESTR("ScriptNames"), kVariantArrayPointer, kOutRetval},
};
constexpr FunctionDescription kServiceFunctions[] = {
    {DISPID_TQMigrationSvcs_Initialise, OLESTR("Initialise"), INVOKE_FUNC,
     OLESTR("Initialise Migration Svcs"), kInitialiseParams},
    {DISPID_TQMigrationSvcs_LoadRevisionMappingFiles, OLESTR("LoadRevisionMappingFiles"),
     INVOKE_FUNC, OLESTR("Load the migration load file"), kLoadParams},
    {DISPID_TQMigrationSvcs_MapClass, OLESTR("MapClass"), INVOKE_FUNC,
     OLESTR("Retrieve the mapped class name for the latest revision loaded"), kMapClassParams},
    {DISPID_TQMigrationSvcs_MapRoute, OLESTR("MapRoute"), INVOKE_FUNC,
     OLESTR("Retrieve the mapped route for the latest revision loaded"), kMapRouteParams},
    {DISPID_TQMigrationSvcs_MapRouteOption, OLESTR("MapRouteOption"), INVOKE_FUNC,
     OLESTR("Retrieve the mapped route option for the latest revision loaded"),
     kMapRouteOptionParams},
    {DISPID_TQMigrationSvcs_MapEnumeration, OLESTR("MapEnumeration"), INVOKE_FUNC,
     OLESTR("Retrieve the mapped enumeration for the latest revision loaded"),
     kMapEnumerationParams},
    {DISPID_TQMigrationSvcs_MapEnumerationOption, OLESTR("MapEnumerationOption"), INVOKE_FUNC,
     OLESTR("Retrieve the mapped enum option for the latest revision loaded"),
     kMapEnumerationOptionParams},
    {DISPID_TQMigrationSvcs_ScriptNames, OLESTR("ScriptNames"), INVOKE_PROPERTYGET,
     OLESTR("Retrieve any mapped scripts for this class"), kScriptNamesParams},
};

// ITQMigrationSvcs2, the service's second dual interface, after all of ITQMigrationSvcs.
constexpr ParamDescription kLoadWithLogParams[] = {
    {OLESTR("bstrLoadFilePath"), kBstr, kIn},
    {OLESTR("bstrLogFilePath"), kBstr, kIn},
};
constexpr ParamDescription kLoadSummaryParams[] = {
    {OLESTR("LoadSummary"), kVariantArrayPointer, kOutRetval},
};
constexpr FunctionDescription kSecondServiceFunctions[] = {
    {DISPID_TQMigrationSvcs2_LoadRevisionMappingFilesWithLog,
     OLESTR("LoadRevisionMappingFilesWithLog"), INVOKE_FUNC,
     OLESTR("Load the migration load file, writing the revision log to the path given or no log"),
     kLoadWithLogParams},
    {DISPID_TQMigrationSvcs2_LoadSummary, OLESTR("LoadSummary"), INVOKE_PROPERTYGET,
     OLESTR("Retrieve the counts of what the last load loaded"), kLoadSummaryParams},
};

// ITQMigrationProgress, which a host's callback object may implement besides ITQMigrationCB.
constexpr ParamDescription kLoadProgressParams[] = {
    {OLESTR("lFilesRead"), kLong, kIn},
    {OLESTR("lFilesListed"), kLong, kIn},
};
constexpr FunctionDescription kProgressFunctions[] = {
    {DISPID_TQMigrationProgress_LoadProgress, OLESTR("LoadProgress"), INVOKE_FUNC,
     OLESTR("Report how many of the files listed have been read"), kLoadProgressParams},
};

constexpr ImplementedDescription kServiceClassInterfaces[] = {
    {OLESTR("ITQMigrationSvcs2"), IMPLTYPEFLAG_FDEFAULT},
};
constexpr ImplementedDescription kCallbackClassInterfaces[] = {
    {OLESTR("ITQMigrationCB"), IMPLTYPEFLAG_FDEFAULT},
};

constexpr WORD kCallbackFlags = TYPEFLAG_FOLEAUTOMATION;
// A dual interface is one for automation by definition; the compiled library records only the
// dual flag for it.
constexpr WORD kServiceFlags = TYPEFLAG_FDUAL;

const TypeInfoDescription kTypes[] = {
    {TKIND_INTERFACE,
     IID_ITQMigrationCB,
     OLESTR("ITQMigrationCB"),
     OLESTR("ITQMigrationCB Interface"),
     kCallbackFlags,
     OLESTR("IUnknown"),
     kCallbackFunctions,
     {}},
    {TKIND_INTERFACE,
     IID_ITQMigrationSvcs,
     OLESTR("ITQMigrationSvcs"),
     OLESTR("ITQMigrationSvcs Interface"),
     kServiceFlags,
     OLESTR("IDispatch"),
     kServiceFunctions,
     {}},
    {TKIND_INTERFACE,
     IID_ITQMigrationSvcs2,
     OLESTR("ITQMigrationSvcs2"),
     OLESTR("ITQMigrationSvcs2 Interface"),
     kServiceFlags,
     OLESTR("ITQMigrationSvcs"),
     kSecondServiceFunctions,
     {}},
    {TKIND_INTERFACE,
     IID_ITQMigrationProgress,
     OLESTR("ITQMigrationProgress"),
     OLESTR("ITQMigrationProgress Interface"),
     kCallbackFlags,
     OLESTR("IUnknown"),
     kProgressFunctions,
     {}},
    {TKIND_COCLASS,
     CLSID_TQMigrationSvcs,
     OLESTR("TQMigrationSvcs"),
     OLESTR("TQMigrationServices Main Class"),
     TYPEFLAG_FCANCREATE,
     nullptr,
     {},
     kServiceClassInterfaces},
    {TKIND_COCLASS,
     CLSID_TQMigrationCBDummy,
     OLESTR("TQMigrationCBDummy"),
     OLESTR("TQMigrationCB Class"),
     0,
     nullptr,
     {},
     kCallbackClassInterfaces},
};

const TypeLibraryDescription kLibrary{LIBID_TQMigrationSvcs,
                                      OLESTR("TQMigrationSvcs"),
                                      OLESTR("TQMigrationSvcs Version 38.0"),
                                      380,
                                      0,
                                      0x0409,
                                      kTypes};

}  // namespace

const TypeLibraryDescription& ComponentTypeLibrary() noexcept {
    return kLibrary;
}

}  // namespace tq
