// Main: the service object that hosts create, holding the mapping store and the callback.
#pragma once

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/implements.h>

#include <tqxmlutils/tqxmlutils.h>

#include "classmapping/revision_mapping.h"
#include "diagnostics/tqcomexception.h"

class Main final : public tq::Aggregatable<Main, ITQMigrationSvcs, ISupportErrorInfo> {
  public:
    // With an outer object the service is aggregated inside it and delegates its IUnknown.
    explicit Main(IUnknown* outer = nullptr) noexcept;
    ~Main() override;
    Main(const Main&) = delete;
    Main& operator=(const Main&) = delete;

    // IDispatch, as the component's type library describes ITQMigrationSvcs.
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
    HRESULT STDMETHODCALLTYPE get_ScriptNames(BSTR bstrClassName, SAFEARRAY** ScriptNames) override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

    // The migration revision log, written by a load into the load file's folder; each
    // operation writes one level of the store.
    HRESULT WriteRevisionMappingsDataToFile(const OLECHAR* load_file_path) noexcept;
    HRESULT WriteMigrationClassDataToFile(const CRevisionMapping& revision) noexcept;
    HRESULT WriteMigrationEnumDataToFile(const CRevisionMapping& revision) noexcept;
    HRESULT WriteClassMappingDataToFile(const CClassMapping& mapping) noexcept;
    HRESULT WriteRouteMappingDataToFile(const CRouteMapping& mapping) noexcept;
    HRESULT WriteEnumMappingDataToFile(const CEnumMapping& mapping) noexcept;

    // The store, for the loading code and for tests that build stores directly.
    CRevisionStore& GetRevisions() noexcept { return Revisions; }
    ITQMigrationCB* GetMigrationCB() const noexcept { return MigrationCB.Get(); }

  private:
    // The route queries' shared step: the route through the host's superclasses of a class.
    HRESULT MapInheritedRoute(const CNameString& class_name, const CNameString& route,
                              CNameString& out_route, const CNameString& option,
                              CNameString& out_option) noexcept;
    void RequireCallback(TQComException& record) const;

    // The lines of the revision log; a failed write fails the log.
    void WriteText(TQComException& record, OleStringView text);
    void WriteLabelLine(TQComException& record, const OLECHAR* label, const CNameString& value);
    void WriteCountLine(TQComException& record, const OLECHAR* label, std::size_t count);
    void WriteRule(TQComException& record);
    void WriteEmptyLine(TQComException& record);

    // Declared in this order so that destruction releases the log writer, then the store,
    // then the callback.
    ComPtr<ITQMigrationCB> MigrationCB;
    CRevisionStore Revisions;
    ComPtr<itqXMLFileWriter> LogWriter;  // set only while the revision log is being written
};

// Makes a service object for the tools and tests (the class object does this for hosts).
HRESULT CreateMigrationService(REFIID riid, void** ppv) noexcept;
