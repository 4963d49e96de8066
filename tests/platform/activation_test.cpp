// In-process activation: ProgIDs, class objects and instances of the test server, failures of
// registration and loading, unloading unused servers, and the library's per-thread count; on
// POSIX against a registry file of the test's own, under Wine against the real COM library
// with registrations of the test process's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tqplatform/regkey.h>

#include "loaded_server.h"
#include "test_server.h"
#include "test_support.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

TQ_INTERFACE_TRAITS(tq::test::ITQTestObject, tq::test::IID_ITQTestObject, IUnknown);

namespace {

namespace fs = std::filesystem;
using tq::GuidText;
using tq::test::EnvironmentNumber;
using tq::test::FileNameOf;
using tq::test::ITQTestObject;
using tq::test::kServerPath;
using tq::test::LoadedServer;
using tq::test::Notifications;
using tq::test::U8;

unsigned ProcessId() {
#if defined(_WIN32)
    return static_cast<unsigned>(_getpid());
#else
    return static_cast<unsigned>(getpid());
#endif
}

const OleString kNotAServerPath = tq::Utf8ToUtf16(TQ_NOT_A_SERVER_PATH);

struct TaskMemory {
    void operator()(void* memory) const noexcept { CoTaskMemFree(memory); }
};
using UniqueTaskText = std::unique_ptr<OLECHAR, TaskMemory>;

// The test's classes and ProgIDs carry its process number, so that tests running side by side
// under Wine, where the registry is shared, never see each other's.
class ActivationTest : public ::testing::Test {
  protected:
    void SetUp() override {
#if !defined(_WIN32)
        folder_ = fs::temp_directory_path() /
                  ("tq_activation_" + std::to_string(ProcessId()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        setenv("TQ_REGISTRY_FILE", (folder_ / "registry").c_str(), 1);
#endif
        // Never the member that the server's own registration uses.
        clsid_ = tq::test::TestClass((ProcessId() & 0x0FFFFFFFU) | 0x20000000U);
        prefix_ = tq::Utf8ToUtf16("TQPlatformTest." + std::to_string(ProcessId()) + ".");
        ASSERT_HR(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    }
    void TearDown() override {
        CoUninitialize();
        for (const OleString& key : written_) {
            LONG removed = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
            EXPECT_TRUE(removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND);
        }
#if !defined(_WIN32)
        unsetenv("TQ_REGISTRY_FILE");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
#endif
    }

    OleString ProgId(const char* name) const {
        return prefix_ + tq::Utf8ToUtf16(name);
    }
    OleString ClassKey(REFCLSID clsid) const {
        return OLESTR("CLSID\\") + GuidText(clsid);
    }

    // Sets a value below HKEY_CLASSES_ROOT\path (its default for a null name); the ProgID's
    // key, or the class's key below CLSID, is removed at the end.
    void SetText(const OleString& path, const OLECHAR* name, const OleString& text) {
        std::size_t end = path.find(OLESTR('\\'));
        if (path.compare(0, end, OLESTR("CLSID")) == 0) {
            end = path.find(OLESTR('\\'), end + 1);
        }
        written_.push_back(path.substr(0, end));
        UniqueRegKey key;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, key.Put(), nullptr),
            ERROR_SUCCESS);
        ASSERT_EQ(
            RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(OLECHAR))),
            ERROR_SUCCESS);
    }

    void Register(REFCLSID clsid, const OleString& library) {
        SetText(ClassKey(clsid) + OLESTR("\\InprocServer32"), nullptr, library);
        SetText(ClassKey(clsid) + OLESTR("\\InprocServer32"), OLESTR("ThreadingModel"),
                OLESTR("Apartment"));
    }

    CLSID clsid_ = GUID_NULL;
    OleString prefix_;
    std::vector<OleString> written_;
    fs::path folder_;
};

