// The automation interfaces of the migration services and their identifiers, for hosts.
#pragma once

#include <tqplatform/automation.h>

// The host's callback: the service asks it about the host's own class model.
struct ITQMigrationCB : IUnknown {
    // DISPID 0x60020001: the superclasses of a class, as a safe array of VARIANT or BSTR.
    virtual HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR strClassName,
                                                       SAFEARRAY** SuperClasses) = 0;
    // DISPID 0x60020101: whether an attribute exists on a class, and the class of its value.
    virtual HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR strClassName, BSTR strAttribute,
                                                        BSTR strIndex, VARIANT_BOOL* pbIsValid,
                                                        BSTR* strReturnClass) = 0;

  protected:
    // Objects are destroyed through Release, never through an interface pointer.
    ~ITQMigrationCB() = default;
};

// The service: a dual interface; the function table after IDispatch's is in this order.
struct ITQMigrationSvcs : IDispatch {
    // DISPID 0x60020101
    virtual HRESULT STDMETHODCALLTYPE Initialise(ITQMigrationCB* pMigrationCB) = 0;
    // DISPID 0x60020102
    virtual HRESULT STDMETHODCALLTYPE LoadRevisionMappingFiles(BSTR bstrLoadFilePath) = 0;
    // DISPID 0x60020103
    virtual HRESULT STDMETHODCALLTYPE MapClass(BSTR bstrClassName,
                                               BSTR* bstrTranslatedClassName) = 0;
    // DISPID 0x60020104
    virtual HRESULT STDMETHODCALLTYPE MapRoute(BSTR bstrClassName, BSTR bstrRoute,
                                               BSTR* bstrTranslatedRoute) = 0;
    // DISPID 0x60020105
    virtual HRESULT STDMETHODCALLTYPE MapRouteOption(BSTR bstrClassName, BSTR bstrRoute,
                                                     BSTR bstrOption,
                                                     BSTR* bstrTranslatedEnumOption) = 0;
    // DISPID 0x60020106
    virtual HRESULT STDMETHODCALLTYPE MapEnumeration(BSTR bstrEnumName,
                                                     BSTR* bstrTranslatedEnumName) = 0;
    // DISPID 0x60020107
    virtual HRESULT STDMETHODCALLTYPE MapEnumerationOption(BSTR bstrEnumName, BSTR bstrOption,
                                                           BSTR* bstrTranslatedOption) = 0;
    // DISPID 0x60020001: the read-only property ScriptNames.
    virtual HRESULT STDMETHODCALLTYPE get_ScriptNames(BSTR bstrClassName,
                                                      SAFEARRAY** ScriptNames) = 0;

  protected:
    ~ITQMigrationSvcs() = default;
};

// DISPIDs of the type library.
enum TQMigrationDispId : DISPID {
    DISPID_TQMigrationSvcs_ScriptNames = 0x60020001,
    DISPID_TQMigrationSvcs_Initialise = 0x60020101,
    DISPID_TQMigrationSvcs_LoadRevisionMappingFiles = 0x60020102,
    DISPID_TQMigrationSvcs_MapClass = 0x60020103,
    DISPID_TQMigrationSvcs_MapRoute = 0x60020104,
    DISPID_TQMigrationSvcs_MapRouteOption = 0x60020105,
    DISPID_TQMigrationSvcs_MapEnumeration = 0x60020106,
    DISPID_TQMigrationSvcs_MapEnumerationOption = 0x60020107,
    DISPID_TQMigrationCB_SuperClasses = 0x60020001,
    DISPID_TQMigrationCB_ValidateAttribute = 0x60020101,
};

// The five identifiers of the type library share their last 96 bits.
extern "C" {
extern const GUID LIBID_TQMigrationSvcs;         // {38000000-...}
extern const IID IID_ITQMigrationSvcs;           // {38000101-...}
extern const IID IID_ITQMigrationCB;             // {38000102-...}
extern const CLSID CLSID_TQMigrationSvcs;        // {38000201-...}
extern const CLSID CLSID_TQMigrationCBDummy;     // {38000202-...}
}

TQ_INTERFACE_TRAITS(ITQMigrationCB, IID_ITQMigrationCB, IUnknown);
TQ_INTERFACE_TRAITS(ITQMigrationSvcs, IID_ITQMigrationSvcs, IDispatch);
