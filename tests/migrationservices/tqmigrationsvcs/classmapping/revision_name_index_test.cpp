// The queries through the revision name index against the walk over every revision, which
// stays the reference: on generated stores of many shapes every query kind is asked for many
// names both ways, and the answers (the very records of the store), the results, the error
// information and every call made of the host, in order, must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "allocation_failure.h"
#include "classmapping/class_queries.h"
#include "classmapping/query_observer.h"
#include "classmapping/revision_name_index.h"
#include "classmapping/route_queries.h"
#include "diagnostics/method_frame.h"
#include "fake_class_model.h"
#include "seeded_draws.h"
#include "store_builder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::FakeClassModel;
using tq::test::Name;
using tq::test::NameText;
using tq::test::RouteClause;
using tq::test::Statement;
using tq::test::Text;

using tq::test::Draws;

// The same name in another letter case now and then: name equality folds A-Z only.
std::string Respelled(Draws& draws, const std::string& name) {
    std::string spelled = name;
    for (char& character : spelled) {
        if (draws.Percent(25)) {
            if (character >= 'a' && character <= 'z') {
                character = static_cast<char>(character - 'a' + 'A');
            } else if (character >= 'A' && character <= 'Z') {
                character = static_cast<char>(character - 'A' + 'a');
            }
        }
    }
    return spelled;
}

const std::vector<std::string> kAttributes = {"Items", "Vanes", "Size", "Colour", "Tag", "V", "X"};
const std::vector<std::string> kOptions = {"Red", "Small", "Hi", "Opt1"};

// Exact, pattern and covering (partial) routes, some with OFCLASS, some with options.
RouteClause RouteOf(Draws& draws, const std::vector<std::string>& classes,
                    const std::string& version) {
    RouteClause clause{nullptr, nullptr};
    const std::string attribute = draws.Pick(kAttributes);
    const std::string other = draws.Pick(kAttributes);
    switch (draws.Below(4)) {
        case 0:
            clause.Route = attribute.c_str();
            clause.MapsTo = (other + version).c_str();
            break;
        case 1:
            clause.Route = ("Items(*)." + attribute).c_str();
            clause.MapsTo = ("Entries(*)." + other).c_str();
            break;
        case 2:
            clause.Route = ("Vanes(*)." + attribute).c_str();
            clause.MapsTo = ("Blades(*)." + attribute).c_str();
            break;
        default:
            clause.Route = (attribute + "(*)").c_str();
            clause.MapsTo = (other + "(*)").c_str();
            break;
    }
    if (draws.Percent(30)) {
        clause.OfClass = Respelled(draws, draws.Pick(classes)).c_str();
    }
    for (std::size_t option = draws.Below(3); option > 0; --option) {
        clause.Options.emplace_back(draws.Pick(kOptions).c_str(),
                                    (draws.Pick(kOptions) + version).c_str());
    }
    return clause;
}

struct GeneratedStore {
    std::vector<Statement> Statements;
    std::vector<std::string> ClassNames;  // every class name the store or a query knows
    std::vector<std::string> EnumNames;
    std::vector<std::string> Routes;
    // Sets up the host; each query gets a new copy of it, so that failures injected by call
    // number hit the same call of both runs.
    std::function<void(FakeClassModel&)> Host;
};

