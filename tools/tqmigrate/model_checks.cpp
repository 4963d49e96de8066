// The checks against class models: targets carried to their last form, then looked up in the
// latest model; the oldest model's names carried through every revision by the service's own
// queries.
#include "model_checks.h"

#include <cstddef>
#include <optional>
#include <utility>

#include <tqplatform/comptr.h>
#include <tqplatform/implements.h>
#include <tqplatform/oletext.h>

#include "classmapping/class_queries.h"
#include "classmapping/route_queries.h"
#include "classmapping/route_text.h"
#include "diagnostics/method_frame.h"
#include "main/host_class_model.h"

namespace {

using tq::CNameString;
using tq::CRevisionStore;

std::string U8(const CNameString& name) {
    return tq::Utf16ToUtf8(name.View());
}

CNameString Name(const std::string& text) {
    return CNameString(OleStringView(tq::Utf8ToUtf16(text)));
}

// The latest model, answering the engine's questions as tqmigrate's host answers the service.
class LatestModelHost {
  public:
    explicit LatestModelHost(const ClassModel& model)
        : Host(tq::MakeObject<ModelHost>(model)), Engine(Host.Get()) {}
    tq::ClassModel* Get() noexcept { return &Engine; }

  private:
    ComPtr<ModelHost> Host;
    tq::CHostClassModel Engine;
};

// The revisions from `first` up to `end` (the store's end at most), in their order: those
// after a revision are what data of that revision meets, the first ones a prefix of the load.
CRevisionStore Revisions(const CRevisionStore& store, std::size_t first,
                         std::size_t end = static_cast<std::size_t>(-1)) {
    CRevisionStore part;
    for (std::size_t index = first; index < end && index < store.size(); ++index) {
        part.push_back(store[index]);
    }
    return part;
}

CNameString CarriedClass(const CRevisionStore& revisions, const CNameString& class_name) {
    const CNameString* mapped = tq::MapClassName(revisions, class_name);
    return mapped != nullptr && !mapped->IsEmpty() ? *mapped : class_name;
}

// The route as the service's route query answers it; the route itself when no revision maps it
// or the query fails.
CNameString CarriedRoute(const CRevisionStore& revisions, tq::ClassModel* model,
                         const CNameString& class_name, const CNameString& route) {
    tq::RouteAnswer answer;
    const HRESULT result = tq::RunInFrame(
        OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE, [&](tq::TQComException& record) {
            answer = tq::ResolveRoute(record, revisions, model, class_name, route, CNameString());
        });
    return SUCCEEDED(result) && !answer.Route.IsEmpty() ? answer.Route : route;
}

// Why the route does not exist on the class in the model, or nothing when every step does:
// each step must be an attribute of the class the steps before it reached.
std::optional<std::string> MissingInModel(const ClassModel& model, const std::string& class_name,
                                          const CNameString& route) {
    if (model.Find(class_name) == nullptr) {
        return "the latest model has no class " + class_name;
    }
    const tq::RouteParts parts = tq::SplitRoute(route);
    std::vector<std::string> steps;
    for (const CNameString& name : parts.Names) {
        steps.push_back(U8(name));
    }
    if (!parts.Tail.IsEmpty()) {
        steps.push_back(U8(parts.Tail));
    }
    std::string current = class_name;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        std::string value_class;
        if (!model.FindAttribute(current, steps[index], value_class)) {
            return current.empty() ? "attribute " + steps[index - 1] + " has no value class for " +
                                         steps[index] + " to be on"
                                   : current + " has no attribute " + steps[index];
        }
        current = value_class;
    }
    return std::nullopt;
}

class Reporter {
  public:
    Reporter(const tq::check::LoadReading& reading, std::vector<Finding>& findings)
        : Reading(reading), Findings(findings) {}

