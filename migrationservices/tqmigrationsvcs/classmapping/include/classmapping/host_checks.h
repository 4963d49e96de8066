// What the engine asks of the host's class model: whether a produced route exists on a class,
// which class a route's first steps lead to, and a class's superclasses.
#pragma once

#include <cstddef>
#include <vector>

#include "classmapping/class_model.h"
#include "classmapping/revision_mapping.h"
#include "classmapping/route_text.h"
#include "diagnostics/tqcomexception.h"

namespace tq {

// Every step of the route, then its tail, asked of the host on the class each step leads to,
// starting at `class_name` (at the mapping's own class when absent). Runs in its own frame
// ("TQMigrationSvcs::ValidatePartialRoute"): a failing host call ends the check with the answer
// reached so far and leaves its error chain current. Without a model nothing is valid.
bool ValidatePartialRoute(const CClassMapping& mapping, ClassModel* model,
                          const CNameString& class_name, const CNameString& route) noexcept;

// The class that the first `covered` steps of the route lead to from `start`, asked of the
// host step by step; absent or empty when the host does not accept every step. Unlike the
// validation, this walk only looks for a class: the host's result is not examined, and a
// failing call leaves the flag as it found it while the walk goes on.
CNameString WalkCoveredSteps(ClassModel* model, const CNameString& start, const RouteParts& route,
                             std::size_t covered);

// The host's superclasses of a class; a failing host call is raised on the record with a
// location, carrying the host's result and error information. Without a model no class has
// superclasses.
std::vector<CNameString> ReadSuperClasses(TQComException& record, ClassModel* model,
                                          const CNameString& class_name);

}  // namespace tq
