// The storage size of the plain-data VARTYPEs, shared by VARIANTs and safe arrays.
#pragma once

#include <cstddef>

#include "tqplatform/automation.h"

namespace tq::detail {

// 0 for every type that is not plain data (strings, interfaces, VARIANTs, DECIMAL, ...).
inline std::size_t PlainSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
        case VT_ERROR:
        case VT_INT:
        case VT_UINT:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        default:
            return 0;
    }
}

}  // namespace tq::detail
