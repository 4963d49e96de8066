// An older component, for tqmigrate's tests: its service object has ITQMigrationSvcs and an
// IDispatch that knows only that interface's members, and no ITQMigrationSvcs2. Each call goes
// to a service object of the real component beside this file. A class name of its own,
// "Unanswerable", fails MapClass with error information, so that the tests see a query that
// the service fails.
#include <atomic>
#include <new>
#include <string>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/automation.h>
#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>
#include <tqplatform/implements.h>
#include <tqplatform/inproc_entry.h>
#include <tqplatform/modules.h>
#include <tqplatform/oletext.h>
#include <tqplatform/regkey.h>

#include "server_registration.h"

#ifndef TQ_COMPONENT_FILE_NAME
#error "the build names the component's file in TQ_COMPONENT_FILE_NAME"
#endif

namespace {

// Set by DllMain when the module is attached; OwnPath, and through it loading and registration,
// depend on it.
HINSTANCE g_instance = nullptr;
// Live objects and locks: while any is left, the module cannot be unloaded.
std::atomic<long> g_locks{0};

constexpr const OLECHAR* kProgramId = OLESTR("TQMigrationSvcs.TQMigrationSvcs");
// Compared exactly, letter case included.
constexpr const OLECHAR* kUnanswerable = OLESTR("Unanswerable");

OleString OwnPath() {
    return tq::ModuleFileName(g_instance);
}

// Keeps the last separator: a path ending in \older.dll becomes the same folder with the real
// file's name. The full path matters, because a bare name would leave the choice of file to the
// system's search order.
OleString RealComponentPath() {
    const OleString own = OwnPath();
    const std::size_t separator = own.find_last_of(OLESTR("\\/"));
    return (separator == OleString::npos ? OleString() : own.substr(0, separator + 1)) +
           tq::Utf8ToUtf16(TQ_COMPONENT_FILE_NAME);
}

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// The real component, loaded for as long as this module is.
class RealComponent {
  public:
    // A failed load is not reported here; Module stays null and CreateService has to check it
    // before use.
    RealComponent() : Module(LoadLibraryW(RealComponentPath().c_str())) {}
    RealComponent(const RealComponent&) = delete;
    RealComponent& operator=(const RealComponent&) = delete;
    ~RealComponent() = default;  // left loaded: its objects may outlive this one

    // Asks the real module for its class object directly and not through CoCreateInstance: this
    // file registers itself under the same CLSID, so COM could lead straight back here.
    HRESULT CreateService(ComPtr<ITQMigrationSvcs>& service) const {
        if (Module == nullptr) {
            return HRESULT_FROM_WIN32(GetLastError());
        }
        auto get_class_object =
            tq::ProcedureAs<GetClassObjectFunction>(GetProcAddress(Module, "DllGetClassObject"));
        if (get_class_object == nullptr) {
            return E_NOINTERFACE;
        }
        ComPtr<IClassFactory> factory;
        HRESULT hr = get_class_object(CLSID_TQMigrationSvcs, IID_IClassFactory, factory.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
        return factory->CreateInstance(nullptr, IID_ITQMigrationSvcs, service.PutVoid());
    }
    // The type information describes ITQMigrationSvcs alone, and this limits the names and DISPIDs
    // that OlderService answers to. REGKIND_NONE loads the library without writing it to the
    // registry.
    HRESULT ServiceTypeInfo(ComPtr<ITypeInfo>& info) const {
        ComPtr<ITypeLib> library;
        HRESULT hr = LoadTypeLibEx(RealComponentPath().c_str(), REGKIND_NONE, library.Put());
        if (FAILED(hr)) {
            return hr;
        }
        return library->GetTypeInfoOfGuid(IID_ITQMigrationSvcs, info.Put());
    }

  private:
    HMODULE Module;
};

// Loaded at the first request for a service and not in DllMain, where calling LoadLibrary can
// deadlock on the loader's lock. The language makes this initialisation run once even when threads
// race for it.
const RealComponent& Real() {
    static const RealComponent component;
    return component;
}

// Wraps one service of the real component. The interface's own methods pass their arguments and
// results through unchanged, MapClass with one exception. The IDispatch methods are answered here
// from Info and not passed to Inner: a late-bound call handed to Inner would run the real MapClass
// and miss that exception.
class OlderService final : public tq::Implements<OlderService, ITQMigrationSvcs> {
  public:
    // Takes over both references. Counting the object keeps DllCanUnloadNow from agreeing while a
    // service is alive; the destructor undoes it.
    OlderService(ComPtr<ITQMigrationSvcs> inner, ComPtr<ITypeInfo> info) noexcept
        : Inner(std::move(inner)), Info(std::move(info)) {
        ++g_locks;
    }
    OlderService(const OlderService&) = delete;
    OlderService& operator=(const OlderService&) = delete;
    ~OlderService() override { --g_locks; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
        if (pctinfo == nullptr) {
            return E_POINTER;
        }
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID /*lcid*/,
                                          ITypeInfo** ppTInfo) override {
        if (ppTInfo == nullptr) {
            return E_POINTER;
        }
        *ppTInfo = nullptr;
        // There is one type description, so 0 is the only valid index. The output is already null
        // when this fails.
        if (iTInfo != 0) {
            return DISP_E_BADINDEX;
        }
        // The caller gets a reference of its own to release; without this AddRef that release
        // would take away the one Info holds.
        Info->AddRef();
        *ppTInfo = Info.Get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID /*riid*/, LPOLESTR* rgszNames, UINT cNames,
                                            LCID /*lcid*/, DISPID* rgDispId) override {
        // Names are looked up in the type information of ITQMigrationSvcs alone, so a member that
        // only a newer interface has is unknown here.
        return DispGetIDsOfNames(Info.Get(), rgszNames, cNames, rgDispId);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID /*riid*/, LCID /*lcid*/,
                                     WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
        // DispInvoke calls through the vtable that the type information describes, so it must be
        // given exactly the ITQMigrationSvcs pointer. The call then lands in the overrides below,
        // and late-bound and early-bound callers get the same answers.
        return DispInvoke(static_cast<ITQMigrationSvcs*>(this), Info.Get(), dispIdMember, wFlags,
                          pDispParams, pVarResult, pExcepInfo, puArgErr);
    }

