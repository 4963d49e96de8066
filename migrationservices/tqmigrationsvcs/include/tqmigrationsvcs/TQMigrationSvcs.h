// The automation interfaces of the migration services and their identifiers, for hosts.
// docs/hosting.md is the full reference; the comments here say the same briefly. What every
// method of the service shares:
//   - Names are BSTRs compared ignoring the case of A-Z. A null BSTR is an absent name, which
//     nothing maps; an empty one is a name that no mapping file can hold.
//   - An output BSTR is written only with an answer, as a new string the caller frees. When
//     nothing maps it is left exactly as passed (neither written nor freed), so initialise it
//     to null and read "still null" as "not mapped". The service never frees a string passed in
//     an output.
//   - S_OK also when nothing maps. A null output pointer gives E_POINTER; E_OUTOFMEMORY may come
//     from any call. Every failure leaves error information (ISupportErrorInfo answers S_OK for
//     both service interfaces): the source "TQMigrationSvcs::METHOD" and an error chain, lines
//     <TQError Desc="..." Src="..." Activity="..." HR="..." /> (each attribute only when it has
//     a value), the newest first, separated by CR LF. Each call starts its chain afresh.
//   - The class is apartment-threaded: call an object on the thread that made it.
#pragma once

#include <tqplatform/automation.h>

// The host's callback: the service asks it about the host's own class model, only from inside
// MapRoute and MapRouteOption, on the caller's thread. The object must count its references:
// the service holds one from Initialise on. It may call the service back (see Initialise and
// the loads for what is then refused).
struct ITQMigrationCB : IUnknown {
    // DISPID 0x60020001: the superclasses of a class, as a safe array of VARIANT or BSTR.
    // strClassName is the class as the query names it (for partial routes also as the revisions
    // renamed it), possibly null. *SuperClasses is null on entry; the host writes a
    // one-dimensional array of any lower bound, in the order to try, which the service destroys
    // (null, empty or of another type: no superclasses). A failure fails the route query, the
    // host's own error information at the bottom of its chain.
    virtual HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR strClassName,
                                                       SAFEARRAY** SuperClasses) = 0;
    // DISPID 0x60020101: whether an attribute exists on a class, and the class of its value.
    // Asked step by step about a route that a pattern or partial route produced, and about
    // the covered steps of a partial route without OfClass. The first step's class is the
    // class as the revision's mapping spells it, each later one the class returned for the
    // step before. strIndex is the step's index without its parentheses or
    // brackets, empty for none and for the last name. *pbIsValid comes in as VARIANT_FALSE for
    // a step and as the previous step's answer for the last name; the host writes VARIANT_TRUE
    // or VARIANT_FALSE (unwritten, it stays). *strReturnClass is null on entry; for an accepted
    // step the host writes the value's class (null or empty for a plain value), which the
    // service frees. A failure does not fail the query: the check ends there and the route
    // counts as accepted, so a host that cannot answer returns S_OK and VARIANT_FALSE.
    virtual HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR strClassName, BSTR strAttribute,
                                                        BSTR strIndex, VARIANT_BOOL* pbIsValid,
                                                        BSTR* strReturnClass) = 0;

  protected:
    // Objects are destroyed through Release, never through an interface pointer.
    ~ITQMigrationCB() = default;
};

