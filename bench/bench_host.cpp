// Names are looked up exactly as the generator wrote them: the generated sets spell every name
// the same way wherever it occurs, so the host needs no case folding.
#include "bench_host.h"

#include <new>

#include <tqplatform/bstr.h>
#include <tqplatform/safearray.h>

namespace tq::bench {

namespace {

// A null BSTR stands for the empty string. SysStringLen reads the stored length, so a text with
// embedded null characters keeps its full length.
OleStringView View(BSTR text) {
    return text == nullptr ? OleStringView() : OleStringView(text, SysStringLen(text));
}

}  // namespace

HRESULT STDMETHODCALLTYPE BenchHost::get_SuperClasses(BSTR strClassName, SAFEARRAY** SuperClasses) {
    // Counted before the arguments are checked, so a call refused with E_POINTER counts too.
    ++SuperClassCalls;
    if (SuperClasses == nullptr) {
        return E_POINTER;
    }
    *SuperClasses = nullptr;
    // Building the key and the strings can throw, and a C++ exception must not cross the COM
    // boundary, so an allocation failure leaves as E_OUTOFMEMORY.
    try {
        const auto found = Model->SuperClasses.find(OleString(View(strClassName)));
        // A class that the model does not hold gets an empty array and S_OK, not an error.
        const ULONG count =
            found == Model->SuperClasses.end() ? 0 : static_cast<ULONG>(found->second.size());
        UniqueSafeArray array = UniqueSafeArray::Adopt(SafeArrayCreateVector(VT_BSTR, 1, count));
        if (!array) {
            return E_OUTOFMEMORY;
        }
        // The vector is zero-based and the array's lower bound is 1, so two superclasses go to
        // positions 1 and 2.
        for (LONG index = 0; index < static_cast<LONG>(count); ++index) {
            const UniqueBstr name(OleStringView(found->second[static_cast<std::size_t>(index)]));
            LONG position = index + 1;
            // The array keeps a copy of the string.
            const HRESULT hr = SafeArrayPutElement(array.Get(), &position, name.Get());
            if (FAILED(hr)) {
                return hr;
            }
        }
        *SuperClasses = array.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE BenchHost::ValidateAttribute(BSTR strClassName, BSTR strAttribute,
                                                       BSTR /*strIndex*/, VARIANT_BOOL* pbIsValid,
                                                       BSTR* strReturnClass) {
    ++ValidateCalls;
    if (pbIsValid == nullptr || strReturnClass == nullptr) {
        return E_POINTER;
    }
    try {
        // An attribute is valid when its key exists, even if the stored class is empty, as for the
        // generated "W". The index is ignored: Blades(3) and Blades(7) get the same answer.
        const auto found =
            Model->Attributes.find(HostModel::AttributeKey(View(strClassName), View(strAttribute)));
        *pbIsValid = found == Model->Attributes.end() ? VARIANT_FALSE : VARIANT_TRUE;
        *strReturnClass = found == Model->Attributes.end()
                              ? nullptr
                              : UniqueBstr(OleStringView(found->second)).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace tq::bench
