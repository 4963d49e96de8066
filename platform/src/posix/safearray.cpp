// Safe arrays: descriptors with a hidden element type, their elements' lifetime and access.
#include "tqplatform/automation.h"

#include "allocation_failure_hook.h"
#include "plain_size.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// Like the platform's, each descriptor is preceded by 16 bytes: the interface identifier of
// an interface array, or else the element VARTYPE in the 32 bits right before the descriptor.
constexpr std::size_t kHiddenSize = 16;
constexpr std::size_t kVartypeOffset = kHiddenSize - sizeof(DWORD);
constexpr USHORT kCallerOwned = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

enum class ElementKind { kPlain, kBstr, kVariant, kInterface };

unsigned char* BlockOf(SAFEARRAY* psa) {
    return reinterpret_cast<unsigned char*>(psa) - kHiddenSize;
}

// The bounds follow the descriptor for as many dimensions as it has; the declared array of
// one is only the first of them.
SAFEARRAYBOUND* Bounds(SAFEARRAY* psa) {
    return psa->rgsabound;
}

ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return sizeof(void*);
        case VT_DECIMAL:
            return sizeof(DECIMAL);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return static_cast<ULONG>(tq::detail::PlainSize(vt));
    }
}

USHORT FeatureOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_BSTR;
        case VT_UNKNOWN:
            return FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_DISPATCH;
        case VT_VARIANT:
            return FADF_VARIANT;
        default:
            return 0;
    }
}

// Element handling follows the features, not the hidden type, so that descriptors built by
// a caller without the hidden header are handled too.
ElementKind KindOf(const SAFEARRAY* psa) {
    if ((psa->fFeatures & FADF_BSTR) != 0) {
        return ElementKind::kBstr;
    }
    if ((psa->fFeatures & FADF_VARIANT) != 0) {
        return ElementKind::kVariant;
    }
    if ((psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) != 0) {
        return ElementKind::kInterface;
    }
    return ElementKind::kPlain;
}

// The number of elements, or nullopt when it overflows.
std::optional<std::size_t> ElementCount(SAFEARRAY* psa) {
    std::size_t count = 1;
    for (USHORT dimension = 0; dimension < psa->cDims; ++dimension) {
        ULONG elements = Bounds(psa)[dimension].cElements;
        if (elements != 0 && count > std::numeric_limits<std::size_t>::max() / elements) {
            return std::nullopt;
        }
        count *= elements;
    }
    return count;
}

std::optional<std::size_t> DataSize(SAFEARRAY* psa) {
    std::optional<std::size_t> count = ElementCount(psa);
    // Capped well below the address space so that offsets computed later cannot overflow.
    constexpr std::size_t kLimit = std::numeric_limits<std::size_t>::max() / 4;
    if (!count || (psa->cbElements != 0 && *count > kLimit / psa->cbElements)) {
        return std::nullopt;
    }
    return *count * psa->cbElements;
}

// A zeroed descriptor for cDims dimensions with its hidden header; nullptr without memory.
SAFEARRAY* AllocateDescriptor(UINT cDims) {
    if (tq::detail::InjectedAllocationFailure()) {
        return nullptr;
    }
    std::size_t size = kHiddenSize + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<unsigned char*>(std::calloc(1, size));
    if (block == nullptr) {
        return nullptr;
    }
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHiddenSize);
    psa->cDims = static_cast<USHORT>(cDims);
    return psa;
}

// Interface arrays keep their interface identifier in the hidden header, the whole of it,
// and tell their type by their features; every other array keeps its type there.
void StoreVartype(SAFEARRAY* psa, VARTYPE vt) {
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        const IID& iid = vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
        std::memcpy(BlockOf(psa), &iid, sizeof(IID));
        psa->fFeatures |= FADF_HAVEIID;
        return;
    }
    DWORD stored = vt;
    std::memcpy(BlockOf(psa) + kVartypeOffset, &stored, sizeof(stored));
    psa->fFeatures |= FADF_HAVEVARTYPE;
}

