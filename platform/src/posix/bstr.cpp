// Automation strings: length-prefixed, 0-terminated UTF-16 blocks from this library's heap.
#include "tqplatform/automation.h"

#include "allocation_failure_hook.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The block is [4 bytes padding][32-bit byte length][text][2 zero bytes]: the padding keeps
// the text 8-byte aligned, as callers that put doubles or pointers in a byte string expect.
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTerminatorSize = sizeof(OLECHAR);

unsigned char* BlockOf(BSTR text) {
    return reinterpret_cast<unsigned char*>(text) - kHeaderSize;
}

// A string of byte_length bytes, copied from source when it is not null; the bytes after the
// text are 0 so that an odd byte length still ends in a whole 0 unit.
BSTR AllocateBytes(const void* source, std::size_t byte_length) {
    if (byte_length > std::numeric_limits<UINT>::max() - kHeaderSize - kTerminatorSize - 1) {
        return nullptr;
    }
    if (tq::detail::InjectedAllocationFailure()) {
        return nullptr;
    }
    std::size_t size = kHeaderSize + byte_length + kTerminatorSize + 1;
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    if (block == nullptr) {
        return nullptr;
    }
    auto stored_length = static_cast<UINT>(byte_length);
    std::memset(block, 0, kHeaderSize - sizeof(stored_length));
    std::memcpy(block + kHeaderSize - sizeof(stored_length), &stored_length, sizeof(stored_length));
    if (source != nullptr) {
        std::memcpy(block + kHeaderSize, source, byte_length);
    }
    std::memset(block + kHeaderSize + byte_length, 0, kTerminatorSize + 1);
    return reinterpret_cast<BSTR>(block + kHeaderSize);
}

BSTR AllocateUnits(const OLECHAR* source, std::size_t length) {
    if (length > std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) {
        return nullptr;
    }
    return AllocateBytes(source, length * sizeof(OLECHAR));
}

// Replaces *target with a new string; the source may lie inside the old one, so the old one
// is freed only after the copy.
INT Reallocate(BSTR* target, const OLECHAR* source, std::size_t length) {
    if (target == nullptr) {
        return FALSE;
    }
    BSTR replacement = AllocateUnits(source, length);
    if (replacement == nullptr) {
        return FALSE;
    }
    SysFreeString(*target);
    *target = replacement;
    return TRUE;
}

}  // namespace

WINOLEAUTAPI_(BSTR) SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) {
        return nullptr;
    }
    return AllocateUnits(psz, std::char_traits<OLECHAR>::length(psz));
}

WINOLEAUTAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    return AllocateUnits(strIn, ui);
}

WINOLEAUTAPI_(BSTR) SysAllocStringByteLen(const char* psz, UINT len) {
    return AllocateBytes(psz, len);
}

WINOLEAUTAPI_(INT) SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (psz == nullptr) {
        return Reallocate(pbstr, nullptr, 0);
    }
    return Reallocate(pbstr, psz, std::char_traits<OLECHAR>::length(psz));
}

WINOLEAUTAPI_(INT) SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    return Reallocate(pbstr, psz, len);
}

WINOLEAUTAPI_(void) SysFreeString(BSTR bstrString) {
    if (bstrString != nullptr) {
        std::free(BlockOf(bstrString));
    }
}

WINOLEAUTAPI_(UINT) SysStringByteLen(BSTR bstr) {
    if (bstr == nullptr) {
        return 0;
    }
    UINT byte_length = 0;
    std::memcpy(&byte_length, BlockOf(bstr) + kHeaderSize - sizeof(byte_length),
                sizeof(byte_length));
    return byte_length;
}

WINOLEAUTAPI_(UINT) SysStringLen(BSTR pbstr) {
    return SysStringByteLen(pbstr) / static_cast<UINT>(sizeof(OLECHAR));
}
