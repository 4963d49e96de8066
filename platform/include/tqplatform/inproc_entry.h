// What an in-process server defines: its four exported entry points and, if it wants one,
// DllMain, which the system calls on Windows and the tq::inproc_entry hooks call on POSIX.
#pragma once

#include "automation.h"

#if defined(_WIN32)
// The self-registration failure codes (SELFREG_E_CLASS, SELFREG_E_TYPELIB) live there.
#include <olectl.h>
#endif

// A server built with tq_add_inproc_server (cmake/TQInprocServer.cmake) defines exactly these
// four functions, and they are all it exports. The project compiles with hidden visibility,
// and a linker version script can only export what is visible, so they are declared visible
// here; a definition takes the visibility of this declaration.
#if defined(_WIN32)
#define TQ_INPROC_EXPORT
#else
#define TQ_INPROC_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
TQ_INPROC_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                          LPVOID* ppv);
TQ_INPROC_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow();
TQ_INPROC_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer();
TQ_INPROC_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer();
}

// DllMain, when the server defines it, has the platform's signature:
//
//     extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
//
// On POSIX it is called with DLL_PROCESS_ATTACH when the library has been loaded (after the
// static objects of the files linked before the hooks are constructed) and with
// DLL_PROCESS_DETACH when it is unloaded or the process ends (before they are destroyed;
// reserved is always null), never with thread notifications. instance is the library's own
// handle, the address it was loaded at, the same value that LoadLibraryW returned for it.
// FALSE for DLL_PROCESS_ATTACH makes the LoadLibraryW that loaded it fail with
// ERROR_DLL_INIT_FAILED, after a DLL_PROCESS_DETACH. As on Windows, DllMain runs while the
// loader holds its lock, so it should do little more than note its instance.
