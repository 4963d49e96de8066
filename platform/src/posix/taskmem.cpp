// The task allocator: memory that one module allocates and another frees.
#include <cstdlib>

#include "tqplatform/automation.h"

// Every module of the process reaches this one library, so the C library's heap is shared by
// all of them, as the task allocator is on Windows.
STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb) {
    // A request for nothing still gives a block of its own, which CoTaskMemFree accepts.
    return std::malloc(cb == 0 ? 1 : cb);
}

STDAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (pv != nullptr && cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb == 0 ? 1 : cb);
}

STDAPI_(void) CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}
