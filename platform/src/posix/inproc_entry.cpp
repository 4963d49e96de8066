// The load-time and unload-time hooks that call an in-process server's DllMain on POSIX hosts;
// linked into each server from the tq::inproc_entry archive.
#include <dlfcn.h>

#include "tqplatform/automation.h"
#include "tqplatform/modules.h"

// Weak, since a server need not define DllMain (Windows supplies an empty one), and hidden, so
// that the DllMain called is the server's own and never another module's.
extern "C" __attribute__((weak, visibility("hidden"))) BOOL WINAPI DllMain(HINSTANCE instance,
                                                                           DWORD reason,
                                                                           LPVOID reserved);

// Nothing in a server calls into this file, so the linker is told to take it out of the
// archive by this name (the link options of tq::inproc_entry).
extern "C" __attribute__((visibility("hidden"))) void TQInprocEntryAnchor() {}

namespace {

// Any address inside this file lies in the server's image, whose start is its handle.
const char kInsideTheServer = 0;

HINSTANCE OwnInstance() noexcept {
    Dl_info info{};
    if (dladdr(&kInsideTheServer, &info) == 0) {
        return nullptr;
    }
    return info.dli_fbase;
}

// The server's files are linked before this archive, so their static objects are constructed
// before this runs, and destroyed after the detach below.
__attribute__((constructor)) void AttachServer() {
    if (DllMain != nullptr && DllMain(OwnInstance(), DLL_PROCESS_ATTACH, nullptr) == FALSE) {
        tq::detail::ReportRefusedAttach(OwnInstance());
    }
}

__attribute__((destructor)) void DetachServer() {
    if (DllMain != nullptr) {
        DllMain(OwnInstance(), DLL_PROCESS_DETACH, nullptr);
    }
}

}  // namespace