    // The statement that made the record: the keyword that starts it on its line.
    FindingLocation At(const tq::SourceOrigin& origin, tq::MappingKeyword keyword) const {
        const tq::MappingKeyword keywords[] = {keyword};
        return tq::check::OriginPlace(Reading, origin, keywords);
    }

    void Error(FindingLocation where, const char* name, std::string message) {
        Findings.push_back({std::move(where), Severity::Error, name, std::move(message), {}});
    }

  private:
    const tq::check::LoadReading& Reading;
    std::vector<Finding>& Findings;
};

// " (carried on to X by later revisions)" when carrying changed the name.
std::string CarriedNote(const CNameString& target, const CNameString& carried) {
    return tq::NamesEqual(target, carried)
               ? std::string()
               : " (carried on to " + U8(carried) + " by later revisions)";
}

}  // namespace

std::vector<Finding> CheckAgainstLatestModel(const tq::check::LoadReading& reading,
                                             const ClassModel& latest) {
    const CRevisionStore& store = reading.Store;
    std::vector<Finding> findings;
    Reporter report(reading, findings);
    LatestModelHost host(latest);
    for (std::size_t index = 0; index < store.size(); ++index) {
        const tq::CRevisionMapping& revision = store[index];
        const CRevisionStore later = Revisions(store, index + 1);
        // An OfClass class is named as this revision's data names it.
        const CRevisionStore from_here = Revisions(store, index);
        for (const tq::CClassMapping& mapping : revision.ClassMappings) {
            // A class that only a Script statement named keeps its name: nothing to check.
            if (mapping.MapsTo.IsAbsent()) {
                continue;
            }
            const CNameString last_class = CarriedClass(later, mapping.MapsTo);
            const bool class_known = latest.Find(U8(last_class)) != nullptr;
            // A name that a later revision renames again is reported there, where it ends.
            if (!class_known && tq::NamesEqual(last_class, mapping.MapsTo)) {
                const std::string renamed = tq::NamesEqual(mapping.ClassName, mapping.MapsTo)
                                                ? " keeps its name"
                                                : " is renamed to " + U8(mapping.MapsTo);
                report.Error(report.At(mapping.Origin, tq::MappingKeyword::Class), "unknown-class",
                             "class " + U8(mapping.ClassName) + renamed +
                                 ", but the latest model has no class " + U8(mapping.MapsTo));
            }
            for (const tq::CRouteMapping& route : mapping.RouteMappings) {
                if (route.OfClass.IsPresent() && !route.OfClass.IsEmpty()) {
                    const CNameString of_class = CarriedClass(from_here, route.OfClass);
                    if (latest.Find(U8(of_class)) == nullptr) {
                        report.Error(
                            report.At(route.Origin, tq::MappingKeyword::Route), "unknown-ofclass",
                            "OfClass " + U8(route.OfClass) + CarriedNote(route.OfClass, of_class) +
                                " of route " + U8(route.Route) +
                                " names a class that the latest model does not have");
                    }
                }
                // A route of a class the model lacks has been reported with its class.
                if (!class_known) {
                    continue;
                }
                const CNameString last_route =
                    CarriedRoute(later, host.Get(), mapping.MapsTo, route.MapsTo);
                // A route that a later revision maps again is checked at that rule.
                if (last_route.View() != route.MapsTo.View()) {
                    continue;
                }
                if (std::optional<std::string> missing =
                        MissingInModel(latest, U8(last_class), last_route)) {
                    report.Error(
                        report.At(route.Origin, tq::MappingKeyword::Route), "unknown-route",
                        "route " + U8(route.Route) + " of class " + U8(mapping.ClassName) +
                            " maps to " + U8(route.MapsTo) + " on class " + U8(last_class) +
                            ", but the latest model does not have it: " + *missing);
                }
            }
        }
    }
    return findings;
}