GeneratedStore Generate(std::uint64_t seed) {
    Draws draws(seed);
    GeneratedStore store;
    std::vector<std::string> classes = {"Pump", "Valve", "Tank", "Motor", "Vane", "Base", "Entry"};
    std::vector<std::string> enums = {"Units", "Colours", "Sizes"};
    store.ClassNames = classes;
    store.EnumNames = enums;
    // A few stores of many revisions, so that long rename chains and sparse names are met.
    const std::size_t revisions = draws.Percent(20) ? 20 + draws.Below(40) : 1 + draws.Below(8);
    for (std::size_t revision = 0; revision < revisions; ++revision) {
        const std::string version = std::to_string(revision + 1) + ".0";
        // A revision may hold only some of the classes, which the index then skips over.
        const std::size_t statements = 1 + draws.Below(classes.size());
        for (std::size_t statement = 0; statement < statements; ++statement) {
            std::string& current = classes[draws.Below(classes.size())];
            const std::string written = Respelled(draws, current);
            std::string maps_to = written;
            const std::size_t rename = draws.Below(100);
            if (rename < 30) {
                maps_to = current + "R" + std::to_string(revision);
            } else if (rename < 40) {
                // Two classes may come to the same name, or swap names.
                maps_to = Respelled(draws, draws.Pick(classes));
            }
            std::vector<RouteClause> routes;
            for (std::size_t route = draws.Below(4); route > 0; --route) {
                routes.push_back(RouteOf(draws, classes, std::to_string(revision)));
            }
            std::vector<NameText> superclasses;
            if (draws.Percent(20)) {
                superclasses.emplace_back(draws.Pick(classes).c_str());
            }
            store.Statements.push_back(tq::test::Class(version.c_str(), written.c_str(),
                                                       maps_to.c_str(), routes, superclasses));
            if (draws.Percent(15)) {
                // A second statement that maps elsewhere: set aside, never answered from.
                store.Statements.push_back(
                    tq::test::Class(version.c_str(), Respelled(draws, written).c_str(),
                                    (maps_to + "Conflict").c_str(), {{"Seat", "Trim"}}));
            }
            current = maps_to;
            store.ClassNames.push_back(maps_to);
            store.ClassNames.push_back(Respelled(draws, maps_to));
        }
        if (draws.Percent(40)) {
            std::vector<NameText> applies_to;
            for (std::size_t count = 1 + draws.Below(3); count > 0; --count) {
                // Now and then a class no statement has named: the script alone makes it.
                applies_to.emplace_back(draws.Percent(20)
                                            ? ("Scripted" + std::to_string(draws.Below(3))).c_str()
                                            : Respelled(draws, draws.Pick(classes)).c_str());
            }
            store.Statements.push_back(tq::test::Script(
                version.c_str(), ("Script" + std::to_string(revision)).c_str(), applies_to));
        }
        for (std::size_t statement = draws.Below(3); statement > 0; --statement) {
            std::string& current = enums[draws.Below(enums.size())];
            const std::string written = Respelled(draws, current);
            std::string maps_to = draws.Percent(50) ? current + "E" + std::to_string(revision)
                                                    : Respelled(draws, draws.Pick(enums));
            tq::test::OptionClauses options;
            for (std::size_t option = draws.Below(4); option > 0; --option) {
                const std::string from =
                    draws.Percent(70) ? draws.Pick(kOptions) : draws.Pick(kOptions) + "1";
                options.emplace_back(Respelled(draws, from).c_str(),
                                     (draws.Pick(kOptions) + std::to_string(revision)).c_str());
            }
            store.Statements.push_back(
                tq::test::Enum(version.c_str(), written.c_str(), maps_to.c_str(), options));
            current = maps_to;
            store.EnumNames.push_back(maps_to);
            store.EnumNames.push_back(Respelled(draws, maps_to));
        }
    }
    store.ClassNames.emplace_back("Scripted0");
    store.ClassNames.emplace_back("NoSuchClass");
    store.EnumNames.emplace_back("NoSuchEnum");
    store.Routes = {"Size",          "Colour",     "Tag",        "X",
                    "Items(3).Size", "Items(2).X", "Vanes(3).V", "Vanes(1).Size.Tag",
                    "Size(2)",       "V(4)",       "Seat",       "Nothing.At.All"};

    // The host: attributes and superclasses of every name, superclass cycles included, and for
    // some stores a host call that fails.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::pair<std::string, std::vector<std::string>>> superclasses;
    for (const std::string& name : store.ClassNames) {
        for (const char* attribute :
             {"Entries", "Blades", "Size", "Colour", "Tag", "V", "Items", "Vanes", "X"}) {
            if (draws.Percent(40)) {
                attributes.emplace_back(name + "\t" + std::string(attribute),
                                        draws.Percent(40) ? "" : draws.Pick(store.ClassNames));
            }
        }
        if (draws.Percent(35)) {
            superclasses.push_back(
                {name, {draws.Pick(store.ClassNames), draws.Pick(store.ClassNames)}});
        }
    }
    const bool fails = draws.Percent(25);
    const int failing_call = 1 + static_cast<int>(draws.Below(4));
    const auto failing_method = draws.Percent(50) ? FakeClassModel::Method::SuperClasses
                                                  : FakeClassModel::Method::ValidateAttribute;
    store.Host = [=](FakeClassModel& host) {
        for (const auto& [key, value_class] : attributes) {
            const std::size_t tab = key.find('\t');
            host.SetAttribute(key.substr(0, tab), key.substr(tab + 1), value_class);
        }
        for (const auto& [name, supers] : superclasses) {
            host.SetSuperClasses(name, supers);
        }
        if (fails) {
            host.FailCall(failing_method, failing_call, E_FAIL, "the host gave up");
        }
    };
    return store;
}