// Zeroed data, which is what every element type starts from: 0, null, VT_EMPTY. Even an
// array without elements gets a block, so that its data pointer can be handed out.
HRESULT AllocateData(SAFEARRAY* psa) {
    std::optional<std::size_t> size = DataSize(psa);
    if (!size || tq::detail::InjectedAllocationFailure()) {
        return E_OUTOFMEMORY;
    }
    psa->pvData = std::calloc(*size == 0 ? 1 : *size, 1);
    return psa->pvData == nullptr ? E_OUTOFMEMORY : S_OK;
}

void FreeDescriptor(SAFEARRAY* psa) {
    if ((psa->fFeatures & kCallerOwned) == 0) {
        std::free(BlockOf(psa));
    }
}

unsigned char* ElementAt(SAFEARRAY* psa, std::size_t index) {
    return static_cast<unsigned char*>(psa->pvData) + index * psa->cbElements;
}

void DestroyElements(SAFEARRAY* psa) {
    ElementKind kind = KindOf(psa);
    std::optional<std::size_t> count = ElementCount(psa);
    if (kind == ElementKind::kPlain || !count || psa->pvData == nullptr) {
        return;
    }
    for (std::size_t index = 0; index < *count; ++index) {
        void* element = ElementAt(psa, index);
        switch (kind) {
            case ElementKind::kBstr: {
                auto* text = static_cast<BSTR*>(element);
                SysFreeString(*text);
                *text = nullptr;
                break;
            }
            case ElementKind::kVariant:
                VariantClear(static_cast<VARIANT*>(element));
                break;
            case ElementKind::kInterface: {
                auto* held = static_cast<IUnknown**>(element);
                if (*held != nullptr) {
                    (*held)->Release();
                    *held = nullptr;
                }
                break;
            }
            case ElementKind::kPlain:
                break;
        }
    }
}

// Where the element named by one index per dimension lies, rgIndices[0] for the first
// dimension, which varies fastest; nullopt when an index is out of its bounds.
std::optional<std::size_t> CellOf(SAFEARRAY* psa, const LONG* rgIndices) {
    std::size_t cell = 0;
    std::size_t stride = 1;
    for (USHORT dimension = 0; dimension < psa->cDims; ++dimension) {
        const SAFEARRAYBOUND& bound = Bounds(psa)[psa->cDims - 1 - dimension];
        long long offset = static_cast<long long>(rgIndices[dimension]) - bound.lLbound;
        if (offset < 0 || offset >= static_cast<long long>(bound.cElements)) {
            return std::nullopt;
        }
        cell += static_cast<std::size_t>(offset) * stride;
        stride *= bound.cElements;
    }
    return cell;
}

// Copies one element the way the element type needs: strings and VARIANTs deeply,
// interfaces with a reference of their own.
HRESULT CopyElement(ElementKind kind, void* target, const void* source, ULONG size) {
    switch (kind) {
        case ElementKind::kBstr: {
            BSTR text = *static_cast<const BSTR*>(source);
            BSTR copy = nullptr;
            if (text != nullptr) {
                copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text),
                                             SysStringByteLen(text));
                if (copy == nullptr) {
                    return E_OUTOFMEMORY;
                }
            }
            *static_cast<BSTR*>(target) = copy;
            return S_OK;
        }
        case ElementKind::kVariant:
            return VariantCopy(static_cast<VARIANT*>(target), static_cast<const VARIANT*>(source));
        case ElementKind::kInterface: {
            IUnknown* held = *static_cast<IUnknown* const*>(source);
            if (held != nullptr) {
                held->AddRef();
            }
            *static_cast<IUnknown**>(target) = held;
            return S_OK;
        }
        case ElementKind::kPlain:
            std::memcpy(target, source, size);
            return S_OK;
    }
    return E_UNEXPECTED;
}

}  // namespace

