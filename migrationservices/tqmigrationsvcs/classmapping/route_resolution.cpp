// Route resolution for one revision: route text helpers, exact and pattern lookup, rewriting,
// validation through the host and the host's superclasses.
#include "classmapping/route_resolution.h"

#include <algorithm>
#include <utility>

#include <tqplatform/bstr.h>
#include <tqplatform/safearray.h>
#include <tqplatform/variant.h>

#include "diagnostics/method_frame.h"

namespace {

constexpr OLECHAR kWildcard[] = OLESTR("*");

// The index of a route at a step, or null when the route has none there (no entry, or an
// absent or empty text).
const CNameString* IndexAt(const RouteParts& parts, std::size_t step) noexcept {
    if (step >= parts.Indices.size() || parts.Indices[step].IsEmpty()) {
        return nullptr;
    }
    return &parts.Indices[step];
}

bool IsWildcard(const RouteParts& parts, std::size_t step) noexcept {
    return step < parts.Indices.size() && NamesEqual(parts.Indices[step], OleStringView(kWildcard));
}

// The step of the pattern's wildcard with the given ordinal, counted in step order.
std::optional<std::size_t> WildcardStep(const RouteParts& pattern, std::size_t ordinal) noexcept {
    std::size_t seen = 0;
    for (std::size_t step = 0; step < pattern.Names.size(); ++step) {
        if (IsWildcard(pattern, step)) {
            if (seen == ordinal) {
                return step;
            }
            ++seen;
        }
    }
    return std::nullopt;
}

bool Contains(const CNameString& text, OLECHAR c) noexcept {
    return text.View().find(c) != OleStringView::npos;
}

bool IsSeparatorOrEnd(OleStringView text, std::size_t next) {
    return next >= text.size() || text[next] == OLESTR('.');
}

void Append(OleString& out, const CNameString& text) {
    out.append(text.View());
}

}  // namespace

RouteParts SplitRoute(const CNameString& route) {
    const OleStringView text = route.View();
    RouteParts parts;
    // The current piece is always the run of characters from `start` to the one being read;
    // npos while there is none.
    constexpr std::size_t kNone = OleStringView::npos;
    std::size_t start = kNone;
    auto take = [&](std::size_t end) {
        CNameString name =
            start == kNone ? CNameString() : CNameString(text.substr(start, end - start));
        start = kNone;
        return name;
    };
    auto add = [&](std::size_t at) {
        if (start == kNone) {
            start = at;
        }
    };
    bool in_brackets = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case OLESTR('('):
                if (in_brackets) {
                    add(i);
                } else {
                    parts.Names.push_back(take(i));
                }
                break;
            case OLESTR(')'):
                if (in_brackets) {
                    add(i);
                } else {
                    parts.Indices.push_back(take(i));
                }
                break;
            case OLESTR('.'):
                if (in_brackets) {
                    add(i);
                } else if (start != kNone) {
                    parts.Names.push_back(take(i));
                    parts.Indices.emplace_back(OleStringView());
                }
                break;
            case OLESTR('['):
                parts.Names.push_back(take(i));
                in_brackets = true;
                break;
            case OLESTR(']'):
                parts.Indices.push_back(take(i));
                in_brackets = false;
                break;
            default:
                add(i);
                break;
        }
    }
    if (start != kNone) {
        parts.Tail = take(text.size());
    }
    return parts;
}

OleString NormalizeRoute(OleStringView route) {
    OleString out;
    out.reserve(route.size());
    for (std::size_t i = 0; i < route.size(); ++i) {
        const OLECHAR c = route[i];
        out.push_back(c);
        const std::size_t next = i + 1;
        if (c == OLESTR(')') && !IsSeparatorOrEnd(route, next) && route[next] != OLESTR(']')) {
            out.push_back(OLESTR('.'));
        } else if (c == OLESTR(']') && !IsSeparatorOrEnd(route, next)) {
            out.push_back(OLESTR('.'));
        }
    }
    return out;
}