// What one route query did: its result, its answer, the error information it left and every
// host call it made.
struct RouteRun {
    HRESULT Result = S_OK;
    std::string Route;
    std::string Option;
    tq::test::ErrorSnapshot Error;
    std::vector<std::string> Calls;
};

// How a route query is given its class and route: as names, or as the host's texts, which the
// service's queries look up as they stand.
enum class ClassGiven { AsName, AsHostText };

RouteRun RunRoute(const FakeClassModel& new_host, const CRevisionStore& store,
                  const CRevisionNameIndex* index, const std::string& class_name,
                  const std::string& route, const std::string* option,
                  ClassGiven given = ClassGiven::AsName) {
    FakeClassModel host = new_host;
    RouteRun run;
    RouteAnswer answer;
    const CNameString class_text = Name(class_name);
    const CNameString route_text = Name(route);
    run.Result =
        RunInFrame(OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE, [&](TQComException& record) {
            if (given == ClassGiven::AsHostText && option == nullptr) {
                answer = ResolveRoute(record, store, &host, NameKey::Of(class_text),
                                      NameKey::Of(route_text), CNameString(), index);
            } else if (given == ClassGiven::AsHostText) {
                answer = ResolveRouteOption(record, store, &host, NameKey::Of(class_text),
                                            NameKey::Of(route_text), Name(*option), CNameString(),
                                            index);
            } else if (option == nullptr) {
                answer = ResolveRoute(record, store, &host, class_text, Name(route), CNameString(),
                                      index);
            } else {
                answer = ResolveRouteOption(record, store, &host, class_text, Name(route),
                                            Name(*option), CNameString(), index);
            }
        });
    run.Route = Text(answer.Route);
    run.Option = Text(answer.Option);
    run.Error = tq::test::TakeCurrentError();
    run.Calls = host.Calls();
    return run;
}

void ExpectSameRuns(const RouteRun& fast, const RouteRun& reference) {
    EXPECT_EQ(fast.Result, reference.Result);
    EXPECT_EQ(fast.Route, reference.Route);
    EXPECT_EQ(fast.Option, reference.Option);
    EXPECT_EQ(fast.Error.Present, reference.Error.Present);
    EXPECT_EQ(fast.Error.Source, reference.Error.Source);
    EXPECT_EQ(fast.Error.Description, reference.Error.Description);
    EXPECT_EQ(fast.Calls, reference.Calls);
}

std::vector<std::string> Texts(const CNameList& names) {
    std::vector<std::string> texts;
    for (const CNameString& name : names) {
        texts.push_back(Text(name));
    }
    return texts;
}

