// Result codes that the reader and the writer derive from the thread's last error.
#pragma once

#include <tqplatform/automation.h>

namespace tq {
namespace tqxml {

// An open that failed without a reason from the system still has to fail.
inline HRESULT OpenFailure() noexcept {
    const DWORD code = GetLastError();
    return code == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(code);
}

}  // namespace tqxml
}  // namespace tq
