// Tests of the route answers as a whole: no answer the engine builds holds an empty step, on
// generated mapping sets (against the answers recorded before separators waited for what
// follows them) and on the concrete routes that once ended with a separator.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classmapping/route_queries.h"
#include "diagnostics/method_frame.h"
#include "fake_class_model.h"
#include "seeded_draws.h"
#include "store_builder.h"
#include "test_support.h"

#ifndef TQ_GENERATED_ROUTE_ANSWERS
#error "the build names the recorded answers of the generated sets in TQ_GENERATED_ROUTE_ANSWERS"
#endif

namespace tq {

namespace {

using tq::test::FakeClassModel;
using tq::test::Name;
using tq::test::RouteClause;
using tq::test::Statement;
using tq::test::Text;

// An empty step in a route text: a separator at its start or end, or two in a row.
bool HasEmptyStep(std::string_view route) {
    return !route.empty() &&
           (route.front() == '.' || route.back() == '.' || route.find("..") != std::string::npos);
}

// The route with every empty step taken out.
std::string WithoutEmptySteps(std::string_view route) {
    std::string repaired;
    for (char character : route) {
        if (character == '.' && (repaired.empty() || repaired.back() == '.')) {
            continue;
        }
        repaired += character;
    }
    if (!repaired.empty() && repaired.back() == '.') {
        repaired.pop_back();
    }
    return repaired;
}

// ----- Generated mapping sets ---------------------------------------------------------------

using tq::test::Draws;

constexpr const char* kAttributes[] = {"Items", "Slots",  "Size",   "Length", "Ports",
                                       "Bore",  "Drives", "Motors", "Tag"};
constexpr const char* kFirstClasses[] = {"Pump", "Valve", "Tank", "Motor", "Vane", "Entry"};
constexpr const char* kOptions[] = {"Red", "Small", "Hi"};
constexpr const char* kKeys[] = {"Red", "Key", "k", "x7"};

// One step of a route text: a name and the index as written, brackets included ("" for none).
struct Step {
    std::string Name;
    std::string Index;
};

// A route text of steps joined by separators; the last step is the tail when it has no index.
std::string Join(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& step : steps) {
        text += (text.empty() ? "" : ".") + step.Name + step.Index;
    }
    return text;
}

// The index of a step of a mapping's route: none, a wildcard, or a number or key of its own.
std::string MappingIndex(Draws& draws) {
    const std::size_t kind = draws.Below(100);
    if (kind < 40) {
        return "";
    }
    if (kind < 60) {
        return "(*)";
    }
    if (kind < 65) {
        return "[*]";
    }
    if (kind < 80) {
        return "(" + std::to_string(1 + draws.Below(9)) + ")";
    }
    return "[" + std::string(draws.Pick(kKeys)) + "]";
}

// The index a query gives a step: a number or a key.
std::string QueryIndex(Draws& draws) {
    if (draws.Percent(70)) {
        return "(" + std::to_string(1 + draws.Below(9)) + ")";
    }
    return (draws.Percent(50) ? "(" : "[") + std::string(draws.Pick(kKeys)) +
           (draws.Percent(50) ? ")" : "]");
}

// Up to three steps; the last one either a tail or, about a third of the time, indexed.
std::vector<Step> MappingRoute(Draws& draws) {
    std::vector<Step> steps(draws.Below(3));
    for (Step& step : steps) {
        step = {draws.Pick(kAttributes), MappingIndex(draws)};
    }
    if (draws.Percent(35)) {
        std::string index;
        while (index.empty()) {
            index = MappingIndex(draws);
        }
        steps.push_back({draws.Pick(kAttributes), index});
    } else {
        steps.push_back({draws.Pick(kAttributes), ""});
    }
    return steps;
}

// The maps-to of a route: mostly the same shape, names renamed now and then, wildcards kept.
std::vector<Step> MapsToOf(Draws& draws, const std::vector<Step>& route) {
    std::vector<Step> maps_to = route;
    for (Step& step : maps_to) {
        if (draws.Percent(50)) {
            step.Name = draws.Pick(kAttributes);
        }
        if (draws.Percent(15)) {
            step.Index = MappingIndex(draws);
        }
    }
    if (draws.Percent(10)) {
        maps_to.back().Index = maps_to.back().Index.empty() ? "(*)" : "";
    }
    return maps_to;
}

struct RouteMappingText {
    std::string Route;
    std::string MapsTo;
    std::string OfClass;  // empty: none
    std::vector<std::pair<std::string, std::string>> Options;
};

struct ClassText {
    std::string Name;
    std::string MapsTo;
    std::vector<RouteMappingText> Routes;
};

struct Query {
    std::string ClassName;
    std::string Route;
    std::string Option;  // empty: a route query
};

struct GeneratedSet {
    std::vector<Statement> Statements;
    FakeClassModel Host;
    std::vector<Query> Queries;
};

// A query's route from one of a mapping's: wildcards filled, and now and then its tail left
// off (so that it ends with an indexed step) or a step added.
std::string QueryRouteFrom(Draws& draws, const std::string& mapping_route) {
    std::string route;
    for (std::size_t at = 0; at < mapping_route.size(); ++at) {
        const char character = mapping_route[at];
        if ((character == '(' || character == '[') && at + 2 < mapping_route.size() &&
            mapping_route[at + 1] == '*') {
            route += QueryIndex(draws);
            at += 2;
        } else {
            route += character;
        }
    }
    const std::size_t last_separator = route.rfind('.');
    if (draws.Percent(30) && last_separator != std::string::npos && last_separator > 0 &&
        (route[last_separator - 1] == ')' || route[last_separator - 1] == ']')) {
        route.erase(last_separator);
    } else if (draws.Percent(20)) {
        route += "." + std::string(draws.Pick(kAttributes));
        if (draws.Percent(50)) {
            route += QueryIndex(draws);
        }
    }
    return route;
}

GeneratedSet Generate(std::uint64_t seed) {
    Draws draws(seed);
    GeneratedSet set;
    std::vector<std::string> names(std::begin(kFirstClasses), std::end(kFirstClasses));
    std::vector<std::string> every_name = names;
    std::vector<ClassText> first_revision;
    const std::size_t revisions = 1 + draws.Below(3);
    for (std::size_t revision = 0; revision < revisions; ++revision) {
        const std::string version = std::to_string(revision + 1);
        for (std::string& name : names) {
            if (draws.Percent(15)) {
                continue;  // the revision leaves the class as it was
            }
            ClassText text{name, name, {}};
            if (draws.Percent(30)) {
                text.MapsTo += "R" + version;
            }
            const std::size_t routes = draws.Below(5);
            for (std::size_t route = 0; route < routes; ++route) {
                const std::vector<Step> steps = MappingRoute(draws);
                RouteMappingText mapping{Join(steps), Join(MapsToOf(draws, steps)), "", {}};
                if (draws.Percent(25)) {
                    mapping.OfClass = names[draws.Below(names.size())];
                }
                if (draws.Percent(50)) {
                    mapping.Options.emplace_back(draws.Pick(kOptions), "Opt" + version);
                }
                text.Routes.push_back(std::move(mapping));
            }
            std::vector<RouteClause> clauses;
            for (const RouteMappingText& mapping : text.Routes) {
                tq::test::OptionClauses options;
                for (const auto& [option, maps_to] : mapping.Options) {
                    options.emplace_back(option.c_str(), maps_to.c_str());
                }
                clauses.push_back({mapping.Route.c_str(), mapping.MapsTo.c_str(),
                                   mapping.OfClass.empty() ? nullptr : mapping.OfClass.c_str(),
                                   options});
            }
            set.Statements.push_back(
                tq::test::Class(version.c_str(), name.c_str(), text.MapsTo.c_str(), clauses));
            if (revision == 0) {
                first_revision.push_back(text);
            }
            name = text.MapsTo;
            every_name.push_back(name);
        }
    }

    // The host knows about half of the attributes of every class under any of its names.
    for (const std::string& name : every_name) {
        for (const char* attribute : kAttributes) {
            if (draws.Percent(45)) {
                set.Host.SetAttribute(
                    name, attribute,
                    draws.Percent(30) ? "" : every_name[draws.Below(every_name.size())]);
            }
        }
        if (draws.Percent(30)) {
            set.Host.SetSuperClasses(name, {every_name[draws.Below(every_name.size())]});
        }
    }

    auto add = [&](const std::string& class_name, const std::string& route) {
        set.Queries.push_back({class_name, route, ""});
        if (draws.Percent(30)) {
            set.Queries.push_back({class_name, route, draws.Pick(kOptions)});
        }
    };
    for (const ClassText& text : first_revision) {
        for (const RouteMappingText& mapping : text.Routes) {
            add(text.Name, QueryRouteFrom(draws, mapping.Route));
            add(text.Name, QueryRouteFrom(draws, mapping.MapsTo));
        }
    }
    for (int query = 0; query < 8; ++query) {
        std::vector<Step> steps = MappingRoute(draws);
        add(kFirstClasses[draws.Below(std::size(kFirstClasses))],
            QueryRouteFrom(draws, Join(steps)));
    }
    return set;
}

constexpr std::uint64_t kGeneratedSets = 60;

struct GeneratedAnswer {
    // The seed, the class, the route and the option (empty for a route query), separated by
    // TAB, as the recorded answers name the query.
    std::string Query;
    // The route query's route or the option query's option; <unmapped> when nothing maps,
    // <failed> when the query failed.
    std::string Answer;
    // The route the walk reached on the way to an option, which no output shows.
    std::string ReachedRoute;
};

std::string AnswerText(HRESULT result, const CNameString& answer) {
    if (FAILED(result)) {
        return "<failed>";
    }
    return answer.IsEmpty() ? "<unmapped>" : Text(answer);
}

std::vector<GeneratedAnswer> AnswerGeneratedSets() {
    std::vector<GeneratedAnswer> answers;
    for (std::uint64_t seed = 1; seed <= kGeneratedSets; ++seed) {
        GeneratedSet set = Generate(seed);
        const CRevisionStore store = tq::test::Build(set.Statements);
        for (const Query& query : set.Queries) {
            RouteAnswer answer;
            const HRESULT result = RunInFrame(
                OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE, [&](TQComException& record) {
                    if (query.Option.empty()) {
                        answer = ResolveRoute(record, store, &set.Host, Name(query.ClassName),
                                              Name(query.Route), CNameString());
                    } else {
                        answer = ResolveRouteOption(record, store, &set.Host, Name(query.ClassName),
                                                    Name(query.Route), Name(query.Option),
                                                    CNameString());
                    }
                });
            answers.push_back(
                {std::to_string(seed) + "\t" + query.ClassName + "\t" + query.Route + "\t" +
                     query.Option,
                 AnswerText(result, query.Option.empty() ? answer.Route : answer.Option),
                 AnswerText(result, answer.Route)});
        }
    }
    return answers;
}

// The answers of the generated sets as the engine gave them before a rewritten route waited
// for what follows a separator: the query, a TAB and the answer, by query.
std::map<std::string, std::string> RecordedAnswers() {
    std::map<std::string, std::string> recorded;
    std::ifstream file(TQ_GENERATED_ROUTE_ANSWERS, std::ios::binary);
    EXPECT_TRUE(file) << "cannot read " << TQ_GENERATED_ROUTE_ANSWERS;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t last_field = line.rfind('\t');
        recorded[line.substr(0, last_field)] = line.substr(last_field + 1);
    }
    return recorded;
}