std::string Shown(const CNameString* name) {
    return name == nullptr ? "<unmapped>" : Text(*name);
}

// Every query kind for every name of the store, both ways. The class and enumeration answers
// must be the very record's name that the full walk returns.
void ExpectSameAnswers(const GeneratedStore& generated, const CRevisionStore& store,
                       const CRevisionNameIndex& index) {
    std::vector<CNameString> class_names{CNameString(), Name("")};
    for (const std::string& name : generated.ClassNames) {
        class_names.push_back(Name(name));
    }
    for (const CNameString& name : class_names) {
        SCOPED_TRACE("class " + Text(name));
        const CNameString* reference = MapClassName(store, name);
        const CNameString* fast = MapClassName(store, name, &index);
        EXPECT_EQ(fast, reference) << Shown(fast) << " instead of " << Shown(reference);
        EXPECT_EQ(Texts(ScriptNamesOf(store, name, &index)), Texts(ScriptNamesOf(store, name)));
    }
    std::vector<CNameString> enum_names{CNameString(), Name("")};
    for (const std::string& name : generated.EnumNames) {
        enum_names.push_back(Name(name));
    }
    std::vector<CNameString> options{CNameString(), Name(""), Name("NoSuchOption")};
    for (const std::string& option : kOptions) {
        options.push_back(Name(option));
        options.push_back(Name(option + "1"));
        // Names are equal whatever their ASCII letter case, in a hashed lookup too.
        std::string upper = option;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        options.push_back(Name(upper));
    }
    for (const CNameString& name : enum_names) {
        SCOPED_TRACE("enumeration " + Text(name));
        const CNameString* reference = MapEnumName(store, name);
        const CNameString* fast = MapEnumName(store, name, &index);
        EXPECT_EQ(fast, reference) << Shown(fast) << " instead of " << Shown(reference);
        for (const CNameString& option : options) {
            SCOPED_TRACE("option " + Text(option));
            const CNameString* reference_option = MapEnumOptionName(store, name, option);
            const CNameString* fast_option = MapEnumOptionName(store, name, option, &index);
            EXPECT_EQ(fast_option, reference_option)
                << Shown(fast_option) << " instead of " << Shown(reference_option);
            // As the service asks, with the host's texts as they stand.
            const CNameString* keyed_option =
                MapEnumOptionName(store, NameKey::Of(name), NameKey::Of(option), &index);
            EXPECT_EQ(keyed_option, reference_option)
                << Shown(keyed_option) << " instead of " << Shown(reference_option);
            EXPECT_EQ(MapEnumOptionName(store, NameKey::Of(name), NameKey::Of(option), nullptr),
                      reference_option);
        }
    }
}

void ExpectSameRouteAnswers(const GeneratedStore& generated, const CRevisionStore& store,
                            const CRevisionNameIndex& index) {
    // The first classes and an even sample of the names they came to, so that a long store
    // is asked as often as a short one.
    const std::size_t step = std::max<std::size_t>(1, generated.ClassNames.size() / 24);
    FakeClassModel new_host;
    generated.Host(new_host);
    for (std::size_t at = 0; at < generated.ClassNames.size(); at += at < 7 ? 1 : step) {
        const std::string& class_name = generated.ClassNames[at];
        for (const std::string& route : generated.Routes) {
            SCOPED_TRACE(std::string("route ").append(class_name).append(" ").append(route));
            const RouteRun reference =
                RunRoute(new_host, store, nullptr, class_name, route, nullptr);
            ExpectSameRuns(RunRoute(new_host, store, &index, class_name, route, nullptr),
                           reference);
            ExpectSameRuns(RunRoute(new_host, store, &index, class_name, route, nullptr,
                                    ClassGiven::AsHostText),
                           reference);
            for (const std::string& option : {kOptions[0], kOptions[2]}) {
                SCOPED_TRACE("option " + option);
                const RouteRun option_reference =
                    RunRoute(new_host, store, nullptr, class_name, route, &option);
                ExpectSameRuns(RunRoute(new_host, store, &index, class_name, route, &option),
                               option_reference);
                ExpectSameRuns(RunRoute(new_host, store, &index, class_name, route, &option,
                                        ClassGiven::AsHostText),
                               option_reference);
            }
        }
    }
}

