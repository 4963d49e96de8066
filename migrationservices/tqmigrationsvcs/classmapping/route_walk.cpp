// The walk of a route through the revisions: when it carries the option along.
#include "classmapping/route_walk.h"

namespace tq {

bool CarriesOption(OptionCarry carry, const CNameString& option) noexcept {
    switch (carry) {
        case OptionCarry::WhenPresent:
            return option.IsPresent();
        case OptionCarry::WhenNotEmpty:
            return !option.IsEmpty();
        case OptionCarry::Never:
            break;
    }
    return false;
}

}  // namespace tq
