// Route lookup: exact mappings, candidate narrowing, pattern matching and the route in one
// revision.
#include "classmapping/route_lookup.h"

#include <utility>

#include "classmapping/host_checks.h"
#include "classmapping/query_observer.h"

namespace tq {

// Resolves a route by its text alone; the returned match points at MapsTo fields inside the
// mapping's own records, so it is usable only while those records stay alive and in place. A route
// that is found without a mapping for the option still counts as a match, with OptionMapsTo left
// as it was constructed.
RouteMatch FindRouteMapping(const CClassMapping& mapping, const CNameString& route,
                            const CNameString& option) noexcept {
    RouteMatch match;
    const CRouteMapping* found = FindRouteMappingByText(mapping, route);
    QueryObserver* const observer = ActiveQueryObserver();
    // Reported ahead of the null test, so that the observer hears of misses as well as hits.
    if (observer != nullptr) {
        observer->OnRouteLookup(mapping, route, found);
    }
    if (found == nullptr) {
        return match;
    }
    match.MapsTo = &found->MapsTo;
    if (option.IsPresent()) {
        const COptionMapping* entry = FindOptionMapping(*found, option);
        if (observer != nullptr) {
            observer->OnOptionLookup(option, entry);
        }
        if (entry != nullptr) {
            match.OptionMapsTo = &entry->MapsTo;
        }
    }
    return match;
}

// Keeps the candidates whose route has this name at this step, and returns whether at least one
// did. An empty set means the search has not started: erasing stops at one candidate, so a set
// once filled never becomes empty and is not seeded again from all the records.
bool NarrowCandidates(const CClassMapping& mapping, const CNameString& name, std::size_t step,
                      CandidateSet& candidates) {
    auto has_name_at_step = [&](std::size_t candidate) {
        const std::optional<RoutePiece> at =
            RouteNameAt(mapping.RouteMappings[candidate].Route, step);
        // A route that yields no piece at this step counts as a mismatch.
        return at && at->Equals(name);
    };
    bool found = false;
    if (candidates.empty()) {
        for (std::size_t i = 0; i < mapping.RouteMappings.size(); ++i) {
            if (has_name_at_step(i)) {
                candidates.push_back(i);
                found = true;
            }
        }
        return found;
    }
    // The position advances only past a keeper, since an erase moves the next candidate into the
    // same place. With candidates 0, 2 and 5 where only 2 has the name, 0 and then 5 are erased
    // and the result is true. If none has it, 0 and 2 go, 5 stays and the result is false, so a
    // non-empty set alone does not prove a match.
    for (std::size_t position = 0; position < candidates.size();) {
        if (has_name_at_step(candidates[position])) {
            found = true;
            ++position;
        } else if (candidates.size() == 1) {
            // The last candidate stays: a partial route still needs the mapping that covered
            // the steps before this one.
            break;
        } else {
            if (QueryObserver* observer = ActiveQueryObserver()) {
                observer->OnCandidateDropped(mapping.RouteMappings[candidates[position]],
                                             CandidateDrop::StepDiffers, step);
            }
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(position));
        }
    }
    return found;
}

// Returns the route text of the first record, in mapping order, that agrees with the route in
// names, step count and tail, or an empty string. A route without names never seeds the candidates
// and so finds nothing. Each exit reports the search once, with null for a miss.
CNameString FindPatternRoute(const CClassMapping& mapping, const RouteParts& route) {
    QueryObserver* const observer = ActiveQueryObserver();
    CandidateSet candidates;
    for (std::size_t step = 0; step < route.Names.size(); ++step) {
        if (!NarrowCandidates(mapping, route.Names[step], step, candidates)) {
            if (observer != nullptr) {
                observer->OnPatternSearch(mapping, nullptr);
            }
            return {};
        }
    }
    // Indices are not compared: a pattern matches any indices at the same steps.
    for (std::size_t candidate : candidates) {
        const CRouteMapping& record = mapping.RouteMappings[candidate];
        const RouteShape shape = ShapeOf(record.Route);
        // Narrowing compared only the steps the route has, so longer records survive it: for a
        // route of two names, a three-step record that begins with both is rejected here.
        if (shape.Steps == route.Names.size() && shape.Tail.Equals(route.Tail)) {
            if (observer != nullptr) {
                observer->OnPatternSearch(mapping, &record);
            }
            return record.Route;
        }
        if (observer != nullptr) {
            observer->OnCandidateDropped(record, CandidateDrop::ShapeDiffers, route.Names.size());
        }
    }
    if (observer != nullptr) {
        observer->OnPatternSearch(mapping, nullptr);
    }
    return {};
}