constexpr std::uint64_t kGeneratedStores = 120;

TEST(RevisionNameIndexTest, ClassAndEnumerationQueriesAnswerAsTheWalkOverEveryRevision) {
    for (std::uint64_t seed = 1; seed <= kGeneratedStores; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const GeneratedStore generated = Generate(seed);
        const CRevisionStore store = tq::test::Build(generated.Statements);
        CRevisionNameIndex index;
        index.Build(store);
        ASSERT_TRUE(index.IsBuilt());
        ExpectSameAnswers(generated, store, index);
    }
}

TEST(RevisionNameIndexTest, RouteQueriesAnswerAndAskTheHostAsTheWalkOverEveryRevision) {
    // Fewer stores: each asks every class for every route, with two options, both ways.
    for (std::uint64_t seed = 1; seed <= kGeneratedStores / 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const GeneratedStore generated = Generate(seed);
        const CRevisionStore store = tq::test::Build(generated.Statements);
        CRevisionNameIndex index;
        index.Build(store);
        ExpectSameRouteAnswers(generated, store, index);
    }
}

// Records made without the merge operations, which the store's rules would not make: absent
// names, empty and absent maps-to, two records of one name in a revision. The full walk finds
// the first record of a name; so must the index.
CRevisionStore HandMadeStore() {
    auto class_of = [](const CNameString& name, const CNameString& maps_to) {
        CClassMapping mapping;
        mapping.ClassName = name;
        mapping.MapsTo = maps_to;
        mapping.Scripts.Append(Name("S" + Text(name) + Text(maps_to)));
        return mapping;
    };
    auto enum_of = [](const CNameString& name, const CNameString& maps_to) {
        CEnumMapping mapping;
        mapping.EnumName = name;
        mapping.MapsTo = maps_to;
        mapping.OptionMappings.push_back(COptionMapping{Name("Red"), Name("Red" + Text(name)), {}});
        return mapping;
    };
    CRevisionStore store;
    for (int revision = 0; revision < 6; ++revision) {
        CRevisionMapping mapping;
        mapping.VersionName = Name(std::to_string(revision));
        store.push_back(std::move(mapping));
    }
    store[0].ClassMappings.push_back(class_of(Name("a"), Name("b")));
    store[0].ClassMappings.push_back(class_of(Name("A"), Name("z")));
    store[0].ClassMappings.push_back(class_of(CNameString(), Name("FromAbsent")));
    store[1].ClassMappings.push_back(class_of(Name("B"), Name("")));
    store[1].ClassMappings.push_back(class_of(Name("fromabsent"), CNameString()));
    store[2].ClassMappings.push_back(class_of(Name("b"), Name("c")));
    store[3].ClassMappings.push_back(class_of(Name(""), Name("FromEmpty")));
    store[4].ClassMappings.push_back(class_of(Name("C"), Name("a")));
    store[5].ClassMappings.push_back(class_of(Name("a"), Name("a")));
    store[0].EnumMappings.push_back(enum_of(Name("E"), Name("")));
    store[1].EnumMappings.push_back(enum_of(Name("e"), Name("F")));
    store[2].EnumMappings.push_back(enum_of(Name(""), CNameString()));
    store[3].EnumMappings.push_back(enum_of(CNameString(), Name("E")));
    store[4].EnumMappings.push_back(enum_of(Name("E"), Name("G")));
    store[4].EnumMappings.push_back(enum_of(Name("e"), Name("H")));
    return store;
}

