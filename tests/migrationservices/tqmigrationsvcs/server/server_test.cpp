// Tests of the component's file as the platform sees it: the class object, aggregation,
// unloading, registration and creation by program identifier.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>
#include <tqplatform/paths.h>
#include <tqplatform/process.h>
#include <tqplatform/safearray.h>
#include <tqplatform/scope_exit.h>

#include "component_support.h"
#include "registry_support.h"
#include "scratch_folder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::ComponentLibrary;
using tq::test::RegistryKeyExists;
using tq::test::RegistryText;

constexpr const char* kClassKey = "CLSID\\{38000201-7A3C-4E51-9B2D-6F0C41E8A5D7}";
constexpr const char* kClassId = "{38000201-7A3C-4E51-9B2D-6F0C41E8A5D7}";
constexpr const char* kLibraryId = "{38000000-7A3C-4E51-9B2D-6F0C41E8A5D7}";

OleString Key(const std::string& path) {
    return tq::Utf8ToUtf16(path);
}

ComPtr<IClassFactory> ClassObject(const ComponentLibrary& component) {
    ComPtr<IClassFactory> factory;
    EXPECT_HR(S_OK, component.GetClassObject(CLSID_TQMigrationSvcs, IID_IClassFactory,
                                             factory.PutVoid()));
    return factory;
}

TEST(ServerTest, ExportsTheFourEntryPoints) {
    ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    for (const char* name :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}) {
        EXPECT_TRUE(component.Exports(name)) << name;
    }
    // The module object's accessor, tq::Module(), by its mangled name.
    for (const char* name : {"DllMain", "CreateMigrationService", "_ZN2tq6ModuleEv"}) {
        EXPECT_FALSE(component.Exports(name)) << name;
    }
}

TEST(ServerTest, OnlyTheServiceClassIsAvailable) {
    ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    const GUID unknown_class = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        const char* Name;
        const GUID& Class;
    };
    const Case cases[] = {
        {"the library", LIBID_TQMigrationSvcs},
        {"the callback's class", CLSID_TQMigrationCBDummy},
        {"the service interface", IID_ITQMigrationSvcs},
        {"an unknown class", unknown_class},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        int stale = 0;
        void* object = &stale;
        EXPECT_HR(CLASS_E_CLASSNOTAVAILABLE,
                  component.GetClassObject(c.Class, IID_IClassFactory, &object));
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_HR(E_POINTER,
              component.GetClassObject(CLSID_TQMigrationSvcs, IID_IClassFactory, nullptr));
    void* object = nullptr;
    EXPECT_HR(E_NOINTERFACE,
              component.GetClassObject(CLSID_TQMigrationSvcs, IID_IDispatch, &object));
    EXPECT_EQ(object, nullptr);
    EXPECT_HR(S_OK, component.CanUnloadNow());
}

TEST(ServerTest, TheClassObjectIsCachedAndLocksOnlyWhileHeldOutside) {
    ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    EXPECT_HR(S_OK, component.CanUnloadNow());
    ComPtr<IClassFactory> first = ClassObject(component);
    ComPtr<IUnknown> second;
    ASSERT_HR(S_OK,
              component.GetClassObject(CLSID_TQMigrationSvcs, IID_IUnknown, second.PutVoid()));
    EXPECT_EQ(static_cast<IUnknown*>(first.Get()), second.Get());
    EXPECT_HR(S_FALSE, component.CanUnloadNow());
    first.Reset();
    EXPECT_HR(S_FALSE, component.CanUnloadNow());
    second.Reset();
    EXPECT_HR(S_OK, component.CanUnloadNow());

    // LockServer counts on its own, apart from the references.
    ComPtr<IClassFactory> factory = ClassObject(component);
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    factory.Reset();
    EXPECT_HR(S_FALSE, component.CanUnloadNow());
    factory = ClassObject(component);
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_HR(S_OK, component.CanUnloadNow());
}

