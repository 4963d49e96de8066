// The entry points of the component's file: the loader's DllMain and the four exports.
#include <tqplatform/automation.h>
#include <tqplatform/inproc_entry.h>

#include "server/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        Module().Attach(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // A non-null reserved pointer means the process is ending rather than the library
        // being freed.
        Module().Detach(reserved != nullptr);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return Module().GetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() {
    return Module().GetLockCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    return Module().RegisterServer();
}

STDAPI DllUnregisterServer() {
    return Module().UnregisterServer();
}
