// FuzzHost: a host callback whose every answer (superclasses, validity, value classes,
// failures) is taken from the fuzz input, so that the component meets hosts of any kind.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <string>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/bstr.h>
#include <tqplatform/safearray.h>
#include <tqplatform/variant.h>

namespace tq::fuzz {

class FuzzHost final : public ITQMigrationCB {
  public:
    // The provider must outlive every call the component makes on the host.
    explicit FuzzHost(FuzzedDataProvider& answers) noexcept : Answers(&answers) {}
    FuzzHost(const FuzzHost&) = delete;
    FuzzHost& operator=(const FuzzHost&) = delete;

    // From here on the host answers as if its input were used up; for when the provider goes
    // away while the component still holds the host.
    void Forget() noexcept {
        static FuzzedDataProvider nothing(nullptr, 0);
        Answers = &nothing;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITQMigrationCB)) {
            *ppvObject = static_cast<ITQMigrationCB*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++References; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --References;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR /*strClassName*/,
                                               SAFEARRAY** SuperClasses) override {
        if (SuperClasses == nullptr) {
            return E_POINTER;
        }
        switch (Answers->ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                return E_FAIL;
            case 1:
                *SuperClasses = nullptr;  // no array at all
                return S_OK;
            default:
                break;
        }
        const bool as_variants = Answers->ConsumeBool();
        const auto count = Answers->ConsumeIntegralInRange<ULONG>(0, 3);
        SAFEARRAY* array = SafeArrayCreateVector(as_variants ? VT_VARIANT : VT_BSTR, 1, count);
        if (array == nullptr) {
            return E_OUTOFMEMORY;
        }
        for (LONG index = 1; index <= static_cast<LONG>(count); ++index) {
            UniqueBstr name{OleStringView(TakeName())};
            if (as_variants) {
                UniqueVariant element;
                V_VT(element.Get()) = VT_BSTR;
                V_BSTR(element.Get()) = name.Detach();
                SafeArrayPutElement(array, &index, element.Get());
            } else {
                SafeArrayPutElement(array, &index, name.Get());
            }
        }
        *SuperClasses = array;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR /*strClassName*/, BSTR /*strAttribute*/,
                                                BSTR /*strIndex*/, VARIANT_BOOL* pbIsValid,
                                                BSTR* strReturnClass) override {
        if (pbIsValid == nullptr || strReturnClass == nullptr) {
            return E_POINTER;
        }
        if (Answers->ConsumeIntegralInRange<int>(0, 7) == 0) {
            return E_FAIL;
        }
        *pbIsValid = Answers->ConsumeBool() ? VARIANT_TRUE : VARIANT_FALSE;
        if (Answers->ConsumeBool()) {
            *strReturnClass = UniqueBstr(OleStringView(TakeName())).Detach();
        }
        return S_OK;
    }

  private:
    ~FuzzHost() = default;

    // A class name, mostly from the example model, so that the answers lead somewhere.
    OleString TakeName() {
        static constexpr const char* kKnownClasses[] = {"Pump",     "Motor",     "Equipment",
                                                        "Rotating", "Dimension", "Valve"};
        if (Answers->ConsumeBool()) {
            return tq::Utf8ToUtf16(Answers->PickValueInArray(kKnownClasses));
        }
        return tq::Utf8ToUtf16(Answers->ConsumeRandomLengthString(16));
    }

    FuzzedDataProvider* Answers;
    std::atomic<ULONG> References{1};
};

}  // namespace tq::fuzz