bool IsNumericIndex(const CNameString& index) noexcept {
    if (index.IsEmpty()) {
        return false;
    }
    const OleStringView text = index.View();
    return std::all_of(text.begin(), text.end(),
                       [](OLECHAR c) { return c >= OLESTR('0') && c <= OLESTR('9'); });
}

OleString RouteTextFrom(const RouteParts& parts, std::size_t step) {
    OleString out;
    for (std::size_t i = step; i < parts.Names.size(); ++i) {
        Append(out, parts.Names[i]);
        if (const CNameString* index = IndexAt(parts, i)) {
            out.push_back(OLESTR('('));
            Append(out, *index);
            out.push_back(OLESTR(')'));
        }
        out.push_back(OLESTR('.'));
    }
    Append(out, parts.Tail);
    return out;
}

bool FindRouteMapping(const CClassMapping& mapping, const CNameString& route,
                      const CNameString& option, CNameString& maps_to,
                      CNameString& option_maps_to) {
    const CRouteMapping* found = FindRouteMappingByText(mapping, route);
    if (found == nullptr) {
        return false;
    }
    // Both copies are made before either output changes.
    CNameString new_maps_to = found->MapsTo;
    std::optional<CNameString> new_option;
    if (option.IsPresent()) {
        if (const COptionMapping* entry = FindOptionMapping(*found, option)) {
            new_option = entry->MapsTo;
        }
    }
    maps_to = std::move(new_maps_to);
    if (new_option) {
        option_maps_to = std::move(*new_option);
    }
    return true;
}

bool NarrowCandidates(const CClassMapping& mapping, const CNameString& name, std::size_t step,
                      CandidateSet& candidates) {
    auto has_name_at_step = [&](std::size_t candidate) {
        const RouteParts parts = SplitRoute(mapping.RouteMappings[candidate].Route);
        return step < parts.Names.size() && NamesEqual(parts.Names[step], name);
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
    for (std::size_t position = 0; position < candidates.size();) {
        if (has_name_at_step(candidates[position])) {
            found = true;
            ++position;
        } else if (candidates.size() == 1) {
            // The last candidate stays: a partial route still needs the mapping that covered
            // the steps before this one.
            break;
        } else {
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(position));
        }
    }
    return found;
}

CNameString FindPatternRoute(const CClassMapping& mapping, const RouteParts& route) {
    CandidateSet candidates;
    for (std::size_t step = 0; step < route.Names.size(); ++step) {
        if (!NarrowCandidates(mapping, route.Names[step], step, candidates)) {
            return CNameString();
        }
    }
    // Indices are not compared: a pattern matches any indices at the same steps.
    for (std::size_t candidate : candidates) {
        const CNameString& text = mapping.RouteMappings[candidate].Route;
        const RouteParts parts = SplitRoute(text);
        if (parts.Names.size() == route.Names.size() && NamesEqual(parts.Tail, route.Tail)) {
            return text;
        }
    }
    return CNameString();
}

