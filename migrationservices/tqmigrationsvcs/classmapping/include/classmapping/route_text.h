// Route text: the split form of a route, normalising, the text of a route's later steps, and
// rewriting a route through a pattern mapping with the route's own indices.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <tqplatform/oletext.h>

#include "classmapping/name_string.h"

namespace tq {

// The split form of a route text: the steps before the tail with their indices, and the tail.
struct RouteParts {
    std::vector<CNameString> Names;
    std::vector<CNameString> Indices;  // parallel to Names; empty text for a step without one
    CNameString Tail;                  // absent when the route ends with an indexed step
};

RouteParts SplitRoute(const CNameString& route);

// One piece of a route text as SplitRoute reads it, viewed in place: absent (nullopt) or a
// text. It lives as long as the route text it views.
struct RoutePiece {
    std::optional<OleStringView> Text;
    // Name equality with the piece taken as a name.
    bool Equals(const CNameString& name) const noexcept;
};
// What the queries of candidate patterns need of a route, read without splitting it: the
// number of its steps and its tail.
struct RouteShape {
    std::size_t Steps = 0;
    RoutePiece Tail;
};
// The name at one step of a route, as SplitRoute(route).Names[step]; nullopt when the route
// has no such step.
std::optional<RoutePiece> RouteNameAt(const CNameString& route, std::size_t step) noexcept;
RouteShape ShapeOf(const CNameString& route) noexcept;
// Inserts the "." that a ")" or "]" followed directly by a name lacks.
OleString NormalizeRoute(OleStringView route);
bool IsNumericIndex(const CNameString& index) noexcept;
// The route's steps from `step` on, indices in parentheses, then its tail; separators only
// between them, so that a route ending with an indexed step ends with its index.
OleString RouteTextFrom(const RouteParts& parts, std::size_t step);

// Which tail a rewritten route ends with.
enum class RouteTail {
    Route,   // the route's own tail
    MapsTo,  // the tail of the mapping's maps-to text
    None,    // none: a remainder follows, so the separator before it is written too
};

// The maps-to text of a pattern mapping written with the route's indices; absent when the
// route has no index at a step where the pattern has a wildcard. A separator is written only
// between two pieces of text (or before the remainder, for RouteTail::None): a rewritten route
// that ends with an indexed step ends with its index, never with a separator.
std::optional<OleString> RewriteRoute(const CNameString& pattern, const CNameString& maps_to,
                                      const RouteParts& route, RouteTail tail);

}  // namespace tq
