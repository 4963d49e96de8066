// The engine's questions to the host's class model: route validation, the walk over a route's
// covered steps and the superclasses.
#include "classmapping/host_checks.h"

#include <utility>

#include "classmapping/query_observer.h"
#include "diagnostics/method_frame.h"

namespace tq {

// Asks the host about the route one step at a time, each step on the value class that the step
// before it returned. For a route with names a and b and a tail t, a is asked on the starting
// class, b on a's value class and t on b's.
bool ValidatePartialRoute(const CClassMapping& mapping, ClassModel* model,
                          const CNameString& class_name, const CNameString& route) noexcept {
    // A failing host call ends the check with the answer reached so far: every step before it
    // was accepted.
    bool valid = true;
    RunInFrame(
        OLESTR("TQMigrationSvcs::ValidatePartialRoute"), 1, TQ_HERE, [&](TQComException& record) {
            const RouteParts parts = SplitRoute(route);
            if (parts.Names.empty() && parts.Tail.IsAbsent()) {
                // A route without steps or tail names nothing the host could accept.
                valid = false;
                return;
            }
            if (model == nullptr) {
                valid = false;
                return;
            }
            CNameString current = class_name.IsPresent() ? class_name : mapping.ClassName;
            // Stands in where a step has no index of its own; Indices may be shorter than Names,
            // hence the bounds test below.
            const CNameString empty_index{OleStringView()};
            AttributeFlag flag = kAttributeRefused;
            for (std::size_t i = 0; i < parts.Names.size(); ++i) {
                const CNameString& index = i < parts.Indices.size() && parts.Indices[i].IsPresent()
                                               ? parts.Indices[i]
                                               : empty_index;
                AttributeAnswer answer =
                    model->ValidateAttribute(current, parts.Names[i], index, kAttributeRefused);
                // Checked before the flag is read, because a failed call still carries a flag,
                // which must not decide the answer.
                CheckResult(record, answer.Result, TQ_HERE);
                flag = answer.Flag;
                if (flag != kAttributeAccepted) {
                    valid = false;
                    return;
                }
                current = std::move(answer.ValueClass);
            }
            if (parts.Tail.IsPresent()) {
                // The tail is asked with the flag as the last step left it.
                AttributeAnswer answer =
                    model->ValidateAttribute(current, parts.Tail, empty_index, flag);
                CheckResult(record, answer.Result, TQ_HERE);
                flag = answer.Flag;
            }
            // The tail is judged more loosely than the steps: a flag of 1 ends the loop above as
            // invalid, but coming from the tail it counts as valid.
            valid = flag != kAttributeRefused;
        });
    if (QueryObserver* observer = ActiveQueryObserver()) {
        observer->OnValidation(class_name.IsPresent() ? class_name : mapping.ClassName, route,
                               valid);
    }
    return valid;
}

// Returns the value class of the last covered step, or an absent name if that step was not
// accepted. The caller must keep covered within route.Names. With covered at 0 the flag stays
// refused, so the result is absent rather than start.
CNameString WalkCoveredSteps(ClassModel* model, const CNameString& start, const RouteParts& route,
                             std::size_t covered) {
    if (model == nullptr) {
        return {};
    }
    CNameString current = start;
    const CNameString empty_index{OleStringView()};
    AttributeFlag flag = kAttributeRefused;
    for (std::size_t i = 0; i < covered; ++i) {
        // Unlike ValidatePartialRoute, this hands each step the flag left by the one before,
        // ignores the route's indices and does not look at Result.
        AttributeAnswer answer =
            model->ValidateAttribute(current, route.Names[i], empty_index, flag);
        current = std::move(answer.ValueClass);
        flag = answer.Flag;
        // Only a refusal stops the walk: a flag of 1 lets it go on, yet gives an absent name if it
        // is the last one.
        if (flag == kAttributeRefused) {
            break;
        }
    }
    if (flag != kAttributeAccepted) {
        return {};
    }
    return current;
}

std::vector<CNameString> ReadSuperClasses(TQComException& record, ClassModel* model,
                                          const CNameString& class_name) {
    if (model == nullptr) {
        return {};
    }
    SuperClassesAnswer answer = model->SuperClasses(class_name);
    // Must directly follow the host call, whose error information is still the thread's current
    // one here.
    CheckResult(record, answer.Result, TQ_HERE);
    return std::move(answer.Names);
}

}  // namespace tq