std::optional<OleString> RewriteRoute(const CNameString& pattern, const CNameString& maps_to,
                                      const RouteParts& route, int tail_mode) {
    const RouteParts pattern_parts = SplitRoute(pattern);
    const RouteParts maps_to_parts = SplitRoute(maps_to);
    const bool wildcard_mode = Contains(pattern, OLESTR('*')) && Contains(maps_to, OLESTR('*'));
    const OleStringView text = maps_to.View();
    OleString out;
    std::size_t step = 0;
    bool in_brackets = false;
    std::size_t filled = 0;

    // The route's index at the step of the pattern's next wildcard; null when the pattern has
    // no wildcard left; absent in the optional when the route has no index there, which fails
    // the whole rewrite.
    struct Fill {
        bool Found = false;
        const CNameString* Index = nullptr;
    };
    auto next_wildcard = [&]() {
        Fill fill;
        if (std::optional<std::size_t> at = WildcardStep(pattern_parts, filled)) {
            fill.Found = true;
            fill.Index = IndexAt(route, *at);
        }
        return fill;
    };

    for (std::size_t i = 0; i < text.size() && step != maps_to_parts.Names.size(); ++i) {
        const OLECHAR c = text[i];
        const std::size_t next = i + 1;
        switch (c) {
            case OLESTR('('): {
                if (in_brackets) {
                    break;
                }
                if (wildcard_mode && next < text.size() && text[next] == OLESTR('*')) {
                    const Fill fill = next_wildcard();
                    if (fill.Found) {
                        if (fill.Index == nullptr) {
                            return std::nullopt;
                        }
                        out.push_back(OLESTR('('));
                        Append(out, *fill.Index);
                        out.push_back(OLESTR(')'));
                        ++filled;
                        i += 2;  // the "*" and the ")" that follow
                    }
                    // Without a wildcard of the pattern left, the "(" is dropped and what
                    // follows it is written as it stands.
                    break;
                }
                const CNameString* index =
                    step < route.Indices.size() ? &route.Indices[step] : nullptr;
                if (index != nullptr && IsNumericIndex(*index)) {
                    out.push_back(OLESTR('('));
                    Append(out, *index);
                    out.push_back(OLESTR(')'));
                    const std::size_t close = text.find(OLESTR(')'), next);
                    i = close == OleStringView::npos ? text.size() : close;
                } else {
                    out.push_back(OLESTR('('));
                }
                break;
            }
            case OLESTR(')'):
                if (in_brackets) {
                    break;
                }
                out.push_back(OLESTR(')'));
                if (!IsSeparatorOrEnd(text, next) && text[next] != OLESTR(']')) {
                    out.push_back(OLESTR('.'));
                }
                break;
            case OLESTR('.'):
                if (in_brackets) {
                    break;
                }
                out.push_back(OLESTR('.'));
                ++step;
                break;
            case OLESTR('['): {
                if (in_brackets) {
                    break;
                }
                if (wildcard_mode) {
                    out.push_back(OLESTR('['));
                    in_brackets = true;
                    if (step < maps_to_parts.Indices.size()) {
                        for (OLECHAR index_char : maps_to_parts.Indices[step].View()) {
                            if (index_char != OLESTR('*')) {
                                out.push_back(index_char);
                                continue;
                            }
                            const Fill fill = next_wildcard();
                            if (!fill.Found) {
                                out.push_back(index_char);
                                continue;
                            }
                            if (fill.Index == nullptr) {
                                return std::nullopt;
                            }
                            Append(out, *fill.Index);
                            ++filled;
                        }
                    }
                    break;
                }
                const CNameString* index = IndexAt(route, step);
                if (index == nullptr) {
                    out.push_back(OLESTR('['));
                } else if (IsNumericIndex(*index)) {
                    out.push_back(OLESTR('('));
                    Append(out, *index);
                    out.push_back(OLESTR(')'));
                    const std::size_t close = text.find(OLESTR(']'), next);
                    i = close == OleStringView::npos ? text.size() : close;
                } else if (index->Length() >= 3) {
                    // The maps-to's own bracketed text is skipped; its "]" closes the bracket.
                    out.push_back(OLESTR('['));
                    Append(out, *index);
                    in_brackets = true;
                } else {
                    out.push_back(OLESTR('['));
                }
                break;
            }
            case OLESTR(']'):
                in_brackets = false;
                out.push_back(OLESTR(']'));
                if (!IsSeparatorOrEnd(text, next)) {
                    out.push_back(OLESTR('.'));
                }
                break;
            default:
                if (!in_brackets) {
                    out.push_back(c);
                }
                break;
        }
    }
    if (tail_mode == 1) {
        Append(out, maps_to_parts.Tail);
    } else if (tail_mode == 0) {
        Append(out, route.Tail);
    }
    return out;
}