// The first requests of a freshly loaded file race to create the class object: one is made,
// every thread gets it, and the locks they took are all given back.
TEST(ServerTest, ConcurrentRequestsShareOneClassObject) {
    ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    constexpr std::size_t kThreads = 8;
    std::array<IClassFactory*, kThreads> answers{};
    std::array<HRESULT, kThreads> results{};
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < kThreads; ++index) {
        threads.emplace_back([&, index] {
            results[index] = component.GetClassObject(CLSID_TQMigrationSvcs, IID_IClassFactory,
                                                      reinterpret_cast<void**>(&answers[index]));
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t index = 0; index < kThreads; ++index) {
        EXPECT_HR(S_OK, results[index]);
        EXPECT_EQ(answers[index], answers[0]);
    }
    EXPECT_HR(S_FALSE, component.CanUnloadNow());
    for (IClassFactory* answer : answers) {
        if (answer != nullptr) {
            answer->Release();
        }
    }
    EXPECT_HR(S_OK, component.CanUnloadNow());
}

TEST(ServerTest, CreatesServiceObjectsThatKeepTheComponentLoaded) {
    ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    ComPtr<ITQMigrationSvcs> service;
    {
        ComPtr<IClassFactory> factory = ClassObject(component);
        ASSERT_TRUE(factory);
        ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_ITQMigrationSvcs, service.PutVoid()));
        EXPECT_HR(E_POINTER, factory->CreateInstance(nullptr, IID_ITQMigrationSvcs, nullptr));
        int stale = 0;
        void* object = &stale;
        EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &object));
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_HR(S_FALSE, component.CanUnloadNow());
    UniqueBstr name(OLESTR("Pump"));
    BSTR mapped = nullptr;
    EXPECT_HR(S_OK, service->MapClass(name.Get(), &mapped));
    EXPECT_EQ(mapped, nullptr);
    service.Reset();
    EXPECT_HR(S_OK, component.CanUnloadNow());
}

// A host of the component's file that asks for the second interface calls it through the same
// function table as the first.
TEST(ServerTest, TheSecondInterfaceIsCalledEarlyBound) {
    ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    ComPtr<IClassFactory> factory = ClassObject(component);
    ASSERT_TRUE(factory);
    ComPtr<ITQMigrationSvcs2> service;
    ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_ITQMigrationSvcs2, service.PutVoid()));
    tq::test::ScratchFolder scratch("tq_server_second_");
    scratch.Write("load.txt", "FileName \"rev1\" }");
    scratch.Write("rev1.txt",
                  "Version \"1\" Class \"Pump\" MapsTo \"Rotor\" { Route \"\" MapsTo \"\" }");
    UniqueBstr load(OleStringView(tq::PathToOle(scratch.Path() / "load.txt")));
    ASSERT_HR(S_OK, service->LoadRevisionMappingFilesWithLog(load.Get(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "MigrationRevision.log"));
    UniqueBstr name(OLESTR("Pump"));
    UniqueBstr mapped;
    ASSERT_HR(S_OK, service->MapClass(name.Get(), mapped.Put()));
    EXPECT_EQ(tq::test::Utf8OrNull(mapped.Get()), "Rotor");
    UniqueSafeArray summary;
    ASSERT_HR(S_OK, service->get_LoadSummary(summary.Put()));
    LONG upper = 0;
    EXPECT_HR(S_OK, SafeArrayGetUBound(summary.Get(), 1, &upper));
    EXPECT_EQ(upper, 8);
    ComPtr<ITQMigrationSvcs> first = service.As<ITQMigrationSvcs>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), static_cast<ITQMigrationSvcs*>(service.Get()));
}

// An outer object that aggregates the service and exposes its interfaces as its own.
class Outer final : public IUnknown {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppvObject = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner.Get()->QueryInterface(riid, ppvObject);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    ULONG references = 1;
    ComPtr<IUnknown> inner;
};

TEST(ServerTest, AggregatedServiceDelegatesToItsOuterObject) {
    ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    ComPtr<IClassFactory> factory = ClassObject(component);
    ASSERT_TRUE(factory);
    Outer outer;

    int stale = 0;
    void* object = &stale;
    EXPECT_HR(CLASS_E_NOAGGREGATION,
              factory->CreateInstance(&outer, IID_ITQMigrationSvcs, &object));
    EXPECT_EQ(object, nullptr);
    EXPECT_HR(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IDispatch, &object));
    EXPECT_EQ(outer.references, 1u);

    ASSERT_HR(S_OK, factory->CreateInstance(&outer, IID_IUnknown, outer.inner.PutVoid()));
    factory.Reset();
    EXPECT_EQ(outer.references, 1u);

    // The outer object hands out the service's interface; its references are the outer's.
    ComPtr<ITQMigrationSvcs> service;
    ASSERT_HR(S_OK, outer.QueryInterface(IID_ITQMigrationSvcs, service.PutVoid()));
    EXPECT_EQ(outer.references, 2u);
    ComPtr<IUnknown> identity;
    ASSERT_HR(S_OK, service->QueryInterface(IID_IUnknown, identity.PutVoid()));
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.references, 3u);
    identity.Reset();
    ComPtr<ISupportErrorInfo> error_info;
    ASSERT_HR(S_OK, service->QueryInterface(IID_ISupportErrorInfo, error_info.PutVoid()));
    EXPECT_HR(S_OK, error_info->InterfaceSupportsErrorInfo(IID_ITQMigrationSvcs));
    error_info.Reset();
    service.Reset();
    EXPECT_EQ(outer.references, 1u);

    // The inner object's own IUnknown answers for the service and is its identity.
    ComPtr<IUnknown> inner_identity;
    ASSERT_HR(S_OK, outer.inner->QueryInterface(IID_IUnknown, inner_identity.PutVoid()));
    EXPECT_EQ(inner_identity.Get(), outer.inner.Get());
    inner_identity.Reset();

    EXPECT_HR(S_FALSE, component.CanUnloadNow());
    outer.inner.Reset();
    EXPECT_HR(S_OK, component.CanUnloadNow());
}