TEST_F(ActivationTest, ClassFromProgId) {
    const CLSID other = tq::test::TestClass(clsid_.Data1 + 1);
    SetText(ProgId("Object.1") + OLESTR("\\CLSID"), nullptr, GuidText(clsid_));
    SetText(ProgId("Object") + OLESTR("\\CurVer"), nullptr, ProgId("Object.1"));
    SetText(ProgId("Both") + OLESTR("\\CLSID"), nullptr, GuidText(other));
    SetText(ProgId("Both") + OLESTR("\\CurVer"), nullptr, ProgId("Object.1"));
    SetText(ProgId("NotAGuid") + OLESTR("\\CLSID"), nullptr, OLESTR("not a class"));
    SetText(ProgId("Empty"), nullptr, OLESTR("a ProgID without its class"));

    struct Case {
        OleString ProgId;
        HRESULT Expected;
        CLSID Class;
    };
    const Case cases[] = {
        {ProgId("Object.1"), S_OK, clsid_},
        {ProgId("OBJECT.1"), S_OK, clsid_},
#if !defined(_WIN32)
        // A version-independent ProgID without a class of its own gives its current
        // version's, as documented; Wine does not follow CurVer.
        {ProgId("Object"), S_OK, clsid_},
#endif
        {ProgId("Both"), S_OK, other},  // its own class comes first
        {ProgId("NotAGuid"), CO_E_CLASSSTRING, GUID_NULL},
        {ProgId("Empty"), CO_E_CLASSSTRING, GUID_NULL},
        {ProgId("Unknown"), CO_E_CLASSSTRING, GUID_NULL},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(U8(test.ProgId));
        CLSID found = GUID_NULL;
        EXPECT_HR(test.Expected, CLSIDFromProgID(test.ProgId.c_str(), &found));
        if (test.Expected == S_OK) {
            EXPECT_EQ(U8(GuidText(found)), U8(GuidText(test.Class)));
        }
    }
    CLSID found = GUID_NULL;
    EXPECT_HR(E_INVALIDARG, CLSIDFromProgID(nullptr, &found));
    EXPECT_HR(E_INVALIDARG, CLSIDFromProgID(ProgId("Object").c_str(), nullptr));
}

TEST_F(ActivationTest, ProgIdFromClass) {
    SetText(ClassKey(clsid_) + OLESTR("\\ProgID"), nullptr, ProgId("Object.1"));
    LPOLESTR text = nullptr;
    ASSERT_HR(S_OK, ProgIDFromCLSID(clsid_, &text));
    UniqueTaskText prog_id(text);
    EXPECT_EQ(U8(prog_id.get()), U8(ProgId("Object.1")));

    text = nullptr;
    EXPECT_HR(REGDB_E_CLASSNOTREG, ProgIDFromCLSID(tq::test::TestClass(clsid_.Data1 + 1), &text));
    EXPECT_EQ(text, nullptr);
}

TEST_F(ActivationTest, CreateInstanceEndToEnd) {
    Register(clsid_, kServerPath);
    Notifications notified;
    ComPtr<ITQTestObject> object;
    ASSERT_HR(S_OK, CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER,
                                     tq::test::IID_ITQTestObject, object.PutVoid()));
    CLSID made_as = GUID_NULL;
    UniqueBstr path;
    ASSERT_HR(S_OK, object->Describe(&made_as, path.Put()));
    EXPECT_EQ(U8(GuidText(made_as)), U8(GuidText(clsid_)));
    EXPECT_EQ(U8(path.View()), U8(kServerPath));

    // A second object comes from the server already loaded.
    ComPtr<IUnknown> second;
    ASSERT_HR(S_OK, CoCreateInstance(clsid_, nullptr, CLSCTX_ALL, IID_IUnknown, second.PutVoid()));
    EXPECT_EQ(notified.Attaches(), 1U);
    EXPECT_EQ(EnvironmentNumber(tq::test::kLastInstance),
              reinterpret_cast<std::uintptr_t>(LoadedServer()));
}

TEST_F(ActivationTest, TheClassObjectAnswersForItsClass) {
    Register(clsid_, kServerPath);
    ComPtr<IClassFactory> factory;
    ASSERT_HR(S_OK, CoGetClassObject(clsid_, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     factory.PutVoid()));
    tq::test::CountingUnknown outer;
    ComPtr<IUnknown> object;
    EXPECT_HR(CLASS_E_NOAGGREGATION,
              factory->CreateInstance(&outer, IID_IUnknown, object.PutVoid()));
    EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IDispatch, object.PutVoid()));
    EXPECT_EQ(object.Get(), nullptr);

    // The library serves only its own family of classes.
    CLSID stranger = clsid_;
    stranger.Data2 = static_cast<WORD>(stranger.Data2 + 1);
    Register(stranger, kServerPath);
    EXPECT_HR(CLASS_E_CLASSNOTAVAILABLE, CoGetClassObject(stranger, CLSCTX_INPROC_SERVER, nullptr,
                                                          IID_IClassFactory, factory.PutVoid()));
}