bool ValidatePartialRoute(const CClassMapping& mapping, ITQMigrationCB* callback,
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
            if (callback == nullptr) {
                // Without a host nothing is accepted.
                valid = false;
                return;
            }
            // The class reached so far and the class the host returns are separate
            // strings: a host writing its answer never overwrites, or leaks, the
            // string it was given.
            UniqueBstr current = UniqueBstr::Adopt(
                (class_name.IsPresent() ? class_name : mapping.ClassName).ToBstr());
            const UniqueBstr empty_index(OLESTR(""));
            VARIANT_BOOL flag = VARIANT_FALSE;
            for (std::size_t i = 0; i < parts.Names.size(); ++i) {
                const UniqueBstr name = UniqueBstr::Adopt(parts.Names[i].ToBstr());
                const UniqueBstr index = i < parts.Indices.size() && parts.Indices[i].IsPresent()
                                             ? UniqueBstr::Adopt(parts.Indices[i].ToBstr())
                                             : empty_index;
                UniqueBstr returned;
                flag = VARIANT_FALSE;
                CheckResult(record,
                            callback->ValidateAttribute(current.Get(), name.Get(), index.Get(),
                                                        &flag, returned.Put()),
                            TQ_HERE);
                if (flag != VARIANT_TRUE) {
                    valid = false;
                    return;
                }
                current = std::move(returned);
            }
            if (parts.Tail.IsPresent()) {
                const UniqueBstr tail = UniqueBstr::Adopt(parts.Tail.ToBstr());
                UniqueBstr returned;
                CheckResult(record,
                            callback->ValidateAttribute(current.Get(), tail.Get(),
                                                        empty_index.Get(), &flag, returned.Put()),
                            TQ_HERE);
            }
            valid = flag != VARIANT_FALSE;
        });
    return valid;
}

bool MapRouteInRevision(const CRevisionMapping& revision, ITQMigrationCB* callback,
                        const CNameString& class_name, const CNameString& route,
                        const CNameString& option, CNameString& new_class, CNameString& out_route,
                        CNameString& out_option) {
    const CClassMapping* mapping = FindClassMapping(revision, class_name);
    if (mapping == nullptr) {
        return false;
    }
    new_class = mapping->MapsTo;
    // An exact mapping is taken as it stands, without asking the host.
    if (FindRouteMapping(*mapping, route, option, out_route, out_option)) {
        return true;
    }
    const RouteParts parts = SplitRoute(route);
    const CNameString pattern = FindPatternRoute(*mapping, parts);
    if (pattern.IsEmpty()) {
        return false;
    }
    // The pattern's option mapping is handed out only when the produced route is accepted.
    CNameString maps_to;
    CNameString option_maps_to = out_option;
    if (!FindRouteMapping(*mapping, pattern, option, maps_to, option_maps_to)) {
        return false;
    }
    std::optional<OleString> rewritten = RewriteRoute(pattern, maps_to, parts, 1);
    if (!rewritten || rewritten->empty()) {
        return false;
    }
    CNameString produced(OleStringView(NormalizeRoute(*rewritten)));
    if (!ValidatePartialRoute(*mapping, callback, CNameString(), produced)) {
        return false;
    }
    out_route = std::move(produced);
    out_option = std::move(option_maps_to);
    return true;
}

std::vector<CNameString> ReadSuperClasses(TQComException& record, ITQMigrationCB* callback,
                                          const CNameString& class_name) {
    std::vector<CNameString> names;
    if (callback == nullptr) {
        // Without a host no class has superclasses.
        return names;
    }
    const UniqueBstr name = UniqueBstr::Adopt(class_name.ToBstr());
    // The array is the service's from here on, and destroyed on every path.
    UniqueSafeArray array;
    CheckResult(record, callback->get_SuperClasses(name.Get(), array.Put()), TQ_HERE);
    if (!array || SafeArrayGetDim(array.Get()) != 1) {
        return names;
    }
    VARTYPE type = VT_EMPTY;
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetVartype(array.Get(), &type)) ||
        (type != VT_BSTR && type != VT_VARIANT) ||
        FAILED(SafeArrayGetLBound(array.Get(), 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array.Get(), 1, &upper)) || upper < lower) {
        return names;
    }
    const SafeArrayDataLock lock(array.Get());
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