// Every key and value that registration writes; the class key's own value differs from the
// program identifiers' in one word.
void ExpectRegistered() {
    const std::string versioned = "TQMigrationSvcs.TQMigrationSvcs.380";
    const std::string independent = "TQMigrationSvcs.TQMigrationSvcs";
    struct Case {
        std::string Key;
        const OLECHAR* Value;
        std::string Expected;
    };
    const Case cases[] = {
        {versioned, nullptr, "TQMigrationServices Main Class"},
        {versioned + "\\CLSID", nullptr, kClassId},
        {independent, nullptr, "TQMigrationServices Main Class"},
        {independent + "\\CLSID", nullptr, kClassId},
        {independent + "\\CurVer", nullptr, versioned},
        {kClassKey, nullptr, "TQMigrationSvcs Main Class"},
        {std::string(kClassKey) + "\\ProgID", nullptr, versioned},
        {std::string(kClassKey) + "\\VersionIndependentProgID", nullptr, independent},
        {std::string(kClassKey) + "\\InprocServer32", nullptr,
         tq::Utf16ToUtf8(tq::test::ComponentPath())},
        {std::string(kClassKey) + "\\InprocServer32", OLESTR("ThreadingModel"), "Apartment"},
        {std::string(kClassKey) + "\\TypeLib", nullptr, kLibraryId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(RegistryText(Key(c.Key), c.Value), c.Expected);
    }
    EXPECT_TRUE(RegistryKeyExists(Key(std::string(kClassKey) + "\\Programmable")));
    EXPECT_TRUE(RegistryKeyExists(Key(std::string("TypeLib\\") + kLibraryId)));
    // Every interface of the library, the second ones included, is marshalled from it.
    const std::pair<const char*, const char*> interfaces[] = {
        {"{38000101-7A3C-4E51-9B2D-6F0C41E8A5D7}", "ITQMigrationSvcs"},
        {"{38000102-7A3C-4E51-9B2D-6F0C41E8A5D7}", "ITQMigrationCB"},
        {"{38000103-7A3C-4E51-9B2D-6F0C41E8A5D7}", "ITQMigrationSvcs2"},
        {"{38000104-7A3C-4E51-9B2D-6F0C41E8A5D7}", "ITQMigrationProgress"},
    };
    for (const auto& [id, name] : interfaces) {
        SCOPED_TRACE(name);
        const std::string key = std::string("Interface\\") + id;
        EXPECT_EQ(RegistryText(Key(key), nullptr), name);
        EXPECT_EQ(RegistryText(Key(key + "\\ProxyStubClsid32"), nullptr),
                  "{00020424-0000-0000-C000-000000000046}");
        EXPECT_EQ(RegistryText(Key(key + "\\TypeLib"), nullptr), kLibraryId);
    }
}

void ExpectUnregistered() {
    for (const char* key :
         {"TQMigrationSvcs.TQMigrationSvcs.380", "TQMigrationSvcs.TQMigrationSvcs", kClassKey}) {
        EXPECT_FALSE(RegistryKeyExists(Key(key))) << key;
    }
    EXPECT_FALSE(RegistryKeyExists(Key(std::string("TypeLib\\") + kLibraryId)));
    EXPECT_TRUE(RegistryKeyExists(Key("CLSID")));
}

TEST(ServerTest, RegistrationRoundTrips) {
    ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    // Something of the class key that registration does not write is gone after it.
    ASSERT_TRUE(tq::test::SetRegistryText(Key(std::string(kClassKey) + "\\Leftover"), nullptr,
                                          OLESTR("old")));
    ASSERT_HR(S_OK, component.RegisterServer());
    ExpectRegistered();
    EXPECT_FALSE(RegistryKeyExists(Key(std::string(kClassKey) + "\\Leftover")));
    ASSERT_HR(S_OK, component.RegisterServer());
    ExpectRegistered();

    ASSERT_HR(S_OK, component.UnregisterServer());
    ExpectUnregistered();
}

#if !defined(_WIN32)
// Our registry is one file that processes change in turns: many registrations at once leave it
// whole, with every key of the component. (Windows' own registry is not ours to test.)
TEST(ServerTest, ConcurrentRegistrationsLeaveAValidRegistry) {
    const std::string component = tq::Utf16ToUtf8(tq::test::ComponentPath());
    // Eight processes, five registrations each; every process's status is collected.
    const std::string command =
        "pids=; for i in 1 2 3 4 5 6 7 8; do (for j in 1 2 3 4 5; do '" TQREGSVR_PATH "' -s '" +
        component + "' || exit 1; done) & pids=\"$pids $!\"; done; " +
        "for p in $pids; do wait $p || exit 1; done";
    ASSERT_EQ(tq::RunCommand(command), 0) << command;
    ExpectRegistered();
    ComponentLibrary library;
    ASSERT_HR(S_OK, library.UnregisterServer());
    ExpectUnregistered();
}
#endif

#if !defined(_WIN32)
std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A registry file that nobody may write refuses the component's registration and its
// unregistration alike as access denied, and stays as it was.
TEST(ServerTest, AReadOnlyRegistryRefusesRegistration) {
    namespace fs = std::filesystem;
    const tq::test::ScratchFolder scratch("tq_server_");
    const fs::path file = scratch.Path() / "registry";
    const char* shared = std::getenv("TQ_REGISTRY_FILE");
    const std::string shared_file = shared == nullptr ? "" : shared;
    setenv("TQ_REGISTRY_FILE", file.c_str(), 1);
    tq::ScopeExit restore([&shared_file] {
        if (shared_file.empty()) {
            unsetenv("TQ_REGISTRY_FILE");
        } else {
            setenv("TQ_REGISTRY_FILE", shared_file.c_str(), 1);
        }
    });
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read;
    const fs::perms writable = read_only | fs::perms::owner_write;
    ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());

    scratch.Write("registry", "TQREGISTRY 1\nkey \"CLSID\"\nend\n");
    fs::permissions(file, read_only);
    std::string text = ReadWhole(file);
    EXPECT_HR(E_ACCESSDENIED, component.RegisterServer());
    EXPECT_EQ(ReadWhole(file), text);
    ExpectUnregistered();

    fs::permissions(file, writable);
    ASSERT_HR(S_OK, component.RegisterServer());
    fs::permissions(file, read_only);
    text = ReadWhole(file);
    EXPECT_HR(E_ACCESSDENIED, component.UnregisterServer());
    EXPECT_EQ(ReadWhole(file), text);
    ExpectRegistered();

    fs::permissions(file, writable);
    EXPECT_HR(S_OK, component.UnregisterServer());
    ExpectUnregistered();
}
#endif

