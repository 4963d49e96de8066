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

// The service's second interface, for new hosts: every method of ITQMigrationSvcs, then two of
// its own. Early-bound hosts that ask for ITQMigrationSvcs see nothing of it; the service's
// IDispatch is this interface, so late-bound scripts see the methods of both.
struct ITQMigrationSvcs2 : ITQMigrationSvcs {
    // DISPID 0x60030101: the same load as LoadRevisionMappingFiles, with the revision log
    // written to bstrLogFilePath, or no log at all when that is null or empty. When the host
    // callback also answers ITQMigrationProgress, it hears of every file read.
    virtual HRESULT STDMETHODCALLTYPE LoadRevisionMappingFilesWithLog(BSTR bstrLoadFilePath,
                                                                      BSTR bstrLogFilePath) = 0;
    // DISPID 0x60030001: the read-only property LoadSummary, what the last load left in the
    // service: a safe array of VARIANT (lower bound 1) whose elements are (name, count) pairs,
    // each a safe array of two VARIANTs (lower bound 1), a BSTR and a VT_I4, in this order:
    // "Files", "Revisions", "Classes", "Routes", "Enumerations", "Options", "Scripts",
    // "Duplicates".
    virtual HRESULT STDMETHODCALLTYPE get_LoadSummary(SAFEARRAY** LoadSummary) = 0;

  protected:
    ~ITQMigrationSvcs2() = default;
};

// An optional second interface of the host's callback object: a load through
// LoadRevisionMappingFilesWithLog asks the callback for it and, when it is there, tells it how
// far the load has got: once the load file is read (0 of the files listed) and after each file
// read whole. What it returns does not change the load.
struct ITQMigrationProgress : IUnknown {
    // DISPID 0x60020101
    virtual HRESULT STDMETHODCALLTYPE LoadProgress(LONG lFilesRead, LONG lFilesListed) = 0;

  protected:
    ~ITQMigrationProgress() = default;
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
    DISPID_TQMigrationSvcs2_LoadSummary = 0x60030001,
    DISPID_TQMigrationSvcs2_LoadRevisionMappingFilesWithLog = 0x60030101,
    DISPID_TQMigrationCB_SuperClasses = 0x60020001,
    DISPID_TQMigrationCB_ValidateAttribute = 0x60020101,
    DISPID_TQMigrationProgress_LoadProgress = 0x60020101,
};

// The identifiers of the type library share their last 96 bits.
extern "C" {
extern const GUID LIBID_TQMigrationSvcs;      // {38000000-...}
extern const IID IID_ITQMigrationSvcs;        // {38000101-...}
extern const IID IID_ITQMigrationCB;          // {38000102-...}
extern const IID IID_ITQMigrationSvcs2;       // {38000103-...}
extern const IID IID_ITQMigrationProgress;    // {38000104-...}
extern const CLSID CLSID_TQMigrationSvcs;     // {38000201-...}
extern const CLSID CLSID_TQMigrationCBDummy;  // {38000202-...}
}

TQ_INTERFACE_TRAITS(ITQMigrationCB, IID_ITQMigrationCB, IUnknown);
TQ_INTERFACE_TRAITS(ITQMigrationSvcs, IID_ITQMigrationSvcs, IDispatch);
TQ_INTERFACE_TRAITS(ITQMigrationSvcs2, IID_ITQMigrationSvcs2, ITQMigrationSvcs);
TQ_INTERFACE_TRAITS(ITQMigrationProgress, IID_ITQMigrationProgress, IUnknown);