// Every answer of the generated sets is free of empty steps and is the recorded answer, once
// the recorded answer's empty steps are taken out: a separator that nothing followed is all
// that changed.
TEST(GeneratedRouteSetsTest, AnswersHoldNoEmptyStepAndOtherwiseStayAsRecorded) {
    const std::map<std::string, std::string> recorded = RecordedAnswers();
    bool recorded_an_empty_step = false;
    for (const GeneratedAnswer& generated : AnswerGeneratedSets()) {
        SCOPED_TRACE(generated.Query);
        EXPECT_FALSE(HasEmptyStep(generated.Answer)) << generated.Answer;
        EXPECT_FALSE(HasEmptyStep(generated.ReachedRoute)) << generated.ReachedRoute;
        const auto found = recorded.find(generated.Query);
        if (found == recorded.end()) {
            ADD_FAILURE() << "no answer was recorded for this query";
            continue;
        }
        EXPECT_EQ(generated.Answer, WithoutEmptySteps(found->second));
        recorded_an_empty_step = recorded_an_empty_step || HasEmptyStep(found->second);
    }
    // Otherwise the comparison above could not tell the fault from its repair.
    EXPECT_TRUE(recorded_an_empty_step) << "the recorded answers hold no empty step";
}

// ----- Routes that end with an indexed step ------------------------------------------------