// Finds the class's mapping in this revision and leaves the route to MapRouteInClassMapping; a
// class without a mapping gives a default step.
RevisionRouteStep MapRouteInRevision(const CRevisionMapping& revision, ClassModel* model,
                                     const CNameString& class_name, const CNameString& route,
                                     const CNameString& option) {
    const CClassMapping* mapping = FindClassMapping(revision, class_name);
    if (QueryObserver* observer = ActiveQueryObserver()) {
        observer->OnClassLookup(class_name, mapping);
    }
    if (mapping == nullptr) {
        return {};
    }
    return MapRouteInClassMapping(revision, *mapping, model, route, option);
}

RevisionRouteStep MapRouteInClassMapping(const CRevisionMapping& /*revision*/,
                                         const CClassMapping& mapping, ClassModel* model,
                                         const CNameString& route, const CNameString& option) {
    RevisionRouteStep step;
    // Set before any route is tried, so the caller gets the class's target even when no route
    // maps.
    step.NewClass = &mapping.MapsTo;
    // An exact mapping is taken as it stands, without asking the host.
    if (const RouteMatch exact = FindRouteMapping(mapping, route, option)) {
        step.Route = *exact.MapsTo;
        step.OptionMapsTo = exact.OptionMapsTo;
        return step;
    }
    return MapPatternRouteInClassMapping(mapping, model, route, option);
}

// Finds a pattern, rewrites its target with the parts of the actual route, then has the result
// validated against the model. Each failure on the way returns a step that carries NewClass but
// neither a route nor an option mapping.
RevisionRouteStep MapPatternRouteInClassMapping(const CClassMapping& mapping, ClassModel* model,
                                                const CNameString& route,
                                                const CNameString& option) {
    RevisionRouteStep step;
    step.NewClass = &mapping.MapsTo;
    const RouteParts parts = SplitRoute(route);
    const CNameString pattern = FindPatternRoute(mapping, parts);
    if (pattern.IsEmpty()) {
        return step;
    }
    // The search hands back only the pattern's text, so its target and option mapping are fetched
    // by looking that text up as an exact route.
    const RouteMatch match = FindRouteMapping(mapping, pattern, option);
    if (!match) {
        return step;
    }
    std::optional<OleString> rewritten =
        RewriteRoute(pattern, *match.MapsTo, parts, RouteTail::MapsTo);
    // No result and an empty result are treated alike: the observer is given an empty route and
    // the step stays without one.
    if (!rewritten || rewritten->empty()) {
        if (QueryObserver* observer = ActiveQueryObserver()) {
            observer->OnRewrite(pattern, *match.MapsTo, CNameString());
        }
        return step;
    }
    // Normalized first, so that the observer, the validation and the caller all get the same text.
    CNameString produced(OleStringView(NormalizeRoute(*rewritten)));
    if (QueryObserver* observer = ActiveQueryObserver()) {
        observer->OnRewrite(pattern, *match.MapsTo, produced);
    }
    // The pattern's option mapping is handed out only when the produced route is accepted.
    if (!ValidatePartialRoute(mapping, model, CNameString(), produced)) {
        return step;
    }
    // Moved from only here, because the report and the validation above still read it.
    step.Route = std::move(produced);
    step.OptionMapsTo = match.OptionMapsTo;
    return step;
}

// The exact half of MapRouteInClassMapping, for a caller that has a key: it tries no pattern,
// takes no model and makes no observer calls itself. An empty optional means that no record has
// this route, which keeps a miss apart from a record that was found, whatever its MapsTo holds.
std::optional<RevisionRouteStep> MapExactRouteInClassMapping(const CClassMapping& mapping,
                                                             NameKey route,
                                                             const CNameString& option) noexcept {
    const CRouteMapping* found = FindRouteMappingByText(mapping, route);
    if (found == nullptr) {
        return std::nullopt;
    }
    // As MapRouteInClassMapping takes an exact mapping (through FindRouteMapping).
    RevisionRouteStep step;
    step.NewClass = &mapping.MapsTo;
    step.Route = found->MapsTo;
    // A missing option mapping does not undo the route match; the step is still returned.
    if (option.IsPresent()) {
        if (const COptionMapping* entry = FindOptionMapping(*found, option)) {
            step.OptionMapsTo = &entry->MapsTo;
        }
    }
    return step;
}

}  // namespace tq