TEST_F(ActivationTest, ClassesThatCannotBeMade) {
    const CLSID unregistered = tq::test::TestClass(clsid_.Data1 + 1);
    const CLSID without_server = tq::test::TestClass(clsid_.Data1 + 2);
    const CLSID missing_library = tq::test::TestClass(clsid_.Data1 + 3);
    const CLSID not_a_server = tq::test::TestClass(clsid_.Data1 + 4);
    SetText(ClassKey(without_server), nullptr, OLESTR("a class without a server"));
    OleString missing = kServerPath;
    missing.insert(missing.find_last_of(OLESTR("/\\")) + 1, OLESTR("TQNoSuch"));
    Register(missing_library, missing);
    Register(not_a_server, kNotAServerPath);
    Register(clsid_, kServerPath);

    // Wine reports a server that does not load as E_ACCESSDENIED and one without
    // DllGetClassObject as CO_E_DLLNOTFOUND; these codes are Windows' and only checked here.
    struct Case {
        const char* What;
        CLSID Class;
        DWORD Context;
        HRESULT Expected;
        bool WineAgrees;
    };
    const Case cases[] = {
        {"not registered", unregistered, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, true},
        {"no InprocServer32", without_server, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, true},
        {"only a local server asked for", clsid_, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG, true},
        {"library missing", missing_library, CLSCTX_INPROC_SERVER,
         HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), false},
        {"library without DllGetClassObject", not_a_server, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL,
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.What);
        ComPtr<IUnknown> object;
        HRESULT created =
            CoCreateInstance(test.Class, nullptr, test.Context, IID_IUnknown, object.PutVoid());
        EXPECT_EQ(object.Get(), nullptr);
        ComPtr<IClassFactory> factory;
        HRESULT got = CoGetClassObject(test.Class, test.Context, nullptr, IID_IClassFactory,
                                       factory.PutVoid());
        EXPECT_EQ(factory.Get(), nullptr);
#if defined(_WIN32)
        if (!test.WineAgrees) {
            EXPECT_TRUE(FAILED(created) && FAILED(got));
            continue;
        }
#endif
        EXPECT_HR(test.Expected, created);
        EXPECT_HR(test.Expected, got);
    }
    // A library that is no server is not kept loaded.
    EXPECT_EQ(GetModuleHandleW(FileNameOf(kNotAServerPath).c_str()), nullptr);
    EXPECT_HR(E_POINTER,
              CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr));
}

// A server is freed once DllCanUnloadNow says so, and not before: while objects or locks of
// its own are alive, it stays.
TEST_F(ActivationTest, UnusedServersAreFreed) {
    Register(clsid_, kServerPath);
    Notifications notified;
    ComPtr<ITQTestObject> object;
    ASSERT_HR(S_OK, CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER,
                                     tq::test::IID_ITQTestObject, object.PutVoid()));
    CoFreeUnusedLibraries();
    EXPECT_EQ(notified.Detaches(), 0U);
    CLSID made_as = GUID_NULL;
    UniqueBstr path;
    EXPECT_HR(S_OK, object->Describe(&made_as, path.Put()));

    ComPtr<IClassFactory> factory;
    ASSERT_HR(S_OK, CoGetClassObject(clsid_, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     factory.PutVoid()));
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    factory.Reset();
    object.Reset();
    CoFreeUnusedLibraries();
    EXPECT_EQ(notified.Detaches(), 0U);
    EXPECT_NE(LoadedServer(), nullptr);

    ASSERT_HR(S_OK, CoGetClassObject(clsid_, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     factory.PutVoid()));
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    CoFreeUnusedLibraries();
    EXPECT_EQ(notified.Attaches(), 1U);
    EXPECT_EQ(notified.Detaches(), 1U);
    EXPECT_EQ(LoadedServer(), nullptr);

    ASSERT_HR(S_OK, CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER,
                                     tq::test::IID_ITQTestObject, object.PutVoid()));
    EXPECT_EQ(notified.Attaches(), 2U);
}