// The service: a dual interface; the function table after IDispatch's is in this order.
// QueryInterface answers IUnknown, IDispatch (which is ITQMigrationSvcs2), ITQMigrationSvcs,
// ITQMigrationSvcs2 and ISupportErrorInfo, and E_NOINTERFACE for anything else.
struct ITQMigrationSvcs : IDispatch {
    // DISPID 0x60020101: gives the service the host's callback, which route queries need, and
    // lets go of the one it held; null lets go of it. The same callback again changes nothing.
    // S_OK; E_UNEXPECTED from inside a route query's callback with another callback or null.
    virtual HRESULT STDMETHODCALLTYPE Initialise(ITQMigrationCB* pMigrationCB) = 0;
    // DISPID 0x60020102: forgets what the service held, reads the load file and each mapping
    // file it lists (its folder, the listed name plus ".txt"), and writes MigrationRevision.log
    // beside the load file. The path must hold a directory separator (E_INVALIDARG); null or
    // empty gives E_INVALIDARG. A failed load keeps the files read whole before the failure and
    // writes no log: the system's code for a file that cannot be opened or read, 0x80040200 for
    // a syntax error. E_UNEXPECTED from inside a callback of a running query or load.
    virtual HRESULT STDMETHODCALLTYPE LoadRevisionMappingFiles(BSTR bstrLoadFilePath) = 0;
    // DISPID 0x60020103: the class's name in the latest revision loaded. Nothing maps for a
    // null or empty name or before a load: the output is left as passed. Never asks the host.
    virtual HRESULT STDMETHODCALLTYPE MapClass(BSTR bstrClassName,
                                               BSTR* bstrTranslatedClassName) = 0;
    // DISPID 0x60020104: the route of an attribute of the class, in the latest revision. A null
    // class or route gives S_OK at once, the output left as passed. Needs the callback
    // (E_UNEXPECTED without one). The output is read on entry: one that is neither null nor
    // empty counts as found already, so that the superclasses and partial routes are not
    // tried; it is written only with an answer that differs from it. A failure of the host's
    // SuperClasses is returned with the host's error information below the service's.
    virtual HRESULT STDMETHODCALLTYPE MapRoute(BSTR bstrClassName, BSTR bstrRoute,
                                               BSTR* bstrTranslatedRoute) = 0;
    // DISPID 0x60020105: the new name of an option of the enumeration that the route holds.
    // Needs the callback even for null arguments (E_UNEXPECTED); a null class, route or option
    // is an absent name, searched for (the host may be asked) and never mapped. The output is
    // read on entry and left as passed as MapRoute's is. A host failure while a partial route
    // is completed leaves the option unmapped with S_OK, the host's chain on the thread.
    virtual HRESULT STDMETHODCALLTYPE MapRouteOption(BSTR bstrClassName, BSTR bstrRoute,
                                                     BSTR bstrOption,
                                                     BSTR* bstrTranslatedEnumOption) = 0;
    // DISPID 0x60020106: the enumeration's name in the latest revision; as MapClass.
    virtual HRESULT STDMETHODCALLTYPE MapEnumeration(BSTR bstrEnumName,
                                                     BSTR* bstrTranslatedEnumName) = 0;
    // DISPID 0x60020107: an option of the enumeration (under its old name) in the latest
    // revision; a null enumeration or option maps nothing, the output left as passed.
    virtual HRESULT STDMETHODCALLTYPE MapEnumerationOption(BSTR bstrEnumName, BSTR bstrOption,
                                                           BSTR* bstrTranslatedOption) = 0;
    // DISPID 0x60020001: the read-only property ScriptNames: the scripts that apply to the
    // class in any revision, each once, as a new safe array of VARIANT (VT_BSTR, lower bound 1)
    // that the caller destroys; empty (upper bound 0) for a null name or none.
    virtual HRESULT STDMETHODCALLTYPE get_ScriptNames(BSTR bstrClassName,
                                                      SAFEARRAY** ScriptNames) = 0;

  protected:
    ~ITQMigrationSvcs() = default;
};

// The service's second interface, for new hosts: every method of ITQMigrationSvcs, then two of
// its own. Early-bound hosts that ask for ITQMigrationSvcs see nothing of it; the service's
// IDispatch is this interface, so late-bound scripts see the methods of both.
struct ITQMigrationSvcs2 : ITQMigrationSvcs {
    // DISPID 0x60030101: the same load as LoadRevisionMappingFiles, with the same results and
    // chains under its own source name, with the revision log written to bstrLogFilePath, or
    // no log at all when that is null or empty. When the host callback also answers
    // ITQMigrationProgress (asked once, before the load), it hears of every file read.
    virtual HRESULT STDMETHODCALLTYPE LoadRevisionMappingFilesWithLog(BSTR bstrLoadFilePath,
                                                                      BSTR bstrLogFilePath) = 0;
    // DISPID 0x60030001: the read-only property LoadSummary, what the last load left in the
    // service: a safe array of VARIANT (lower bound 1) whose elements are (name, count) pairs,
    // each a safe array of two VARIANTs (lower bound 1), a BSTR and a VT_I4, in this order:
    // "Files", "Revisions", "Classes", "Routes", "Enumerations", "Options", "Scripts",
    // "Duplicates". All 0 before a load; after a failed one, the files read whole before it.
    virtual HRESULT STDMETHODCALLTYPE get_LoadSummary(SAFEARRAY** LoadSummary) = 0;

  protected:
    ~ITQMigrationSvcs2() = default;
};

// An optional second interface of the host's callback object: a load through
// LoadRevisionMappingFilesWithLog asks the callback for it and, when it is there, tells it how
// far the load has got: once the load file is read (0 of the files listed) and after each file
// read whole. What it returns does not change the load. From there a host may ask queries,
// which see the files read so far, and call Initialise; a second load is refused with
// E_UNEXPECTED.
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