namespace {

// Where the chain of a name ends: the revision whose rule changed it last, found by asking the
// query of every prefix of the store; none when no revision changes it.
template <class Carry>
std::optional<std::size_t> LastChange(const CRevisionStore& store, const CNameString& start,
                                      Carry carry) {
    std::optional<std::size_t> last;
    CNameString before = start;
    for (std::size_t count = 1; count <= store.size(); ++count) {
        CNameString now = carry(Revisions(store, 0, count));
        if (now.View() != before.View()) {
            last = count - 1;
            before = std::move(now);
        }
    }
    return last;
}

}  // namespace

std::vector<Finding> CheckCarriedFromOldestModel(const tq::check::LoadReading& reading,
                                                 const ClassModel& oldest,
                                                 const std::string& oldest_path,
                                                 const ClassModel& latest) {
    const CRevisionStore& store = reading.Store;
    std::vector<Finding> findings;
    Reporter report(reading, findings);
    LatestModelHost host(latest);
    const FindingLocation old_model{oldest_path, 0, 0};
    for (const ModelClass& old_class : oldest.AllClasses()) {
        const CNameString class_name = Name(old_class.Name);
        const CNameString last_class = CarriedClass(store, class_name);
        // The chain ends at the revision that renamed the class last.
        auto class_chain_end = [&]() -> std::pair<FindingLocation, std::string> {
            std::optional<std::size_t> last = LastChange(
                store, class_name,
                [&](const CRevisionStore& first) { return CarriedClass(first, class_name); });
            if (!last) {
                return {old_model, "is never renamed"};
            }
            const tq::CRevisionMapping& revision = store[*last];
            const CNameString name_before = CarriedClass(Revisions(store, 0, *last), class_name);
            const tq::CClassMapping* mapping = tq::FindClassMapping(revision, name_before);
            return {mapping != nullptr ? report.At(mapping->Origin, tq::MappingKeyword::Class)
                                       : old_model,
                    "ends as " + U8(last_class) + " (renamed in revision " +
                        U8(revision.VersionName) + ")"};
        };
        if (latest.Find(U8(last_class)) == nullptr) {
            auto [where, chain] = class_chain_end();
            report.Error(where, "lost-class",
                         "class " + old_class.Name + " of the old model " + chain +
                             ", but the latest model has no class " + U8(last_class));
            continue;
        }
        for (const auto& [attribute, value_class] : old_class.Attributes) {
            static_cast<void>(value_class);
            const CNameString route = Name(attribute);
            const CNameString last_route = CarriedRoute(store, host.Get(), class_name, route);
            std::optional<std::string> missing = MissingInModel(latest, U8(last_class), last_route);
            if (!missing) {
                continue;
            }
            std::optional<std::size_t> last =
                LastChange(store, route, [&](const CRevisionStore& first) {
                    return CarriedRoute(first, host.Get(), class_name, route);
                });
            FindingLocation where = old_model;
            std::string chain = "is never mapped";
            if (last) {
                const tq::CRevisionMapping& revision = store[*last];
                const CNameString class_before =
                    CarriedClass(Revisions(store, 0, *last), class_name);
                const CNameString route_before =
                    CarriedRoute(Revisions(store, 0, *last), host.Get(), class_name, route);
                const tq::CClassMapping* mapping = tq::FindClassMapping(revision, class_before);
                const tq::CRouteMapping* rule =
                    mapping != nullptr ? tq::FindRouteMappingByText(*mapping, route_before)
                                       : nullptr;
                where = rule != nullptr      ? report.At(rule->Origin, tq::MappingKeyword::Route)
                        : mapping != nullptr ? report.At(mapping->Origin, tq::MappingKeyword::Class)
                                             : old_model;
                chain = "ends as " + U8(last_route) + " (mapped in revision " +
                        U8(revision.VersionName) + ")";
            }
            std::string message = "attribute " + attribute + " of class " + old_class.Name;
            message += " of the old model " + chain;
            message += ", but the latest model does not have it on class " + U8(last_class);
            message += ": " + *missing;
            report.Error(where, "lost-attribute", std::move(message));
        }
    }
    return findings;
}