// The last thread to leave the library takes the unused servers with it.
TEST_F(ActivationTest, LeavingTheLibraryFreesUnusedServers) {
    Register(clsid_, kServerPath);
    Notifications notified;
    {
        ComPtr<IUnknown> object;
        ASSERT_HR(S_OK, CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                         object.PutVoid()));
    }
    CoUninitialize();
    EXPECT_EQ(notified.Detaches(), 1U);
    EXPECT_EQ(LoadedServer(), nullptr);
    ASSERT_HR(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

TEST_F(ActivationTest, RefusedAttachFailsTheActivation) {
    Register(clsid_, kServerPath);
    SetEnvironmentVariableW(tq::test::kRefuseAttach, OLESTR("1"));
    Notifications notified;
    ComPtr<IUnknown> object;
    HRESULT created =
        CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid());
    SetEnvironmentVariableW(tq::test::kRefuseAttach, nullptr);
#if defined(_WIN32)
    // Wine reports E_ACCESSDENIED for any server that does not load.
    EXPECT_TRUE(FAILED(created));
#else
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED), created);
#endif
    EXPECT_EQ(notified.Attaches(), 1U);
    EXPECT_EQ(notified.Detaches(), 1U);
}

// Each thread counts its own CoInitialize calls and keeps the model of its first until the
// last CoUninitialize.
TEST_F(ActivationTest, EachThreadCountsItsInitialisation) {
    Register(clsid_, kServerPath);
    std::vector<HRESULT> results;
    std::thread other([&] {
        ComPtr<IUnknown> object;
        results.push_back(CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                           object.PutVoid()));
        results.push_back(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        results.push_back(CoInitialize(nullptr));
        results.push_back(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        CoUninitialize();
        CoUninitialize();
        results.push_back(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        CoUninitialize();
    });
    other.join();
    ASSERT_EQ(results.size(), 5U);
    EXPECT_HR(CO_E_NOTINITIALIZED, results[0]);
    EXPECT_HR(S_OK, results[1]);
    EXPECT_HR(S_FALSE, results[2]);
    EXPECT_HR(RPC_E_CHANGED_MODE, results[3]);
    EXPECT_HR(S_OK, results[4]);
    // This thread's own count is untouched by the other's.
    EXPECT_HR(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CoUninitialize();
}

#if !defined(_WIN32)
// A registry that cannot be read is not taken for one without the class.
TEST_F(ActivationTest, DamagedRegistry) {
    Register(clsid_, kServerPath);
    SetText(ProgId("Object.1") + OLESTR("\\CLSID"), nullptr, GuidText(clsid_));
    const fs::path file = folder_ / "registry";
    fs::resize_file(file, fs::file_size(file) - 2);
    ComPtr<IUnknown> object;
    EXPECT_HR(REGDB_E_READREGDB, CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IUnknown, object.PutVoid()));
    CLSID found = GUID_NULL;
    EXPECT_HR(REGDB_E_READREGDB, CLSIDFromProgID(ProgId("Object.1").c_str(), &found));
    LPOLESTR text = nullptr;
    EXPECT_HR(REGDB_E_READREGDB, ProgIDFromCLSID(clsid_, &text));
    // The fixture removes its keys from a sound file.
    fs::remove(file);
}
#endif

TEST(TaskMemory, BlocksOfEverySize) {
    UniqueTaskText empty(static_cast<OLECHAR*>(CoTaskMemAlloc(0)));
    EXPECT_NE(empty.get(), nullptr);
    void* grown = CoTaskMemRealloc(empty.release(), 64);
    ASSERT_NE(grown, nullptr);
    UniqueTaskText block(static_cast<OLECHAR*>(grown));
    std::char_traits<OLECHAR>::copy(block.get(), OLESTR("kept"), 5);
    grown = CoTaskMemRealloc(block.release(), 128);
    ASSERT_NE(grown, nullptr);
    block.reset(static_cast<OLECHAR*>(grown));
    EXPECT_EQ(U8(block.get()), "kept");
}

}  // namespace
