// The host's class model: ITQMigrationCB's strings, flags and safe arrays as engine values.
#include "main/host_class_model.h"

#include <cstddef>

#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>
#include <tqplatform/safearray.h>
#include <tqplatform/variant.h>

namespace tq {

namespace {

// The names of a present, one-dimensional array of strings or VARIANTs, from its lower bound
// to its upper bound, VARIANTs converted to strings (an absent name for one that cannot be);
// any other array gives no names.
std::vector<CNameString> NamesOf(SAFEARRAY* array) {
    std::vector<CNameString> names;
    if (array == nullptr || SafeArrayGetDim(array) != 1) {
        return names;
    }
    VARTYPE type = VT_EMPTY;
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetVartype(array, &type)) || (type != VT_BSTR && type != VT_VARIANT) ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper < lower) {
        return names;
    }
    const SafeArrayDataLock lock(array);
    if (!lock.Locked()) {
        return names;
    }
    const std::size_t count =
        static_cast<std::size_t>(static_cast<long long>(upper) - static_cast<long long>(lower)) + 1;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (type == VT_BSTR) {
            names.push_back(CNameString::FromBstr(lock.Data<BSTR>()[i]));
            continue;
        }
        UniqueVariant converted;
        if (SUCCEEDED(VariantChangeType(converted.Get(), &lock.Data<VARIANT>()[i], 0, VT_BSTR))) {
            names.push_back(CNameString::FromBstr(V_BSTR(converted.Get())));
        } else {
            names.emplace_back();
        }
    }
    return names;
}

// A host that fails without error information of its own must not have an earlier failure,
// one the query looked past, taken as its reason.
void ForgetEarlierError() noexcept {
    SetErrorInfo(0, nullptr);
}

}  // namespace

SuperClassesAnswer CHostClassModel::SuperClasses(const CNameString& class_name) {
    SuperClassesAnswer answer;
    const UniqueBstr name = UniqueBstr::Adopt(class_name.ToBstr());
    // The array is the service's from here on, and destroyed on every path.
    UniqueSafeArray array;
    ForgetEarlierError();
    answer.Result = Host->get_SuperClasses(name.Get(), array.Put());
    if (FAILED(answer.Result)) {
        // Destroying what a failing host handed out must not disturb the error it left.
        ComPtr<IErrorInfo> error;
        GetErrorInfo(0, error.Put());
        array.Reset();
        SetErrorInfo(0, error.Get());
        return answer;
    }
    answer.Names = NamesOf(array.Get());
    return answer;
}

AttributeAnswer CHostClassModel::ValidateAttribute(const CNameString& class_name,
                                                   const CNameString& attribute,
                                                   const CNameString& index, AttributeFlag flag) {
    // The class asked about and the class the host returns are separate strings: a host
    // writing its answer never overwrites, or leaks, the string it was given.
    const UniqueBstr class_text = UniqueBstr::Adopt(class_name.ToBstr());
    const UniqueBstr attribute_text = UniqueBstr::Adopt(attribute.ToBstr());
    const UniqueBstr index_text = UniqueBstr::Adopt(index.ToBstr());
    VARIANT_BOOL host_flag = flag;
    UniqueBstr returned;
    AttributeAnswer answer;
    ForgetEarlierError();
    answer.Result = Host->ValidateAttribute(class_text.Get(), attribute_text.Get(),
                                            index_text.Get(), &host_flag, returned.Put());
    answer.Flag = host_flag;
    answer.ValueClass = CNameString::FromBstr(returned.Get());
    return answer;
}

}  // namespace tq
