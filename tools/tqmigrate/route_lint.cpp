// Route texts as the engine splits them (classmapping/route_text.h): "." between steps, an
// index in "()" or "[]" after a step's name, "*" as an index that matches any index.
#include "route_lint.h"

#include <cstddef>
#include <optional>

#include "classmapping/route_text.h"
#include "text_scan.h"

namespace tq::check {

namespace {

// Finds what is wrong with the two texts of a route mapping and words it for the user. Each text
// goes through two separate walks, one for brackets and one for empty steps, and each walk stops
// at its first finding, so a text yields at most one problem of each kind. LintRouteMapping joins
// the problems of both texts, then compares their wildcard counts, which come from the engine's
// own SplitRoute and not from these walks. Character positions in the messages count from 1.
constexpr OLECHAR kSeparator = OLESTR('.');

std::string Quoted(const CNameString& text) {
    return "\"" + Shown(text.View()) + "\"";
}

// The first unbalanced bracket: a closing one with nothing open, one that closes the other
// kind, a "(" inside an index, or one left open at the end. Inside "[...]" every character
// but "]" belongs to the index, as the engine reads it.
std::optional<std::string> Unbalanced(OleStringView text) {
    // The character that opened each, npos while none is open.
    constexpr std::size_t kNone = OleStringView::npos;
    // The two are never open together: a "[" inside "(" is reported at once, and a "(" inside "["
    // is skipped as part of the index.
    std::size_t open_parenthesis = kNone;
    std::size_t open_bracket = kNone;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const OLECHAR character = text[index];
        const std::string at = " at character " + std::to_string(index + 1);
        // This test comes before the switch, so "A[(]" balances: the "(" never reaches the case
        // that would open it.
        if (open_bracket != kNone) {
            if (character == OLESTR(']')) {
                open_bracket = kNone;
            }
            continue;
        }
        switch (character) {
            case OLESTR('('):
                if (open_parenthesis != kNone) {
                    return "a \"(\"" + at + " opens an index inside another index";
                }
                open_parenthesis = index;
                break;
            case OLESTR(')'):
                if (open_parenthesis == kNone) {
                    return "a \")\"" + at + " closes no \"(\"";
                }
                open_parenthesis = kNone;
                break;
            case OLESTR('['):
                if (open_parenthesis != kNone) {
                    return "a \"[\"" + at + " stands inside the index opened by \"(\"";
                }
                open_bracket = index;
                break;
            case OLESTR(']'):
                // With a "(" open, the message names both places: "A(1]" gives the "]" at
                // character 4 and the "(" at character 2.
                if (open_parenthesis != kNone) {
                    return "a \"]\"" + at + " closes the \"(\" of character " +
                           std::to_string(open_parenthesis + 1);
                }
                return "a \"]\"" + at + " closes no \"[\"";
            default:
                break;
        }
    }
    // Reached only when the walk met no wrong bracket. "A(1" leaves the "(" at index 1 open,
    // reported as character 2.
    if (open_parenthesis != kNone) {
        return "the \"(\" at character " + std::to_string(open_parenthesis + 1) +
               " is never closed by \")\"";
    }
    if (open_bracket != kNone) {
        return "the \"[\" at character " + std::to_string(open_bracket + 1) +
               " is never closed by \"]\"";
    }
    return std::nullopt;
}

// The first empty step outside the indices: a separator at the start, at the end, before
// another separator or before an index.
std::optional<std::string> EmptyStep(OleStringView text) {
    bool in_index = false;
    OLECHAR closing = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const OLECHAR character = text[index];
        // Separators inside an index belong to it, so "A(1.2)" has no empty step. An index that is
        // never closed runs to the end of the text, and nothing after its opening is reported
        // here.
        if (in_index) {
            in_index = character != closing;
            continue;
        }
        if (character == OLESTR('(') || character == OLESTR('[')) {
            // "A.(1)" is caught here at character 3, not at its separator, which looks ahead only
            // for the end or another separator. An index right after another index passes this
            // test.
            if (index == 0 || text[index - 1] == kSeparator) {
                return "the index at character " + std::to_string(index + 1) +
                       " follows no step's name";
            }
            in_index = true;
            closing = character == OLESTR('(') ? OLESTR(')') : OLESTR(']');
            continue;
        }
        if (character != kSeparator) {
            continue;
        }
        // The order of the tests decides the message: a lone "." both starts and ends the text and
        // is reported as a start.
        if (index == 0) {
            return std::string("it starts with \".\", before any step");
        }
        if (index + 1 == text.size()) {
            return std::string("it ends with \".\", after its last step");
        }
        // The test above has ruled out the last character, so the next one exists. "A..B" is
        // reported at character 2, the first of the two separators.
        if (text[index + 1] == kSeparator) {
            return "\"..\" at character " + std::to_string(index + 1) + " leaves a step empty";
        }
    }
    return std::nullopt;
}