    HRESULT STDMETHODCALLTYPE Initialise(ITQMigrationCB* pMigrationCB) override {
        return Inner->Initialise(pMigrationCB);
    }
    HRESULT STDMETHODCALLTYPE LoadRevisionMappingFiles(BSTR bstrLoadFilePath) override {
        return Inner->LoadRevisionMappingFiles(bstrLoadFilePath);
    }
    HRESULT STDMETHODCALLTYPE MapClass(BSTR bstrClassName, BSTR* bstrTranslatedClassName) override {
        // The null check comes first because a string cannot be built from a null pointer. A null
        // name goes on to the real service, which decides what it means.
        if (bstrClassName != nullptr && OleString(bstrClassName) == kUnanswerable) {
            return Fail(OLESTR("TQOlderMigrationSvcs::MapClass"),
                        OLESTR("The older component cannot answer this class"));
        }
        return Inner->MapClass(bstrClassName, bstrTranslatedClassName);
    }
    HRESULT STDMETHODCALLTYPE MapRoute(BSTR bstrClassName, BSTR bstrRoute,
                                       BSTR* bstrTranslatedRoute) override {
        return Inner->MapRoute(bstrClassName, bstrRoute, bstrTranslatedRoute);
    }
    HRESULT STDMETHODCALLTYPE MapRouteOption(BSTR bstrClassName, BSTR bstrRoute, BSTR bstrOption,
                                             BSTR* bstrTranslatedEnumOption) override {
        return Inner->MapRouteOption(bstrClassName, bstrRoute, bstrOption,
                                     bstrTranslatedEnumOption);
    }
    HRESULT STDMETHODCALLTYPE MapEnumeration(BSTR bstrEnumName,
                                             BSTR* bstrTranslatedEnumName) override {
        return Inner->MapEnumeration(bstrEnumName, bstrTranslatedEnumName);
    }
    HRESULT STDMETHODCALLTYPE MapEnumerationOption(BSTR bstrEnumName, BSTR bstrOption,
                                                   BSTR* bstrTranslatedOption) override {
        return Inner->MapEnumerationOption(bstrEnumName, bstrOption, bstrTranslatedOption);
    }
    HRESULT STDMETHODCALLTYPE get_ScriptNames(BSTR bstrClassName,
                                              SAFEARRAY** ScriptNames) override {
        return Inner->get_ScriptNames(bstrClassName, ScriptNames);
    }