// A partial route whose covered steps end the route keeps the route's own tail, which such a
// route does not have: the answer ends with the last step's index.
class IndexedEndTest : public ::testing::Test {
  protected:
    IndexedEndTest() {
        using tq::test::AddClass;
        AddClass(store_, "2.0", "Pump", "CentrifugalPump",
                 {{"Impellers(*).Diameter", "Impellers(*).OuterDiameter"},
                  {"Motors(*)", "Drives(*)", "Motor"}});
        AddClass(store_, "2.0", "Frame", "Frame",
                 {{"Size(*).Width", "Length(*).Width"},
                  {"Items.Size(*).Width", "Items.Size(*).Depth"},
                  {"Slots[*].Size", "Slots[*].Extent"},
                  {"Colours(*).Shade", "Colours(*).Hue", nullptr, {{"Red", "Crimson"}}}});
        AddClass(store_, "2.0", "Equipment", "Equipment", {{"Nozzles(*).Bore", "Ports(*).Bore"}});
        AddClass(store_, "2.0", "Motor", "Motor");
        // The partial walk goes up from the class the revisions reached.
        host_.SetSuperClasses("CentrifugalPump", {"Equipment"});
        host_.SetAttribute("Pump", "Impellers", "Impeller");
        host_.SetAttribute("Impeller", "OuterDiameter", "");
        host_.SetAttribute("Pump", "Drives", "Motor");
        host_.SetAttribute("Equipment", "Ports", "");
        host_.SetAttribute("Motor", "Coils", "");
        host_.SetAttribute("Frame", "Length", "");
        host_.SetAttribute("Frame", "Items", "Item");
        host_.SetAttribute("Item", "Size", "");
        host_.SetAttribute("Frame", "Slots", "");
        host_.SetAttribute("Frame", "Colours", "");
    }

