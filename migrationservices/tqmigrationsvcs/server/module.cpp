// The one module object of the component.
#include "server/module.h"

CCustomModule& Module() noexcept {
    static CCustomModule module;
    return module;
}
