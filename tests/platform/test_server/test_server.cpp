// A small in-process server for the tests: a class object and one object per class of its
// family, a lock count that DllCanUnloadNow reports, registration of one class with its
// ProgIDs, and a DllMain that counts its notifications where the tests can see them.
#include <atomic>
#include <new>
#include <string>

#include <tqplatform/automation.h>
#include <tqplatform/bstr.h>
#include <tqplatform/implements.h>
#include <tqplatform/inproc_entry.h>
#include <tqplatform/regkey.h>

#include "server_registration.h"

#include "test_server.h"

TQ_INTERFACE_TRAITS(tq::test::ITQTestObject, tq::test::IID_ITQTestObject, IUnknown);

namespace {

using tq::test::EnvironmentNumber;
using tq::test::EnvironmentText;
using tq::test::SetEnvironmentText;

HINSTANCE g_instance = nullptr;

// Live objects, live class objects and LockServer(TRUE) calls: while any is left, the server
// cannot be unloaded.
std::atomic<long> g_locks{0};

OleString OwnPath() {
    OLECHAR path[4096];
    DWORD length = GetModuleFileNameW(g_instance, path, 4096);
    return length == 0 || length >= 4096 ? OleString() : OleString(path, length);
}

class TestObject final : public tq::Implements<TestObject, tq::test::ITQTestObject> {
  public:
    explicit TestObject(REFCLSID clsid) noexcept : clsid_(clsid) { ++g_locks; }
    ~TestObject() override { --g_locks; }
    TestObject(const TestObject&) = delete;
    TestObject& operator=(const TestObject&) = delete;

    HRESULT STDMETHODCALLTYPE Describe(CLSID* clsid, BSTR* server_path) override {
        if (clsid == nullptr || server_path == nullptr) {
            return E_POINTER;
        }
        *clsid = clsid_;
        *server_path = SysAllocString(OwnPath().c_str());
        return *server_path == nullptr ? E_OUTOFMEMORY : S_OK;
    }

  private:
    CLSID clsid_;
};

class ClassObject final : public tq::Implements<ClassObject, IClassFactory> {
  public:
    explicit ClassObject(REFCLSID clsid) noexcept : clsid_(clsid) { ++g_locks; }
    ~ClassObject() override { --g_locks; }
    ClassObject(const ClassObject&) = delete;
    ClassObject& operator=(const ClassObject&) = delete;

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        *ppvObject = nullptr;
        if (pUnkOuter != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        try {
            return tq::MakeObject<TestObject>(clsid_)->QueryInterface(riid, ppvObject);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
        if (fLock != FALSE) {
            ++g_locks;
        } else {
            --g_locks;
        }
        return S_OK;
    }

  private:
    CLSID clsid_;
};

OleString ClassText() {
    OLECHAR text[40];
    StringFromGUID2(tq::test::TestClass(tq::test::kRegisteredMember), text, 40);
    return text;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    static_cast<void>(reserved);
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        DisableThreadLibraryCalls(instance);
        SetEnvironmentText(tq::test::kAttachCount,
                           std::to_string(EnvironmentNumber(tq::test::kAttachCount) + 1));
        SetEnvironmentText(tq::test::kLastInstance,
                           std::to_string(reinterpret_cast<std::uintptr_t>(instance)));
        if (EnvironmentText(tq::test::kRefuseAttach) == "1") {
            return FALSE;
        }
    } else if (reason == DLL_PROCESS_DETACH) {
        SetEnvironmentText(tq::test::kDetachCount,
                           std::to_string(EnvironmentNumber(tq::test::kDetachCount) + 1));
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!tq::test::IsTestClass(rclsid)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    try {
        return tq::MakeObject<ClassObject>(rclsid)->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllCanUnloadNow() {
    return g_locks.load() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    if (EnvironmentText(tq::test::kFailRegistration) == "1") {
        return SELFREG_E_CLASS;
    }
    try {
        const OleString clsid = ClassText();
        const OleString class_key = OLESTR("CLSID\\") + clsid;
        const OleString path = OwnPath();
        bool registered =
            !path.empty() && tq::test::RegisterKey(class_key, OLESTR("TQ platform test object")) &&
            tq::test::RegisterKey(class_key + OLESTR("\\InprocServer32"), path,
                                  OLESTR("ThreadingModel"), OLESTR("Apartment")) &&
            tq::test::RegisterKey(class_key + OLESTR("\\ProgID"), tq::test::kRegisteredProgId) &&
            tq::test::RegisterKey(class_key + OLESTR("\\VersionIndependentProgID"),
                                  tq::test::kIndependentProgId) &&
            tq::test::RegisterKey(OleString(tq::test::kRegisteredProgId) + OLESTR("\\CLSID"),
                                  clsid) &&
            tq::test::RegisterKey(OleString(tq::test::kIndependentProgId) + OLESTR("\\CLSID"),
                                  clsid) &&
            tq::test::RegisterKey(OleString(tq::test::kIndependentProgId) + OLESTR("\\CurVer"),
                                  tq::test::kRegisteredProgId);
        return registered ? S_OK : SELFREG_E_CLASS;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllUnregisterServer() {
    if (EnvironmentText(tq::test::kFailRegistration) == "1") {
        return SELFREG_E_CLASS;
    }
    try {
        bool removed = tq::test::RemoveTree(OLESTR("CLSID\\") + ClassText()) &&
                       tq::test::RemoveTree(tq::test::kRegisteredProgId) &&
                       tq::test::RemoveTree(tq::test::kIndependentProgId);
        return removed ? S_OK : SELFREG_E_CLASS;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