    // The route query's route, or the option query's option, and the route its walk reached.
    std::pair<std::string, std::string> Ask(const char* class_name, const char* route,
                                            const char* option) {
        RouteAnswer answer;
        const HRESULT result = RunInFrame(
            OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE, [&](TQComException& record) {
                if (option == nullptr) {
                    answer = ResolveRoute(record, store_, &host_, Name(class_name), Name(route),
                                          CNameString());
                } else {
                    answer = ResolveRouteOption(record, store_, &host_, Name(class_name),
                                                Name(route), Name(option), CNameString());
                }
            });
        return {AnswerText(result, option == nullptr ? answer.Route : answer.Option),
                AnswerText(result, answer.Route)};
    }

    CRevisionStore store_;
    FakeClassModel host_;
};

TEST_F(IndexedEndTest, TheAnswerEndsWithTheIndex) {
    struct Case {
        const char* What;
        const char* ClassName;
        const char* Route;
        const char* Option;  // null for a route query
        const char* Expected;
        const char* Reached;  // the route the walk reached
    };
    const Case cases[] = {
        {"a pattern whose tail the route lacks", "Pump", "Impellers(2)", nullptr, "Impellers(2)",
         "Impellers(2)"},
        {"a renamed step", "Frame", "Size(7)", nullptr, "Length(7)", "Length(7)"},
        {"a step without an index before it", "Frame", "Items.Size(1)", nullptr, "Items.Size(1)",
         "Items.Size(1)"},
        {"a bracketed index", "Frame", "Slots[Red]", nullptr, "Slots[Red]", "Slots[Red]"},
        {"the rest standing as it is on the class OFCLASS names", "Pump", "Motors(1).Coils(2)",
         nullptr, "Drives(1).Coils(2)", "Drives(1).Coils(2)"},
        {"a pattern of a host's superclass", "Pump", "Nozzles(3)", nullptr, "Ports(3)", "Ports(3)"},
        {"the option of such a route", "Frame", "Colours(4)", "Red", "Crimson", "Colours(4)"},
        // Routes with a tail, as before.
        {"the pattern's own shape", "Pump", "Impellers(2).Diameter", nullptr,
         "Impellers(2).OuterDiameter", "Impellers(2).OuterDiameter"},
        {"a pattern of one indexed step", "Pump", "Motors(1)", nullptr, "Drives(1)", "Drives(1)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.What);
        const auto [answer, reached] = Ask(test.ClassName, test.Route, test.Option);
        EXPECT_EQ(answer, test.Expected);
        EXPECT_EQ(reached, test.Reached);
    }
}

}  // namespace

}  // namespace tq
