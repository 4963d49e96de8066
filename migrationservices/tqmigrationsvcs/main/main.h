// Main: the service object that hosts create, holding the mapping store and the callback.
#pragma once

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/implements.h>

#include "classmapping/revision_mapping.h"

class Main final : public tq::Implements<Main, ITQMigrationSvcs, ISupportErrorInfo> {
public:
    Main() noexcept;
    ~Main() override;
    Main(const Main&) = delete;
    Main& operator=(const Main&) = delete;

    // IDispatch: the description of the interface comes from the type library, which the
    // server shell embeds; until then every IDispatch call answers E_NOTIMPL and hosts call
    // through the function table.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                            LCID lcid, DISPID* rgDispId) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // ITQMigrationSvcs
    HRESULT STDMETHODCALLTYPE Initialise(ITQMigrationCB* pMigrationCB) override;
    HRESULT STDMETHODCALLTYPE LoadRevisionMappingFiles(BSTR bstrLoadFilePath) override;
    HRESULT STDMETHODCALLTYPE MapClass(BSTR bstrClassName, BSTR* bstrTranslatedClassName) override;
    HRESULT STDMETHODCALLTYPE MapRoute(BSTR bstrClassName, BSTR bstrRoute,
                                       BSTR* bstrTranslatedRoute) override;
    HRESULT STDMETHODCALLTYPE MapRouteOption(BSTR bstrClassName, BSTR bstrRoute, BSTR bstrOption,
                                             BSTR* bstrTranslatedEnumOption) override;
    HRESULT STDMETHODCALLTYPE MapEnumeration(BSTR bstrEnumName,
                                             BSTR* bstrTranslatedEnumName) override;
    HRESULT STDMETHODCALLTYPE MapEnumerationOption(BSTR bstrEnumName, BSTR bstrOption,
                                                   BSTR* bstrTranslatedOption) override;
    HRESULT STDMETHODCALLTYPE get_ScriptNames(BSTR bstrClassName,
                                              SAFEARRAY** ScriptNames) override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

    // The store, for the loading code and for tests that build stores directly.
    CRevisionStore& GetRevisions() noexcept { return Revisions; }
    ITQMigrationCB* GetMigrationCB() const noexcept { return MigrationCB.Get(); }

private:
    // Declared in this order so that destruction releases the log writer, then the store,
    // then the callback.
    ComPtr<ITQMigrationCB> MigrationCB;
    CRevisionStore Revisions;
    ComPtr<IUnknown> LogWriter;  // the log writer while the revision log is being written
};

// Makes a service object for the tools and tests (the class object does this for hosts).
HRESULT CreateMigrationService(REFIID riid, void** ppv) noexcept;