WINOLEAUTAPI_(SAFEARRAY*) SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    ULONG size = ElementSize(vt);
    if (cDims == 0 || cDims > std::numeric_limits<USHORT>::max() || rgsabound == nullptr ||
        size == 0) {
        return nullptr;
    }
    SAFEARRAY* psa = AllocateDescriptor(cDims);
    if (psa == nullptr) {
        return nullptr;
    }
    psa->fFeatures = FeatureOf(vt);
    psa->cbElements = size;
    StoreVartype(psa, vt);
    // The platform keeps the bounds last dimension first.
    for (UINT dimension = 0; dimension < cDims; ++dimension) {
        Bounds(psa)[cDims - 1 - dimension] = rgsabound[dimension];
    }
    if (FAILED(AllocateData(psa))) {
        FreeDescriptor(psa);
        return nullptr;
    }
    return psa;
}

WINOLEAUTAPI_(SAFEARRAY*) SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

WINOLEAUTAPI SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr) {
        return S_OK;
    }
    if (psa->cLocks > 0) {
        return DISP_E_ARRAYISLOCKED;
    }
    DestroyElements(psa);
    if ((psa->fFeatures & kCallerOwned) == 0) {
        std::free(psa->pvData);
        psa->pvData = nullptr;
    }
    FreeDescriptor(psa);
    return S_OK;
}

WINOLEAUTAPI_(UINT) SafeArrayGetDim(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cDims;
}

WINOLEAUTAPI_(UINT) SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cbElements;
}

// nDim counts from 1, for the first bound given when the array was made.
WINOLEAUTAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (psa == nullptr || plUbound == nullptr) {
        return E_INVALIDARG;
    }
    if (nDim == 0 || nDim > psa->cDims) {
        return DISP_E_BADINDEX;
    }
    const SAFEARRAYBOUND& bound = Bounds(psa)[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(static_cast<long long>(bound.lLbound) + bound.cElements - 1);
    return S_OK;
}

WINOLEAUTAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (psa == nullptr || plLbound == nullptr) {
        return E_INVALIDARG;
    }
    if (nDim == 0 || nDim > psa->cDims) {
        return DISP_E_BADINDEX;
    }
    *plLbound = Bounds(psa)[psa->cDims - nDim].lLbound;
    return S_OK;
}

WINOLEAUTAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (psa == nullptr || pvt == nullptr) {
        return E_INVALIDARG;
    }
    if ((psa->fFeatures & FADF_HAVEVARTYPE) != 0) {
        DWORD stored = 0;
        std::memcpy(&stored, BlockOf(psa) + kVartypeOffset, sizeof(stored));
        *pvt = static_cast<VARTYPE>(stored);
        return S_OK;
    }
    switch (KindOf(psa)) {
        case ElementKind::kBstr:
            *pvt = VT_BSTR;
            return S_OK;
        case ElementKind::kVariant:
            *pvt = VT_VARIANT;
            return S_OK;
        case ElementKind::kInterface:
            *pvt = (psa->fFeatures & FADF_DISPATCH) != 0 ? VT_DISPATCH : VT_UNKNOWN;
            return S_OK;
        case ElementKind::kPlain:
            break;
    }
    return E_INVALIDARG;
}

WINOLEAUTAPI SafeArrayLock(SAFEARRAY* psa) {
    if (psa == nullptr) {
        return E_INVALIDARG;
    }
    if (psa->cLocks == std::numeric_limits<ULONG>::max()) {
        return E_UNEXPECTED;
    }
    ++psa->cLocks;
    return S_OK;
}

WINOLEAUTAPI SafeArrayUnlock(SAFEARRAY* psa) {
    if (psa == nullptr) {
        return E_INVALIDARG;
    }
    if (psa->cLocks == 0) {
        return E_UNEXPECTED;
    }
    --psa->cLocks;
    return S_OK;
}

WINOLEAUTAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr || ppvData == nullptr) {
        return E_INVALIDARG;
    }
    HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) {
        return hr;
    }
    *ppvData = psa->pvData;
    return S_OK;
}

WINOLEAUTAPI SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

WINOLEAUTAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr) {
        return E_INVALIDARG;
    }
    std::optional<std::size_t> cell = CellOf(psa, rgIndices);
    if (!cell) {
        return DISP_E_BADINDEX;
    }
    *ppvData = ElementAt(psa, *cell);
    return S_OK;
}

// As on the platform, pv is the string itself for a string array and the interface pointer
// itself for an interface array; for every other type it points at the value.
WINOLEAUTAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (psa == nullptr || rgIndices == nullptr || pv == nullptr) {
        return E_INVALIDARG;
    }
    std::optional<std::size_t> cell = CellOf(psa, rgIndices);
    if (!cell) {
        return DISP_E_BADINDEX;
    }
    void* element = ElementAt(psa, *cell);
    switch (ElementKind kind = KindOf(psa)) {
        case ElementKind::kBstr: {
            auto text = static_cast<BSTR>(pv);
            BSTR copy = SysAllocStringLen(text, SysStringLen(text));
            if (copy == nullptr) {
                return E_OUTOFMEMORY;
            }
            SysFreeString(*static_cast<BSTR*>(element));
            *static_cast<BSTR*>(element) = copy;
            return S_OK;
        }
        case ElementKind::kInterface: {
            auto* held = static_cast<IUnknown*>(pv);
            held->AddRef();
            IUnknown* previous = *static_cast<IUnknown**>(element);
            *static_cast<IUnknown**>(element) = held;
            if (previous != nullptr) {
                previous->Release();
            }
            return S_OK;
        }
        default:
            return CopyElement(kind, element, pv, psa->cbElements);
    }
}

WINOLEAUTAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (psa == nullptr || rgIndices == nullptr || pv == nullptr) {
        return E_INVALIDARG;
    }
    std::optional<std::size_t> cell = CellOf(psa, rgIndices);
    if (!cell) {
        return DISP_E_BADINDEX;
    }
    ElementKind kind = KindOf(psa);
    if (kind == ElementKind::kVariant) {
        // The caller's VARIANT need not be initialised, so it is not cleared first.
        VariantInit(static_cast<VARIANT*>(pv));
    }
    return CopyElement(kind, pv, ElementAt(psa, *cell), psa->cbElements);
}

WINOLEAUTAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr) {
        return E_INVALIDARG;
    }
    *ppsaOut = nullptr;
    if (psa == nullptr) {
        return S_OK;
    }
    if (psa->cDims == 0 || (psa->fFeatures & FADF_RECORD) != 0) {
        return E_INVALIDARG;
    }
    std::optional<std::size_t> count = ElementCount(psa);
    if (!count) {
        return E_OUTOFMEMORY;
    }
    SAFEARRAY* copy = AllocateDescriptor(psa->cDims);
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    copy->fFeatures = static_cast<USHORT>(
        psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT));
    copy->cbElements = psa->cbElements;
    VARTYPE vt = VT_EMPTY;
    if (SUCCEEDED(SafeArrayGetVartype(psa, &vt))) {
        StoreVartype(copy, vt);
    }
    std::memcpy(Bounds(copy), Bounds(psa), psa->cDims * sizeof(SAFEARRAYBOUND));
    HRESULT hr = AllocateData(copy);
    if (FAILED(hr)) {
        FreeDescriptor(copy);
        return hr;
    }
    ElementKind kind = KindOf(copy);
    for (std::size_t index = 0; index < *count; ++index) {
        hr = CopyElement(kind, ElementAt(copy, index), ElementAt(psa, index), copy->cbElements);
        if (FAILED(hr)) {
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}
