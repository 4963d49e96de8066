// What the module and activation tests share: where the test server is, whether it is loaded,
// what its DllMain has counted, and environment settings of one test.
#pragma once

#include <tqplatform/modules.h>
#include <tqplatform/oletext.h>

#include "test_server.h"

namespace tq::test {

inline const OleString kServerPath = tq::Utf8ToUtf16(TQ_TEST_SERVER_PATH);

inline OleString FileNameOf(const OleString& path) {
    return path.substr(path.find_last_of(OLESTR("/\\")) + 1);
}

inline const OleString kServerFileName = FileNameOf(kServerPath);

// The test server's handle while it is loaded, null otherwise.
inline HMODULE LoadedServer() {
    return GetModuleHandleW(kServerFileName.c_str());
}

// DllMain's counts since the test began.
class Notifications {
  public:
    Notifications()
        : attaches_(EnvironmentNumber(kAttachCount)), detaches_(EnvironmentNumber(kDetachCount)) {}
    unsigned long long Attaches() const { return EnvironmentNumber(kAttachCount) - attaches_; }
    unsigned long long Detaches() const { return EnvironmentNumber(kDetachCount) - detaches_; }

  private:
    unsigned long long attaches_;
    unsigned long long detaches_;
};

// Sets an environment variable for one test and removes it afterwards.
class EnvironmentSetting {
  public:
    EnvironmentSetting(const OLECHAR* name, const OLECHAR* value) : name_(name) {
        SetEnvironmentVariableW(name, value);
    }
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;
    ~EnvironmentSetting() { SetEnvironmentVariableW(name_, nullptr); }

  private:
    const OLECHAR* name_;
};

}  // namespace tq::test