TEST(ServerTest, HostsCreateTheServiceByProgramIdentifier) {
    ComponentLibrary component;
    ASSERT_TRUE(component.Loaded());
    ASSERT_HR(S_OK, component.RegisterServer());
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    for (const OLECHAR* program_id : {OLESTR("TQMigrationSvcs.TQMigrationSvcs"),
                                      OLESTR("TQMigrationSvcs.TQMigrationSvcs.380")}) {
        SCOPED_TRACE(tq::Utf16ToUtf8(program_id));
        CLSID found{};
        ASSERT_HR(S_OK, CLSIDFromProgID(program_id, &found));
        EXPECT_TRUE(IsEqualCLSID(found, CLSID_TQMigrationSvcs));
        ComPtr<ITQMigrationSvcs> service;
        ASSERT_HR(S_OK, CoCreateInstance(found, nullptr, CLSCTX_INPROC_SERVER, IID_ITQMigrationSvcs,
                                         service.PutVoid()));
        UniqueBstr name(OLESTR("Pump"));
        BSTR mapped = nullptr;
        EXPECT_HR(S_OK, service->MapClass(name.Get(), &mapped));
        EXPECT_EQ(mapped, nullptr);
    }
    CoFreeUnusedLibraries();
    CoUninitialize();
    EXPECT_HR(S_OK, component.UnregisterServer());
}

}  // namespace

}  // namespace tq