TEST(RevisionNameIndexTest, RecordsTheMergeWouldNotMakeAnswerAsTheWalkOverEveryRevision) {
    const CRevisionStore store = HandMadeStore();
    CRevisionNameIndex index;
    index.Build(store);
    GeneratedStore names;
    names.ClassNames = {"a", "A", "b", "B", "c", "z", "FromAbsent", "fromabsent", "FromEmpty"};
    names.EnumNames = {"E", "e", "F", "G", "H"};
    ExpectSameAnswers(names, store, index);
}

// An observer is told of every revision, so while one is active the index is not used: what it
// is told is the same with the index given as without.
class RevisionCounter final : public QueryObserver {
  public:
    void OnRevision(const CRevisionMapping* revision) override {
        Told.push_back(revision == nullptr ? "end" : Text(revision->VersionName));
    }
    std::vector<std::string> Told;
};

TEST(RevisionNameIndexTest, AnActiveObserverIsToldOfEveryRevision) {
    const CRevisionStore store = tq::test::Build({
        tq::test::Class("1", "A", "B"),
        tq::test::Class("2", "Other", "Other"),
        tq::test::Enum("2", "E", "F", {{"Red", "Crimson"}}),
        tq::test::Class("3", "B", "C"),
    });
    CRevisionNameIndex index;
    index.Build(store);
    const std::vector<std::string> every_revision = {"1", "2", "3", "end"};
    const std::vector<std::function<void(const CRevisionNameIndex*)>> queries = {
        [&](const CRevisionNameIndex* with) { MapClassName(store, Name("A"), with); },
        [&](const CRevisionNameIndex* with) { MapEnumName(store, Name("E"), with); },
        [&](const CRevisionNameIndex* with) {
            MapEnumOptionName(store, Name("E"), Name("Red"), with);
        },
        [&](const CRevisionNameIndex* with) { ScriptNamesOf(store, Name("A"), with); },
        [&](const CRevisionNameIndex* with) {
            FakeClassModel host;
            RunInFrame(OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE,
                       [&](TQComException& record) {
                           ResolveRoute(record, store, &host, Name("A"), Name("Size"),
                                        CNameString(), with);
                       });
        },
    };
    for (std::size_t query = 0; query < queries.size(); ++query) {
        SCOPED_TRACE("query " + std::to_string(query));
        RevisionCounter with_index;
        {
            QueryObserverScope scope(with_index);
            queries[query](&index);
        }
        RevisionCounter without;
        {
            QueryObserverScope scope(without);
            queries[query](nullptr);
        }
        EXPECT_EQ(with_index.Told, without.Told);
        // The walk over every revision was taken: each revision was told, in load order.
        ASSERT_GE(with_index.Told.size(), every_revision.size());
        EXPECT_EQ(std::vector<std::string>(
                      with_index.Told.begin(),
                      with_index.Told.begin() + static_cast<std::ptrdiff_t>(every_revision.size())),
                  every_revision);
    }
}

// Building is all or nothing: an index that could not be made holds what it held before.
TEST(RevisionNameIndexTest, ABuildThatRunsOutOfMemoryLeavesTheIndexAsItWas) {
    const CRevisionStore first = tq::test::Build({tq::test::Class("1", "A", "B")});
    const CRevisionStore second = tq::test::Build({tq::test::Class("1", "A", "C")});
    CRevisionNameIndex index;
    index.Build(first);
    const std::int64_t allocations = tq::test::TryEveryAllocation(
        [&] {
            try {
                index.Build(second);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            return S_OK;
        },
        [&](bool failed) {
            ASSERT_TRUE(index.IsBuilt());
            const CNameString* mapped = MapClassName(failed ? first : second, Name("A"), &index);
            ASSERT_NE(mapped, nullptr);
            EXPECT_EQ(Text(*mapped), failed ? "B" : "C");
        });
    EXPECT_GT(allocations, 0);
}

}  // namespace

}  // namespace tq
