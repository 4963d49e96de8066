// ClassModel: what the mapping engine asks of the host's own class model, in plain C++ values.
#pragma once

#include <cstdint>
#include <vector>

#include <tqplatform/automation.h>

#include "classmapping/name_string.h"

namespace tq {

// The host's flag for an attribute, as the host wrote it: accepted is -1, refused 0. Other
// values are possible and mean "not refused" to some checks and "not accepted" to others, so
// the engine keeps the value itself.
using AttributeFlag = std::int16_t;
inline constexpr AttributeFlag kAttributeAccepted = -1;
inline constexpr AttributeFlag kAttributeRefused = 0;

// What the host answered about one attribute of a class. A failed call still reports what the
// host left in its outputs: the flag as it found or set it, and any value class it wrote.
struct AttributeAnswer {
    HRESULT Result = S_OK;
    AttributeFlag Flag = kAttributeRefused;
    CNameString ValueClass;  // absent when the host named no class
};

struct SuperClassesAnswer {
    HRESULT Result = S_OK;
    std::vector<CNameString> Names;  // in the host's order; an absent name where it gave none
};

// The host's class model. A call that fails returns the host's result and leaves the host's
// error information as the thread's current one, for the caller's check to take as its cause.
// Names may be absent; the model passes them on as the host's null text.
class ClassModel {
  public:
    virtual SuperClassesAnswer SuperClasses(const CNameString& class_name) = 0;
    // `flag` is the flag as the caller holds it before the call; a host that does not write
    // the flag leaves it so.
    virtual AttributeAnswer ValidateAttribute(const CNameString& class_name,
                                              const CNameString& attribute,
                                              const CNameString& index, AttributeFlag flag) = 0;

  protected:
    ClassModel() = default;
    ClassModel(const ClassModel&) = default;
    ClassModel& operator=(const ClassModel&) = default;
    ~ClassModel() = default;
};

}  // namespace tq
