// What the test server and the tests that load it share: its object's interface, its classes,
// its ProgIDs and the environment variables through which it reports and is steered.
#pragma once

#include <string>

#include <tqplatform/automation.h>
#include <tqplatform/oletext.h>

namespace tq::test {

// The one interface of the test object besides IUnknown.
struct ITQTestObject : IUnknown {
    // The class the object was created as, and the full path of the library it lives in.
    virtual HRESULT STDMETHODCALLTYPE Describe(CLSID* clsid, BSTR* server_path) = 0;

  protected:
    ~ITQTestObject() = default;
};

inline constexpr IID IID_ITQTestObject = {
    0x5E7A1C3B, 0x0D4F, 0x4B6E, {0x8A, 0x21, 0x7C, 0x90, 0x3E, 0x5D, 0x1B, 0x64}};

// The server makes objects of a family of classes that differ only in their first field, so
// that every test process can register a class of its own where registrations are shared.
inline constexpr CLSID kTestClassFamily = {
    0x00000000, 0x7E57, 0x4C1A, {0x9D, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81}};

inline CLSID TestClass(DWORD member) {
    CLSID clsid = kTestClassFamily;
    clsid.Data1 = member;
    return clsid;
}

inline bool IsTestClass(REFCLSID clsid) {
    CLSID member = clsid;
    member.Data1 = 0;
    return IsEqualCLSID(member, kTestClassFamily);
}

// The class, and its ProgIDs, that DllRegisterServer registers.
inline constexpr DWORD kRegisteredMember = 0x7E570001;
inline const OLECHAR* const kRegisteredProgId = OLESTR("TQPlatformTest.Server.1");
inline const OLECHAR* const kIndependentProgId = OLESTR("TQPlatformTest.Server");

// Counts of DllMain's process notifications and the instance it was last given; environment
// variables belong to the process, so they outlive the server's unloading.
inline const OLECHAR* const kAttachCount = OLESTR("TQ_TEST_SERVER_ATTACHES");
inline const OLECHAR* const kDetachCount = OLESTR("TQ_TEST_SERVER_DETACHES");
inline const OLECHAR* const kLastInstance = OLESTR("TQ_TEST_SERVER_INSTANCE");
// Set to "1": DllMain refuses to attach; DllRegisterServer and DllUnregisterServer fail.
inline const OLECHAR* const kRefuseAttach = OLESTR("TQ_TEST_SERVER_REFUSE_ATTACH");
inline const OLECHAR* const kFailRegistration = OLESTR("TQ_TEST_SERVER_FAIL_REGISTRATION");

inline std::string EnvironmentText(const OLECHAR* name) {
    OLECHAR text[64] = {};
    DWORD length = GetEnvironmentVariableW(name, text, 64);
    return length == 0 || length >= 64 ? std::string() : Utf16ToUtf8(OleStringView(text, length));
}

inline void SetEnvironmentText(const OLECHAR* name, const std::string& text) {
    OleString value = Utf8ToUtf16(text);
    SetEnvironmentVariableW(name, value.c_str());
}

inline unsigned long long EnvironmentNumber(const OLECHAR* name) {
    std::string text = EnvironmentText(name);
    return text.empty() ? 0 : std::stoull(text, nullptr, 0);
}

}  // namespace tq::test
