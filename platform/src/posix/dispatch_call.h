// What the type information hands the dispatcher for one call: the described function, where
// it sits in the object's function table and how the library answers for named types.
#pragma once

#include "tqplatform/automation.h"
#include "tqplatform/typelib_description.h"

namespace tq::detail {

// Answers for the VT_USERDEFINED names of one library (and the platform's own types).
class NamedTypes {
  public:
    // Whether name is an interface; if so its IID and whether it derives from IDispatch.
    virtual bool InterfaceOf(const OLECHAR* name, IID& iid, bool& dispatchable) const = 0;

  protected:
    ~NamedTypes() = default;
};

struct CallableFunction {
    const typelib::FunctionDescription* outline = nullptr;
    ULONG_PTR vtable_offset = 0;
    LCID lcid = 0;
    const NamedTypes* types = nullptr;
};

// ITypeInfo::Invoke once the member is found: matches the arguments to the parameters, calls
// through the function table of instance and hands back the results.
HRESULT InvokeFunction(void* instance, const CallableFunction& function, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                       UINT* argument_error) noexcept;

}  // namespace tq::detail
