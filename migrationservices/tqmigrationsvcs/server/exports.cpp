// The entry points of the component's file: the loader's DllMain and the four exports.
#include <tqplatform/automation.h>
#include <tqplatform/inproc_entry.h>

#include "server/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        tq::Module().Attach(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // A non-null reserved pointer means the process is ending rather than the library
        // being freed.
        tq::Module().Detach(reserved != nullptr);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return tq::Module().GetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() {
    return tq::Module().GetLockCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    return tq::Module().RegisterServer();
}

STDAPI DllUnregisterServer() {
    return tq::Module().UnregisterServer();
}
