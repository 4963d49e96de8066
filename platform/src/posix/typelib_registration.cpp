// Registration of type libraries in the registry.
#include "tqplatform/automation.h"

// The layer has no registry yet, so the registration database cannot be opened.
WINOLEAUTAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR /*szHelpDir*/) {
    if (ptlib == nullptr || szFullPath == nullptr) {
        return E_INVALIDARG;
    }
    return TYPE_E_REGISTRYACCESS;
}

WINOLEAUTAPI UnRegisterTypeLib(REFGUID /*libID*/, WORD /*wVerMajor*/, WORD /*wVerMinor*/,
                               LCID /*lcid*/, SYSKIND /*syskind*/) {
    return TYPE_E_REGISTRYACCESS;
}

WINOLEAUTAPI LoadRegTypeLib(REFGUID /*rguid*/, WORD /*wVerMajor*/, WORD /*wVerMinor*/,
                            LCID /*lcid*/, ITypeLib** pptlib) {
    if (pptlib == nullptr) {
        return E_INVALIDARG;
    }
    *pptlib = nullptr;
    return TYPE_E_LIBNOTREGISTERED;
}
