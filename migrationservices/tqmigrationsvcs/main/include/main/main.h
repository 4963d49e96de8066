// Main: the service object that hosts create, holding the mapping store and the callback.
#pragma once

#include <cstddef>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/implements.h>

#include "classmapping/revision_mapping.h"
#include "classmapping/revision_name_index.h"
#include "diagnostics/tqcomexception.h"

namespace tq {

class Main final : public tq::Aggregatable<Main, ITQMigrationSvcs2, ISupportErrorInfo> {
  public:
    // With an outer object the service is aggregated inside it and delegates its IUnknown.
    explicit Main(IUnknown* outer = nullptr) noexcept;
    ~Main() override;
    Main(const Main&) = delete;
    Main& operator=(const Main&) = delete;

    // IDispatch, as the component's type library describes ITQMigrationSvcs2, which holds every
    // method of ITQMigrationSvcs.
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

    // ITQMigrationSvcs2
    HRESULT STDMETHODCALLTYPE LoadRevisionMappingFilesWithLog(BSTR bstrLoadFilePath,
                                                              BSTR bstrLogFilePath) override;
    HRESULT STDMETHODCALLTYPE get_LoadSummary(SAFEARRAY** LoadSummary) override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  private:
    friend struct MainInternals;
    class RunningQuery;
    class RunningLoad;

    // Where a load writes its revision log: beside the load file, or at the path the host gave
    // (none when that is null or empty), in which case the host's callback hears of progress.
    enum class LogPlace { BesideLoadFile, AtPathGiven };
    void LoadFiles(TQComException& record, BSTR bstrLoadFilePath, LogPlace log,
                   BSTR bstrLogFilePath);
    void RequireNoLoadRunning(TQComException& record, const OLECHAR* refused) const;

    void RequireCallback(TQComException& record) const;
    // A host may call back into the service from inside a callback. Queries may nest; what
    // would replace the store or the callback under a running query is refused.
    void RequireNoQueryRunning(TQComException& record, const OLECHAR* refused) const;

    // What the queries are given of the index: none until a load has made it.
    const CRevisionNameIndex* Index() const noexcept {
        return RevisionIndex.IsBuilt() ? &RevisionIndex : nullptr;
    }

    // Declared in this order so that destruction releases the index, the store, then the
    // callback.
    ComPtr<ITQMigrationCB> MigrationCB;
    CRevisionStore Revisions;
    // Made by a load once every file is in the store, and cleared before the store changes; while
    // it is empty the queries walk every revision, with the same answers.
    CRevisionNameIndex RevisionIndex;
    // The route queries of this object that are asking the host right now.
    int QueriesRunning = 0;
    // Whether a load of this object is telling the host of its progress right now.
    bool LoadRunning = false;
    // The files the last load read whole, for its summary.
    std::size_t FilesLoaded = 0;
};

// What tests and benchmarks reach inside a service object: the store they build or inspect
// directly, and the callback it holds. Hosts have only the interfaces. A store handed out to be
// changed may no longer be the one the index was made over, so the index goes with it and the
// queries walk every revision; a store only read keeps it.
struct MainInternals {
    static CRevisionStore& Revisions(Main& service) noexcept {
        service.RevisionIndex.Clear();
        return service.Revisions;
    }
    static const CRevisionStore& Revisions(const Main& service) noexcept {
        return service.Revisions;
    }
    static bool HasIndex(const Main& service) noexcept { return service.Index() != nullptr; }
    static ITQMigrationCB* Callback(const Main& service) noexcept {
        return service.MigrationCB.Get();
    }
};

// The one way a service object is made: by the class object for hosts (with their outer object
// when they aggregate it) and by the tools and tests. With an outer object only IID_IUnknown
// may be asked for (CLASS_E_NOAGGREGATION otherwise); a failed query destroys the new object.
HRESULT CreateMigrationService(IUnknown* outer, REFIID riid, void** ppv) noexcept;
inline HRESULT CreateMigrationService(REFIID riid, void** ppv) noexcept {
    return CreateMigrationService(nullptr, riid, ppv);
}

}  // namespace tq
