// Loading modules: handles, load counts, DllMain's notifications, exported entry points and
// file names, against the test server on both targets.
#include <gtest/gtest.h>

#include <string>

#include <tqplatform/modules.h>

#include "loaded_server.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using tq::test::EnvironmentNumber;
using tq::test::EnvironmentSetting;
using tq::test::FileNameOf;
using tq::test::kServerFileName;
using tq::test::kServerPath;
using tq::test::LoadedServer;
using tq::test::Notifications;
using tq::test::U8;

TEST(ModuleLoading, EachLoadCountsAndTheLastFreeUnloads) {
    ASSERT_EQ(LoadedServer(), nullptr);
    Notifications notified;
    HMODULE first = LoadLibraryW(kServerPath.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(notified.Attaches(), 1U);
    // DllMain is handed the same handle that LoadLibraryW returns.
    EXPECT_EQ(EnvironmentNumber(tq::test::kLastInstance), reinterpret_cast<std::uintptr_t>(first));
    EXPECT_EQ(LoadedServer(), first);

    HMODULE second = LoadLibraryW(kServerPath.c_str());
    EXPECT_EQ(second, first);
    EXPECT_EQ(notified.Attaches(), 1U);
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(notified.Detaches(), 0U);
    EXPECT_EQ(LoadedServer(), first);

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(notified.Detaches(), 1U);
    SetLastError(0);
    EXPECT_EQ(LoadedServer(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Without an extension the platform's own is added.
TEST(ModuleLoading, NameWithoutExtension) {
    OleString bare = kServerPath.substr(0, kServerPath.find_last_of(OLESTR('.')));
    HMODULE module = LoadLibraryW(bare.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadedServer(), module);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleLoading, FailuresSetTheLastError) {
    OleString missing = kServerPath;
    missing.replace(
        missing.rfind(kServerFileName), kServerFileName.size(),
        OLESTR("TQNoSuchLibrary") + kServerFileName.substr(kServerFileName.find(OLESTR('.'))));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(missing.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
#if !defined(_WIN32)
    // The loader's own words are kept for messages: only on POSIX do they say more than the
    // code.
    EXPECT_NE(tq::LastModuleLoadError().find("TQNoSuchLibrary"), std::string::npos)
        << tq::LastModuleLoadError();
#endif

    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address where no module is
    auto* nowhere = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x1234));
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(nowhere));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    OLECHAR path[64];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nowhere, path, 64), 0U);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(nowhere, "DllCanUnloadNow"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A DllMain that refuses to attach makes the load fail, and is told to detach.
TEST(ModuleLoading, RefusedAttachFailsTheLoad) {
    EnvironmentSetting refuse(tq::test::kRefuseAttach, OLESTR("1"));
    Notifications notified;
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(kServerPath.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(notified.Attaches(), 1U);
    EXPECT_EQ(notified.Detaches(), 1U);
    EXPECT_EQ(LoadedServer(), nullptr);
}

// Only the four entry points are exported: not DllMain, not what the server imports.
TEST(ModuleLoading, OnlyTheServersEntryPointsAreFound) {
    HMODULE module = LoadLibraryW(kServerPath.c_str());
    ASSERT_NE(module, nullptr);
    for (const char* name :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    }
    auto can_unload = tq::ProcedureAs<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_NE(can_unload, nullptr);
    EXPECT_HR(S_OK, can_unload());
    for (const char* name : {"DllMain", "SysAllocString", "RegCreateKeyExW", "NoSuchFunction"}) {
        SCOPED_TRACE(name);
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleLoading, FileNames) {
    HMODULE module = LoadLibraryW(kServerPath.c_str());
    ASSERT_NE(module, nullptr);
    OLECHAR path[1024] = {};
    DWORD length = GetModuleFileNameW(module, path, 1024);
    EXPECT_EQ(U8(OleStringView(path, length)), U8(kServerPath));

    // A buffer too small takes what fits; the result is then its size.
    for (DWORD size : {static_cast<DWORD>(5), length}) {
        SCOPED_TRACE(size);
        OLECHAR small[1024];
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(module, small, size), size);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(U8(OleStringView(small, size - 1)), U8(OleStringView(path, size - 1)));
#if !defined(_WIN32)
        // As on Windows since Vista, what was taken is terminated (Wine leaves it open).
        EXPECT_EQ(small[size - 1], 0);
#endif
    }
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(module, path, length + 1), length);
    EXPECT_TRUE(FreeLibrary(module));

    length = GetModuleFileNameW(nullptr, path, 1024);
    ASSERT_NE(length, 0U);
    OleString program = FileNameOf(OleString(path, length));
    EXPECT_EQ(U8(program.substr(0, program.find(OLESTR('.')))), "activation_tests");
}

const int kInsideThisProgram = 0;

// A module finds its own handle from any of its addresses.
TEST(ModuleLoading, HandlesFromAddresses) {
    HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    HMODULE found = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&kInsideThisProgram), &found));
    EXPECT_EQ(found, program);

    HMODULE module = LoadLibraryW(kServerPath.c_str());
    ASSERT_NE(module, nullptr);
    FARPROC entry = GetProcAddress(module, "DllGetClassObject");
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(entry), &found));
    EXPECT_EQ(found, module);

    // Without UNCHANGED_REFCOUNT the handle is one more load to free.
    Notifications notified;
    ASSERT_TRUE(GetModuleHandleExW(0, kServerFileName.c_str(), &found));
    EXPECT_EQ(found, module);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(LoadedServer(), module);
    EXPECT_TRUE(FreeLibrary(found));
    EXPECT_EQ(LoadedServer(), nullptr);
    EXPECT_EQ(notified.Detaches(), 1U);
}

}  // namespace
