// Calls through a function table (DispCallFunc), the dispatcher behind ITypeInfo::Invoke and
// the standard dispatch functions built on type information.
#include "tqplatform/automation.h"
#include "tqplatform/bstr.h"
#include "tqplatform/comptr.h"
#include "tqplatform/error_text.h"
#include "tqplatform/implements.h"
#include "tqplatform/variant.h"

#include "dispatch_call.h"
#include "plain_size.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#if !defined(__linux__) || !(defined(__x86_64__) || defined(__aarch64__))
#error \
    "DispCallFunc passes arguments as the x86-64 System V or AArch64 Linux calling convention does"
#endif

namespace {

namespace tlb = tq::typelib;

// ----- DispCallFunc -------------------------------------------------------------------------

// Both calling conventions pass the first integer arguments in registers and the rest in
// 8-byte stack slots that the caller owns, and both let a callee ignore arguments beyond its
// own: so every call passes the same number of 64-bit words, each argument widened as its type
// is, and the callee reads the ones it declares.
constexpr UINT kMaxArguments = 15;
using Word = std::uint64_t;
using Callee = Word (*)(Word, Word, Word, Word, Word, Word, Word, Word, Word, Word, Word, Word,
                        Word, Word, Word, Word);

// The argument as the word that carries it, or nothing for a type the call cannot pass.
std::optional<Word> ArgumentWord(VARTYPE vt, const VARIANT& value) {
    if ((vt & VT_BYREF) != 0 || (vt & VT_ARRAY) != 0) {
        return reinterpret_cast<Word>(V_BYREF(&value));
    }
    switch (vt) {
        case VT_I1:
            return static_cast<Word>(static_cast<std::int64_t>(V_I1(&value)));
        case VT_UI1:
            return static_cast<Word>(V_UI1(&value));
        case VT_I2:
            return static_cast<Word>(static_cast<std::int64_t>(V_I2(&value)));
        case VT_BOOL:
            return static_cast<Word>(static_cast<std::int64_t>(V_BOOL(&value)));
        case VT_UI2:
            return static_cast<Word>(V_UI2(&value));
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
        case VT_HRESULT:
            return static_cast<Word>(static_cast<std::int64_t>(V_I4(&value)));
        case VT_UI4:
        case VT_UINT:
            return static_cast<Word>(V_UI4(&value));
        case VT_I8:
        case VT_UI8:
        case VT_CY:
            return static_cast<Word>(V_UI8(&value));
        case VT_BSTR:
        case VT_UNKNOWN:
        case VT_DISPATCH:
        case VT_PTR:
        case VT_LPSTR:
        case VT_LPWSTR:
            return reinterpret_cast<Word>(V_BYREF(&value));
        default:
            // Floating point travels in other registers, and VARIANT, DECIMAL and records by
            // value are copied onto the stack: neither fits the one shape of call made here.
            return std::nullopt;
    }
}

bool StoreResult(VARTYPE vt, Word word, VARIANT& result) {
    VariantInit(&result);
    switch (vt) {
        case VT_EMPTY:
        case VT_VOID:
            return true;
        case VT_I1:
        case VT_UI1:
            V_UI1(&result) = static_cast<BYTE>(word);
            break;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            V_UI2(&result) = static_cast<USHORT>(word);
            break;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
        case VT_HRESULT:
            V_UI4(&result) = static_cast<ULONG>(word);
            break;
        case VT_I8:
        case VT_UI8:
        case VT_CY:
            V_UI8(&result) = word;
            break;
        case VT_BSTR:
        case VT_UNKNOWN:
        case VT_DISPATCH:
        case VT_PTR:
            V_BYREF(&result) = reinterpret_cast<void*>(word);  // NOLINT(performance-no-int-to-ptr)
            break;
        default:
            return false;
    }
    V_VT(&result) = vt;
    return true;
}

bool ReturnsInRegister(VARTYPE vt) {
    VARIANT probe{};
    return StoreResult(vt, 0, probe);
}

// ----- The dispatcher -----------------------------------------------------------------------

bool IsVisible(const tlb::ParamDescription& param) {
    return (param.flags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID)) == 0;
}

bool IsInterfacePointer(const tlb::TypeDescription& type, const tq::detail::NamedTypes& types,
                        IID& iid, bool& dispatchable) {
    return type.vt == VT_PTR && type.pointee != nullptr && type.pointee->vt == VT_USERDEFINED &&
           types.InterfaceOf(type.pointee->user_type, iid, dispatchable);
}