  private:
    // E_FAIL with error information, as a failing service leaves it.
    static HRESULT Fail(const OLECHAR* source, const OLECHAR* description) {
        // The error information is an extra: if it cannot be created, the caller still gets
        // E_FAIL.
        ComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
            // The casts are needed because ICreateErrorInfo declares its text parameters without
            // const.
            create->SetSource(const_cast<LPOLESTR>(source));
            create->SetDescription(const_cast<LPOLESTR>(description));
            ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
            // Sets the error object of the current thread, where the caller can fetch it with
            // GetErrorInfo after seeing the failure.
            SetErrorInfo(0, info.Get());
        }
        return E_FAIL;
    }

    // A service of its own for each OlderService, so mappings loaded through one are not loaded
    // through another by this class.
    ComPtr<ITQMigrationSvcs> Inner;
    ComPtr<ITypeInfo> Info;
};

// The factory COM receives from DllGetClassObject. It counts in g_locks like the services, so the
// module stays loaded while a client holds only the factory.
class ClassObject final : public tq::Implements<ClassObject, IClassFactory> {
  public:
    ClassObject() noexcept { ++g_locks; }
    ClassObject(const ClassObject&) = delete;
    ClassObject& operator=(const ClassObject&) = delete;
    ~ClassObject() override { --g_locks; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        *ppvObject = nullptr;
        // An outer object would need a separate inner IUnknown, which this class does not provide.
        if (pUnkOuter != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        // Exceptions must not cross a COM boundary, so running out of memory becomes an HRESULT.
        try {
            ComPtr<ITQMigrationSvcs> inner;
            HRESULT hr = Real().CreateService(inner);
            if (FAILED(hr)) {
                return hr;
            }
            // Fetched before the object is made, so an OlderService never exists without the type
            // information its IDispatch methods use unchecked.
            ComPtr<ITypeInfo> info;
            hr = Real().ServiceTypeInfo(info);
            if (FAILED(hr)) {
                return hr;
            }
            // The temporary pointer holds the object until the statement ends, and QueryInterface
            // adds the caller's reference. If riid is not supported, the temporary's release
            // destroys the object and nothing leaks.
            return tq::MakeObject<OlderService>(std::move(inner), std::move(info))
                ->QueryInterface(riid, ppvObject);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // Each call with TRUE needs one with FALSE later; both change the same counter as the live
    // objects.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
        if (fLock != FALSE) {
            ++g_locks;
        } else {
            --g_locks;
        }
        return S_OK;
    }
};

// Used for registering and for removing, so that both work on the same key.
OleString ClassKey() {
    return OLESTR("CLSID\\") + tq::GuidText(CLSID_TQMigrationSvcs);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        // The module has no use for thread notices, so the system is told not to send them.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // This module serves one class, under the CLSID of the real component; that is how a client
    // creating the service by its usual identifier gets this one.
    if (!IsEqualCLSID(rclsid, CLSID_TQMigrationSvcs)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    try {
        return tq::MakeObject<ClassObject>()->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllCanUnloadNow() {
    // The one counter covers services, factories and server locks, so zero means that none of them
    // is left.
    return g_locks.load() == 0 ? S_OK : S_FALSE;
}

// The service's program identifier and class, served from this file.
STDAPI DllRegisterServer() {
    try {
        const OleString path = OwnPath();
        const OleString clsid = tq::GuidText(CLSID_TQMigrationSvcs);
        // Each step runs only if those before it succeeded. An empty path stops it before the
        // first key, as it would register a server that cannot be found. The program identifier
        // leads to the CLSID, and the CLSID's InprocServer32 key leads to this file.
        const bool registered =
            !path.empty() &&
            tq::test::RegisterKey(kProgramId, OLESTR("Older TQMigrationServices")) &&
            tq::test::RegisterKey(OleString(kProgramId) + OLESTR("\\CLSID"), clsid) &&
            tq::test::RegisterKey(ClassKey(), OLESTR("Older TQMigrationSvcs")) &&
            tq::test::RegisterKey(ClassKey() + OLESTR("\\InprocServer32"), path,
                                  OLESTR("ThreadingModel"), OLESTR("Apartment"));
        return registered ? S_OK : SELFREG_E_CLASS;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllUnregisterServer() {
    try {
        // Removing the program identifier's tree takes its CLSID subkey along, and removing the
        // class key takes InprocServer32, so two calls undo the four keys written.
        return tq::test::RemoveTree(kProgramId) && tq::test::RemoveTree(ClassKey())
                   ? S_OK
                   : SELFREG_E_CLASS;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
