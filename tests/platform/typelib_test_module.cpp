// A module that publishes the test type library while it is loaded, as a component does, so
// that LoadTypeLibEx can be shown to load it by its path and to let it go again.
#include <tqplatform/typelib_publish.h>

#include "test_type_library.h"

namespace {

HMODULE ThisModule() {
    return tq::ModuleOfAddress(reinterpret_cast<const void*>(&ThisModule));
}

__attribute__((constructor)) void PublishWhenLoaded() {
    tq::PublishTypeLibrary(ThisModule(), tq::test::library::kLibrary);
}

__attribute__((destructor)) void WithdrawWhenUnloaded() {
    tq::WithdrawTypeLibrary(ThisModule());
}

}  // namespace