// The VARIANT type that holds a value of the described type, or nothing when none does.
std::optional<VARTYPE> ValueType(const tlb::TypeDescription& type,
                                 const tq::detail::NamedTypes& types) {
    switch (type.vt) {
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
        case VT_BOOL:
        case VT_ERROR:
        case VT_CY:
        case VT_DATE:
        case VT_R4:
        case VT_R8:
        case VT_DECIMAL:
        case VT_BSTR:
        case VT_UNKNOWN:
        case VT_DISPATCH:
        case VT_VARIANT:
            return type.vt;
        case VT_HRESULT:
            return static_cast<VARTYPE>(VT_ERROR);
        case VT_SAFEARRAY: {
            if (type.pointee == nullptr) {
                return std::nullopt;
            }
            std::optional<VARTYPE> element = ValueType(*type.pointee, types);
            if (!element || (*element & VT_ARRAY) != 0) {
                return std::nullopt;
            }
            return static_cast<VARTYPE>(VT_ARRAY | *element);
        }
        case VT_PTR: {
            IID iid{};
            bool dispatchable = false;
            if (IsInterfacePointer(type, types, iid, dispatchable)) {
                return static_cast<VARTYPE>(dispatchable ? VT_DISPATCH : VT_UNKNOWN);
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// Bytes that a value of the type takes where a reference points at it.
std::size_t StorageSize(VARTYPE vt) {
    if ((vt & VT_ARRAY) != 0 || vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        return sizeof(void*);
    }
    if (vt == VT_DECIMAL) {
        return sizeof(DECIMAL);
    }
    return tq::detail::PlainSize(vt);
}

void* ValueAddress(VARIANT& value) {
    return V_VT(&value) == VT_DECIMAL ? static_cast<void*>(&V_DECIMAL(&value))
                                      : static_cast<void*>(&value.n1.n2.n3);
}

// One parameter on its way into the call and back.
struct Argument {
    VARIANT passed{};               // what the call reads: a value, or a reference to storage
    UniqueVariant owned;            // storage the dispatcher owns: converted values and results
    VARTYPE owned_type = VT_EMPTY;  // the type owned takes once the call has filled it
    VARIANT* write_back = nullptr;  // the caller's by-reference argument, updated afterwards
    UINT source_index = 0;          // where that argument is in rgvarg
    bool retval = false;
};

// Reads the failure of a called member into EXCEPINFO: the thread's error information when
// the member left some, the system's wording of the code otherwise.
void FillException(HRESULT failure, EXCEPINFO* exception) {
    if (exception == nullptr) {
        return;
    }
    *exception = EXCEPINFO{};
    exception->scode = failure;
    ComPtr<IErrorInfo> error;
    if (GetErrorInfo(0, error.Put()) == S_OK && error) {
        error->GetSource(&exception->bstrSource);
        error->GetDescription(&exception->bstrDescription);
        error->GetHelpFile(&exception->bstrHelpFile);
        error->GetHelpContext(&exception->dwHelpContext);
        return;
    }
    std::optional<OleString> message;
    try {
        message = tq::SystemMessageText(failure);
    } catch (const std::bad_alloc&) {
        // Out of memory the exception goes without a description, as when its string cannot
        // be made.
        return;
    }
    if (!message) {
        return;
    }
    // The description ends with its last word: every line break at its end goes, not only the
    // one that the system's text is trimmed of.
    while (!message->empty() && (message->back() == u'\n' || message->back() == u'\r')) {
        message->pop_back();
    }
    if (!message->empty()) {
        exception->bstrDescription =
            SysAllocStringLen(message->data(), static_cast<UINT>(message->size()));
    }
}

// Replaces the value a by-reference argument points at with value, which has the type of
// that reference; the value the reference held before is freed.
void StoreThroughReference(VARIANT& reference, VARIANT& value) {
    auto vt = static_cast<VARTYPE>(V_VT(&reference) & ~VT_BYREF);
    if (vt == VT_VARIANT) {
        VARIANT* target = V_VARIANTREF(&reference);
        VariantClear(target);
        *target = value;
        VariantInit(&value);
        return;
    }
    VARIANT previous{};
    VariantInit(&previous);
    std::memcpy(ValueAddress(previous), V_BYREF(&reference), StorageSize(vt));
    V_VT(&previous) = vt;
    VariantClear(&previous);
    std::memcpy(V_BYREF(&reference), ValueAddress(value), StorageSize(vt));
    if (vt == VT_DECIMAL) {
        static_cast<DECIMAL*>(V_BYREF(&reference))->wReserved = 0;
    }
    VariantInit(&value);
}

// A by-reference VARIANT whose pointer is null: it refers to no value of any type, so no
// parameter can take it, and neither reading through it nor writing back through it is safe.
bool IsNullReference(const VARIANT& value) {
    return (V_VT(&value) & VT_BYREF) != 0 && V_BYREF(&value) == nullptr;
}

HRESULT Prepare(Argument& argument, const tlb::ParamDescription& param, VARIANT* source,
                UINT source_index, const tq::detail::NamedTypes& types) {
    if (IsNullReference(*source)) {
        return DISP_E_TYPEMISMATCH;
    }
    const tlb::TypeDescription& type = param.type;
    IID iid{};
    bool dispatchable = false;
    if (IsInterfacePointer(type, types, iid, dispatchable) && (param.flags & PARAMFLAG_FOUT) == 0) {
        // An object is asked for the interface the parameter names; null passes as null.
        const VARIANT* value = source;
        if (V_VT(value) == (VT_BYREF | VT_VARIANT)) {
            value = V_VARIANTREF(value);
            if (IsNullReference(*value)) {
                return DISP_E_TYPEMISMATCH;
            }
        }
        IUnknown* object = nullptr;
        VARTYPE vt = V_VT(value);
        if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            object = V_UNKNOWN(value);
        } else if (vt == (VT_BYREF | VT_UNKNOWN) || vt == (VT_BYREF | VT_DISPATCH)) {
            object = *V_UNION(value, ppunkVal);
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        V_VT(&argument.passed) = VT_UNKNOWN;
        V_UNKNOWN(&argument.passed) = nullptr;
        if (object != nullptr) {
            void* answered = nullptr;
            if (FAILED(object->QueryInterface(iid, &answered)) || answered == nullptr) {
                return DISP_E_TYPEMISMATCH;
            }
            V_VT(argument.owned.Get()) = VT_UNKNOWN;
            V_UNKNOWN(argument.owned.Get()) = static_cast<IUnknown*>(answered);
            V_UNKNOWN(&argument.passed) = static_cast<IUnknown*>(answered);
        }
        return S_OK;
    }
    if (type.vt != VT_PTR) {
        std::optional<VARTYPE> target = ValueType(type, types);
        if (!target || *target == VT_VARIANT || *target == VT_DECIMAL || *target == VT_R4 ||
            *target == VT_R8 || *target == VT_DATE) {
            return DISP_E_BADVARTYPE;
        }
        HRESULT hr = VariantChangeType(argument.owned.Get(), source, 0, *target);
        if (FAILED(hr)) {
            return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
        }
        argument.passed = *argument.owned.Get();
        return S_OK;
    }
    if (type.pointee == nullptr) {
        return DISP_E_BADVARTYPE;
    }
    std::optional<VARTYPE> target = ValueType(*type.pointee, types);
    if (!target) {
        return DISP_E_BADVARTYPE;
    }
    VARTYPE given = V_VT(source);
    bool by_reference = (given & VT_BYREF) != 0;
    // A reference of the very type goes through as it is, so the member writes where the
    // caller reads.
    if (given == (VT_BYREF | *target)) {
        V_VT(&argument.passed) = static_cast<VARTYPE>(VT_BYREF | *target);
        V_BYREF(&argument.passed) = V_BYREF(source);
        return S_OK;
    }
    if (given == (VT_BYREF | VT_VARIANT) && *target != VT_VARIANT &&
        V_VT(V_VARIANTREF(source)) == *target) {
        V_VT(&argument.passed) = static_cast<VARTYPE>(VT_BYREF | *target);
        V_BYREF(&argument.passed) = ValueAddress(*V_VARIANTREF(source));
        return S_OK;
    }
    // Anything else is converted into storage of the parameter's type and, when the caller
    // passed a reference, converted back into it after the call.
    if (*target == VT_VARIANT) {
        HRESULT hr = VariantCopyInd(argument.owned.Get(), source);
        if (FAILED(hr)) {
            return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
        }
        argument.owned_type = VT_VARIANT;
        V_VT(&argument.passed) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&argument.passed) = argument.owned.Get();
    } else {
        if ((param.flags & PARAMFLAG_FIN) != 0 || (param.flags & PARAMFLAG_FOUT) == 0) {
            HRESULT hr = VariantChangeType(argument.owned.Get(), source, 0, *target);
            if (FAILED(hr)) {
                return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
            }
        } else if (*target == VT_DECIMAL) {
            return DISP_E_BADVARTYPE;
        }
        argument.owned_type = *target;
        V_VT(&argument.passed) = static_cast<VARTYPE>(VT_BYREF | *target);
        V_BYREF(&argument.passed) = &argument.owned.Get()->n1.n2.n3;
    }
    if (by_reference) {
        argument.write_back = source;
        argument.source_index = source_index;
    }
    return S_OK;
}

}  // namespace

namespace tq::detail {

HRESULT InvokeFunction(void* instance, const CallableFunction& function, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                       UINT* argument_error) noexcept {
    const tlb::FunctionDescription& described = *function.outline;
    const NamedTypes& types = *function.types;
    auto report = [argument_error](HRESULT hr, UINT index) {
        if (argument_error != nullptr) {
            *argument_error = index;
        }
        return hr;
    };
    UINT arguments_given = params->cArgs;
    UINT named = params->cNamedArgs;
    if (named > arguments_given || (arguments_given > 0 && params->rgvarg == nullptr) ||
        (named > 0 && params->rgdispidNamedArgs == nullptr)) {
        return E_INVALIDARG;
    }
    bool putting = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (putting) {
        result = nullptr;
    }
    try {
        std::vector<std::size_t> visible;
        for (std::size_t index = 0; index < described.params.size(); ++index) {
            if (IsVisible(described.params[index])) {
                visible.push_back(index);
            }
        }
        if (arguments_given > visible.size()) {
            return DISP_E_BADPARAMCOUNT;
        }
        // rgvarg holds the named arguments first and the positional ones after them, last
        // first: the first parameter is the last element.
        constexpr UINT kMissing = ~0U;
        std::vector<UINT> source(visible.size(), kMissing);
        UINT positional = arguments_given - named;
        for (UINT position = 0; position < positional; ++position) {
            source[position] = arguments_given - 1 - position;
        }
        for (UINT index = 0; index < named; ++index) {
            DISPID id = params->rgdispidNamedArgs[index];
            if (id == DISPID_PROPERTYPUT && putting) {
                id = static_cast<DISPID>(visible.size()) - 1;
            }
            if (id < 0 || static_cast<std::size_t>(id) >= visible.size() ||
                source[static_cast<std::size_t>(id)] != kMissing) {
                return report(DISP_E_PARAMNOTFOUND, index);
            }
            source[static_cast<std::size_t>(id)] = index;
        }

        std::vector<Argument> arguments(described.params.size());
        VARIANT omitted{};
        VariantInit(&omitted);
        V_VT(&omitted) = VT_ERROR;
        V_ERROR(&omitted) = DISP_E_PARAMNOTFOUND;
        std::size_t retval = described.params.size();
        for (std::size_t position = 0; position < visible.size(); ++position) {
            const tlb::ParamDescription& param = described.params[visible[position]];
            if (source[position] == kMissing &&
                ((param.flags & PARAMFLAG_FOPT) == 0 || param.type.vt != VT_VARIANT)) {
                // Too few arguments by position is a wrong count, as the platform's dispatcher
                // says; a required one left out among named arguments is the omission itself.
                return named == 0 ? DISP_E_BADPARAMCOUNT : DISP_E_PARAMNOTOPTIONAL;
            }
        }
        for (std::size_t index = 0; index < described.params.size(); ++index) {
            const tlb::ParamDescription& param = described.params[index];
            Argument& argument = arguments[index];
            if ((param.flags & PARAMFLAG_FLCID) != 0) {
                V_VT(&argument.passed) = VT_UI4;
                V_UI4(&argument.passed) = function.lcid;
                continue;
            }
            if ((param.flags & PARAMFLAG_FRETVAL) != 0) {
                std::optional<VARTYPE> target;
                if (param.type.vt == VT_PTR && param.type.pointee != nullptr) {
                    target = ValueType(*param.type.pointee, types);
                }
                if (!target || *target == VT_DECIMAL) {
                    return DISP_E_BADVARTYPE;
                }
                argument.retval = true;
                argument.owned_type = *target;
                retval = index;
                if (*target == VT_VARIANT) {
                    V_VT(&argument.passed) = VT_BYREF | VT_VARIANT;
                    V_VARIANTREF(&argument.passed) = argument.owned.Get();
                } else {
                    V_VT(&argument.passed) = static_cast<VARTYPE>(VT_BYREF | *target);
                    V_BYREF(&argument.passed) = &argument.owned.Get()->n1.n2.n3;
                }
                continue;
            }
            std::size_t position = 0;
            while (visible[position] != index) {
                ++position;
            }
            UINT from = source[position];
            VARIANT* value = from == kMissing ? &omitted : &params->rgvarg[from];
            HRESULT hr = Prepare(argument, param, value, from, types);
            if (hr == DISP_E_TYPEMISMATCH) {
                return report(hr, from);
            }
            if (FAILED(hr)) {
                return hr;
            }
        }

        std::vector<VARTYPE> argument_types(arguments.size());
        std::vector<VARIANTARG*> argument_values(arguments.size());
        for (std::size_t index = 0; index < arguments.size(); ++index) {
            argument_types[index] = V_VT(&arguments[index].passed);
            argument_values[index] = &arguments[index].passed;
        }
        bool returns_status = described.result.vt == VT_HRESULT;
        VARIANT returned{};
        VariantInit(&returned);
        HRESULT hr =
            DispCallFunc(instance, function.vtable_offset, CC_STDCALL,
                         returns_status ? static_cast<VARTYPE>(VT_ERROR) : described.result.vt,
                         static_cast<UINT>(arguments.size()), argument_types.data(),
                         argument_values.data(), &returned);
        if (FAILED(hr)) {
            return hr;
        }
        if (returns_status && FAILED(V_ERROR(&returned))) {
            FillException(V_ERROR(&returned), exception);
            return DISP_E_EXCEPTION;
        }
        // The member filled its out storage; from here that storage holds values of its type.
        for (Argument& argument : arguments) {
            if (argument.owned_type != VT_EMPTY && argument.owned_type != VT_VARIANT) {
                V_VT(argument.owned.Get()) = argument.owned_type;
            }
        }
        HRESULT outcome{S_OK};
        for (Argument& argument : arguments) {
            if (argument.write_back == nullptr) {
                continue;
            }
            auto wanted = static_cast<VARTYPE>(V_VT(argument.write_back) & ~VT_BYREF);
            UniqueVariant converted;
            HRESULT converted_hr =
                wanted == VT_VARIANT
                    ? VariantCopy(converted.Get(), argument.owned.Get())
                    : VariantChangeType(converted.Get(), argument.owned.Get(), 0, wanted);
            if (FAILED(converted_hr)) {
                if (SUCCEEDED(outcome)) {
                    outcome = report(DISP_E_TYPEMISMATCH, argument.source_index);
                }
                continue;
            }
            StoreThroughReference(*argument.write_back, *converted.Get());
        }
        if (result != nullptr) {
            VariantInit(result);
            if (!returns_status) {
                *result = returned;
            } else if (retval < arguments.size()) {
                arguments[retval].owned.Detach(result);
            }
        }
        return outcome;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace tq::detail

WINOLEAUTAPI DispCallFunc(void* pvInstance, ULONG_PTR oVft, CALLCONV cc, VARTYPE vtReturn,
                          UINT cActuals, VARTYPE* prgvt, VARIANTARG** prgpvarg,
                          VARIANT* pvargResult) {
    if (pvargResult == nullptr || (cActuals > 0 && (prgvt == nullptr || prgpvarg == nullptr))) {
        return E_INVALIDARG;
    }
    // Both conventions the platform names for these targets are the one the system uses.
    if (cc != CC_STDCALL && cc != CC_CDECL) {
        return E_INVALIDARG;
    }
    if (cActuals > kMaxArguments) {
        return E_INVALIDARG;
    }
    if (!ReturnsInRegister(vtReturn)) {
        return DISP_E_BADVARTYPE;
    }
    std::array<Word, kMaxArguments + 1> words{};
    std::size_t used = 0;
    void* target = nullptr;
    if (pvInstance != nullptr) {
        if (oVft % sizeof(void*) != 0) {
            return E_INVALIDARG;
        }
        void* const* table = *static_cast<void* const* const*>(pvInstance);
        target = table[oVft / sizeof(void*)];
        words[used++] = reinterpret_cast<Word>(pvInstance);
    } else {
        target = reinterpret_cast<void*>(oVft);  // NOLINT(performance-no-int-to-ptr)
    }
    if (target == nullptr) {
        return E_INVALIDARG;
    }
    for (UINT index = 0; index < cActuals; ++index) {
        if (prgpvarg[index] == nullptr) {
            return E_INVALIDARG;
        }
        std::optional<Word> word = ArgumentWord(prgvt[index], *prgpvarg[index]);
        if (!word) {
            return DISP_E_BADVARTYPE;
        }
        words[used++] = *word;
    }
    // The one place a function is called through a type it was not declared with; both
    // conventions make that call exactly the one its own declaration would make.
    auto callee = reinterpret_cast<Callee>(target);
    Word returned = callee(words[0], words[1], words[2], words[3], words[4], words[5], words[6],
                           words[7], words[8], words[9], words[10], words[11], words[12], words[13],
                           words[14], words[15]);
    StoreResult(vtReturn, returned, *pvargResult);
    return S_OK;
}

WINOLEAUTAPI DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames,
                               DISPID* rgdispid) {
    if (ptinfo == nullptr) {
        return E_INVALIDARG;
    }
    return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

WINOLEAUTAPI DispInvoke(void* _this,  // NOLINT(bugprone-reserved-identifier): the platform's name
                        ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                        VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) {
    if (_this == nullptr || ptinfo == nullptr) {
        return E_INVALIDARG;
    }
    return ptinfo->Invoke(_this, dispidMember, wFlags, pparams, pvarResult, pexcepinfo, puArgErr);
}

namespace {

// The object CreateStdDispatch makes: IDispatch answered from type information for another
// object, aggregated into an outer object when one is given.
// Free-threaded like the platform's: its count is atomic.
class StandardDispatch final : public tq::AggregatableAtomic<StandardDispatch, IDispatch> {
  public:
    StandardDispatch(IUnknown* outer, void* instance, ITypeInfo* type) noexcept
        : AggregatableBase(outer), instance_(instance), type_(type) {}
    StandardDispatch(const StandardDispatch&) = delete;
    StandardDispatch& operator=(const StandardDispatch&) = delete;
    ~StandardDispatch() override = default;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
        if (pctinfo == nullptr) {
            return E_INVALIDARG;
        }
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID /*lcid*/,
                                          ITypeInfo** ppTInfo) override {
        if (ppTInfo == nullptr) {
            return E_INVALIDARG;
        }
        *ppTInfo = nullptr;
        if (iTInfo != 0) {
            return DISP_E_BADINDEX;
        }
        return type_.CopyTo(ppTInfo);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                            LCID /*lcid*/, DISPID* rgDispId) override {
        if (!IsEqualIID(riid, IID_NULL)) {
            return DISP_E_UNKNOWNINTERFACE;
        }
        return DispGetIDsOfNames(type_.Get(), rgszNames, cNames, rgDispId);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID /*lcid*/, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
        if (!IsEqualIID(riid, IID_NULL)) {
            return DISP_E_UNKNOWNINTERFACE;
        }
        return DispInvoke(instance_, type_.Get(), dispIdMember, wFlags, pDispParams, pVarResult,
                          pExcepInfo, puArgErr);
    }

  private:
    void* instance_;
    ComPtr<ITypeInfo> type_;
};

}  // namespace

WINOLEAUTAPI CreateStdDispatch(IUnknown* punkOuter, void* pvThis, ITypeInfo* ptinfo,
                               IUnknown** ppunkStdDisp) {
    if (ppunkStdDisp == nullptr) {
        return E_INVALIDARG;
    }
    *ppunkStdDisp = nullptr;
    if (pvThis == nullptr || ptinfo == nullptr) {
        return E_INVALIDARG;
    }
    auto* created = new (std::nothrow) StandardDispatch(punkOuter, pvThis, ptinfo);
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    *ppunkStdDisp = created->NonDelegatingUnknown();
    return S_OK;
}
