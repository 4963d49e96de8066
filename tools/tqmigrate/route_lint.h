// The route texts of a route mapping checked as the engine will read them: brackets that
// balance, steps that are not empty, and wildcards that the two sides agree on.
#pragma once

#include <string>
#include <vector>

#include "classmapping/name_string.h"

namespace tq::check {

// One thing wrong with a route text: the finding's name and its message.
struct RouteProblem {
    std::string Name;
    std::string Message;
};

// What is wrong with one route text; `side` names it in the messages ("route", "MapsTo").
std::vector<RouteProblem> LintRouteText(const CNameString& text, const std::string& side);

// Both texts of a ROUTE clause, then what the two say about wildcards together.
std::vector<RouteProblem> LintRouteMapping(const CNameString& route, const CNameString& maps_to);

}  // namespace tq::check
