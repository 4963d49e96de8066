// Stores for tests, built statement by statement the way the mapping file parser builds them:
// each statement below calls the store's merge operations in the order the parser does.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <tqplatform/oletext.h>

#include "classmapping/revision_mapping.h"
#include "names.h"

namespace tq::test {

// A name in a statement, written in UTF-16 (OLESTR) or in UTF-8; null for a clause that is
// not there.
class NameText {
  public:
    NameText(std::nullptr_t) {}
    NameText(const OLECHAR* text) : Value(Name(text)) {}
    NameText(const char* utf8) : Value(utf8 == nullptr ? CNameString() : Name(utf8)) {}

    const CNameString& Get() const noexcept { return Value; }
    bool IsAbsent() const noexcept { return Value.IsAbsent(); }

  private:
    CNameString Value;
};

// Option clauses: each option with its new name.
using OptionClauses = std::vector<std::pair<NameText, NameText>>;

// A Route clause with its OfClass clause, when OfClass is not null, and its Option clauses.
struct RouteClause {
    NameText Route;
    NameText MapsTo;
    NameText OfClass = nullptr;
    OptionClauses Options = {};
};

// One statement of a revision mapping file under its VERSION. It answers whether the store
// took all it gave: the store's rules record nothing for a route or an enumeration with an
// empty name.
using Statement = std::function<bool(CRevisionStore&)>;

// A Class statement. Its superclasses are merged first and its Route clauses after them, as
// the file gives them; the routes come first among the arguments, since most tests have no
// superclasses.
inline Statement Class(const NameText& version, const NameText& class_name, const NameText& maps_to,
                       const std::vector<RouteClause>& routes = {},
                       const std::vector<NameText>& superclasses = {}) {
    return [=](CRevisionStore& store) {
        CRevisionMapping& revision = store[FindOrAddRevision(store, version.Get())];
        CClassTarget target = MergeClassMapping(revision, class_name.Get(), maps_to.Get());
        for (const NameText& superclass : superclasses) {
            AddSuperClass(target, superclass.Get());
        }
        bool recorded = true;
        for (const RouteClause& clause : routes) {
            std::optional<CRouteTarget> route =
                MergeRouteMapping(target, clause.Route.Get(), clause.MapsTo.Get());
            if (!route) {
                recorded = false;
                continue;
            }
            if (!clause.OfClass.IsAbsent()) {
                SetOfClass(*route, clause.OfClass.Get());
            }
            for (const auto& [option, option_maps_to] : clause.Options) {
                MergeOptionMapping(*route, option.Get(), option_maps_to.Get());
            }
            FinishRouteMapping(target, *route);
        }
        FinishClassMapping(revision, target);
        return recorded;
    };
}

// An Enum statement with its Option clauses.
inline Statement Enum(const NameText& version, const NameText& enum_name, const NameText& maps_to,
                      const OptionClauses& options = {}) {
    return [=](CRevisionStore& store) {
        CRevisionMapping& revision = store[FindOrAddRevision(store, version.Get())];
        std::optional<CEnumTarget> target =
            MergeEnumMapping(revision, enum_name.Get(), maps_to.Get());
        if (!target) {
            return false;
        }
        for (const auto& [option, option_maps_to] : options) {
            MergeOptionMapping(*target, option.Get(), option_maps_to.Get());
        }
        FinishEnumMapping(revision, *target);
        return true;
    };
}

// A Script statement with its AppliesTo list.
inline Statement Script(const NameText& version, const NameText& script,
                        const std::vector<NameText>& classes) {
    return [=](CRevisionStore& store) {
        CRevisionMapping& revision = store[FindOrAddRevision(store, version.Get())];
        for (const NameText& class_name : classes) {
            ApplyScript(revision, script.Get(), class_name.Get());
        }
        return true;
    };
}

// The statements in order, as the files would give them; false when the store did not take
// all that one of them gave.
inline bool Apply(CRevisionStore& store, const std::vector<Statement>& statements) {
    bool recorded = true;
    for (const Statement& statement : statements) {
        recorded = statement(store) && recorded;
    }
    return recorded;
}

inline CRevisionStore Build(const std::vector<Statement>& statements) {
    CRevisionStore store;
    Apply(store, statements);
    return store;
}

// A Class statement applied at once.
inline void AddClass(CRevisionStore& store, const NameText& version, const NameText& class_name,
                     const NameText& maps_to, const std::vector<RouteClause>& routes = {},
                     const std::vector<NameText>& superclasses = {}) {
    Class(version, class_name, maps_to, routes, superclasses)(store);
}

}  // namespace tq::test