// Counts an index only when the whole of it equals "*"; a "*" that is part of a longer index does
// not count.
std::size_t WildcardCount(const CNameString& text) {
    std::size_t count = 0;
    for (const CNameString& index : SplitRoute(text).Indices) {
        if (NamesEqual(index, OleStringView(OLESTR("*")))) {
            ++count;
        }
    }
    return count;
}

}  // namespace

std::vector<RouteProblem> LintRouteText(const CNameString& text, const std::string& side) {
    std::vector<RouteProblem> problems;
    const OleStringView view = text.View();
    if (std::optional<std::string> why = Unbalanced(view)) {
        problems.push_back({"route-unbalanced", "the " + side + " text " + Quoted(text) +
                                                    " has unbalanced brackets: " + *why});
    }
    // Runs whatever the bracket check found: "A..B(" gives both an unclosed "(" at character 5 and
    // an empty step at character 2. An empty text passes both checks.
    if (std::optional<std::string> why = EmptyStep(view)) {
        problems.push_back({"route-empty-step", "the " + side + " text " + Quoted(text) +
                                                    " has an empty step: " + *why});
    }
    return problems;
}

std::vector<RouteProblem> LintRouteMapping(const CNameString& route, const CNameString& maps_to) {
    std::vector<RouteProblem> problems = LintRouteText(route, "route");
    // The returned vector lives until the loop ends, so its problems can be moved out. Those of
    // the route stay ahead of those of MapsTo.
    for (RouteProblem& problem : LintRouteText(maps_to, "MapsTo")) {
        problems.push_back(std::move(problem));
    }
    const std::size_t route_wildcards = WildcardCount(route);
    const std::size_t maps_to_wildcards = WildcardCount(maps_to);
    // True when exactly one side has no wildcard, such as 2 against 0. Counts of 2 against 1 go to
    // the branch below, and equal counts, zero included, give no problem.
    if ((route_wildcards == 0) != (maps_to_wildcards == 0)) {
        const bool on_route = route_wildcards != 0;
        problems.push_back(
            {"route-wildcard-mismatch",
             std::string("a wildcard (*) stands on one side only: ") +
                 (on_route ? "the route " + Quoted(route) + " has one, its MapsTo " +
                                 Quoted(maps_to) + " none"
                           : "the MapsTo " + Quoted(maps_to) + " has one, the route " +
                                 Quoted(route) + " none") +
                 "; a pattern carries each index matched by a wildcard to the wildcard of the "
                 "same place on the other side"});
    } else if (route_wildcards != maps_to_wildcards) {
        problems.push_back({"route-wildcard-mismatch",
                            "the route " + Quoted(route) + " has " +
                                std::to_string(route_wildcards) + " wildcards (*), its MapsTo " +
                                Quoted(maps_to) + " " + std::to_string(maps_to_wildcards) +
                                "; each wildcard of the route needs one on the other side"});
    }
    return problems;
}

}  // namespace tq::check
