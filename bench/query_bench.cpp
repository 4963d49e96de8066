// The queries, each against a loaded set, beside one lookup in a hash table of as many names
// as the store holds, which is the floor of answering a name.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <unordered_map>

#include <tqplatform/oletext.h>
#include <tqplatform/safearray.h>

#include "bench_cases.h"
#include "sets.h"

namespace tq::bench {

namespace {

using Query = std::function<HRESULT(ITQMigrationSvcs&)>;

// Each answer is freed inside the timing, as a host frees what it is given.
Query StringQuery(std::function<HRESULT(ITQMigrationSvcs&, BSTR*)> call) {
    // The call gets an empty holder each time, and the string is freed when the lambda returns.
    // The result code passes through unchanged for RunQuery to judge.
    return [call = std::move(call)](ITQMigrationSvcs& service) {
        UniqueBstr answer;
        const HRESULT hr = call(service, answer.Put());
        benchmark::DoNotOptimize(answer.Get());
        return hr;
    };
}

// Runs one prepared query against a loaded set. The host's counter is read before and after and
// not reset, so calls made earlier, such as those while loading, stay out of the figure.
void RunQuery(benchmark::State& state, const LoadedSet& loaded, const Query& query) {
    ITQMigrationSvcs& service = *loaded.Service.Get();
    const std::uint64_t calls_before = loaded.Host->Calls();
    for (auto _ : state) {
        // Anything but S_OK ends the case, S_FALSE included, so the queries for unmapped names
        // must answer S_OK as well.
        if (query(service) != S_OK) {
            state.SkipWithError("query failed");
            break;
        }
    }
    // kAvgIterations divides the difference by the iterations: a counter that goes from 500 to
    // 3500 over 1000 iterations shows 3 host calls per query.
    state.counters["host_calls"] =
        benchmark::Counter(static_cast<double>(loaded.Host->Calls() - calls_before),
                           benchmark::Counter::kAvgIterations);
    state.counters["store_mappings"] = static_cast<double>(loaded.Set.Mappings());
}

// The floor: the set's names, one per stored class or enumeration mapping, in a hash table,
// and the lookup of the last one written.
void HashLookup(benchmark::State& state, int revisions, int classes) {
    // The set, the table and the key are all ready before the loop, so the timing covers the find
    // alone.
    const GeneratedSet& set = SetOf(revisions, classes).Set;
    std::unordered_map<OleString, OleString> names;
    // Room for all names at once, so that filling the table does not rehash it.
    names.reserve(set.StoredNames.size());
    for (const std::string& name : set.StoredNames) {
        const OleString text = tq::Utf8ToUtf16(name);
        // A name that occurs twice keeps its first entry, since emplace does not overwrite.
        names.emplace(text, text + OLESTR("New"));
    }
    // Converted once here; inside the loop the conversion would be timed as part of the floor.
    const OleString key = tq::Utf8ToUtf16(set.ClassInLast.Name);
    for (auto _ : state) {
        auto found = names.find(key);
        benchmark::DoNotOptimize(found);
    }
    // No host takes part; the zero gives this case the same columns as the queries beside it.
    state.counters["host_calls"] = 0;
    state.counters["store_mappings"] = static_cast<double>(set.Mappings());
}

// Gives, for example, revisions:10/classes:1000, which ends the case's name.
std::string SizeName(int revisions, int classes) {
    return "revisions:" + std::to_string(revisions) + "/classes:" + std::to_string(classes);
}

// A query is made in two steps, because the names it asks for come from a generated set. Make
// takes them from the set when the case runs, and the Query it returns is what the timed loop
// calls.
struct NamedQuery {
    std::string Name;
    std::function<Query(const GeneratedSet&)> Make;
};

// The name becomes a BSTR once, when the query is made, and the lambda owns it. The loop therefore
// times the call and the answer, not the conversion of the argument. The makers below do the same
// with their arguments.
Query ClassQuery(const std::string& name) {
    return StringQuery([text = Bstr(name)](ITQMigrationSvcs& service, BSTR* out) {
        return service.MapClass(text.Get(), out);
    });
}

Query EnumQuery(const std::string& name) {
    return StringQuery([text = Bstr(name)](ITQMigrationSvcs& service, BSTR* out) {
        return service.MapEnumeration(text.Get(), out);
    });
}

Query OptionQuery(const std::string& enumeration, const std::string& option) {
    return StringQuery([enum_text = Bstr(enumeration), option_text = Bstr(option)](
                           ITQMigrationSvcs& service, BSTR* out) {
        return service.MapEnumerationOption(enum_text.Get(), option_text.Get(), out);
    });
}

// The answer is an array and not a string, so StringQuery does not fit; the array is likewise
// freed inside the timing.
Query ScriptQuery(const std::string& name) {
    return [text = Bstr(name)](ITQMigrationSvcs& service) {
        UniqueSafeArray names;
        const HRESULT hr = service.get_ScriptNames(text.Get(), names.Put());
        benchmark::DoNotOptimize(names.Get());
        return hr;
    };
}

Query RouteQuery(const std::string& class_name, const std::string& route) {
    return StringQuery([class_text = Bstr(class_name), route_text = Bstr(route)](
                           ITQMigrationSvcs& service, BSTR* out) {
        return service.MapRoute(class_text.Get(), route_text.Get(), out);
    });
}

Query RouteOptionQuery(const std::string& class_name, const std::string& route,
                       const std::string& option) {
    return StringQuery([class_text = Bstr(class_name), route_text = Bstr(route),
                        option_text = Bstr(option)](ITQMigrationSvcs& service, BSTR* out) {
        return service.MapRouteOption(class_text.Get(), route_text.Get(), option_text.Get(), out);
    });
}

// These lambdas capture nothing and take their names from the set they are given, so one list
// serves all sizes.
std::vector<NamedQuery> AllQueries() {
    std::vector<NamedQuery> queries = {
        {"MapClass/first", [](const GeneratedSet& s) { return ClassQuery(s.ClassInFirst.Name); }},
        {"MapClass/last", [](const GeneratedSet& s) { return ClassQuery(s.ClassInLast.Name); }},
        {"MapClass/none", [](const GeneratedSet& s) { return ClassQuery(s.ClassUnmapped.Name); }},
        {"MapClass/chained", [](const GeneratedSet& s) { return ClassQuery(s.ChainedClass.Name); }},
        {"MapEnumeration/first",
         [](const GeneratedSet& s) { return EnumQuery(s.EnumInFirst.Name); }},
        {"MapEnumeration/last", [](const GeneratedSet& s) { return EnumQuery(s.EnumInLast.Name); }},
        {"MapEnumeration/none",
         [](const GeneratedSet& s) { return EnumQuery(s.EnumUnmapped.Name); }},
        {"MapEnumerationOption/first",
         [](const GeneratedSet& s) {
             // An option is asked for together with the enumeration from the same end of the set;
             // the two names have to belong together.
             return OptionQuery(s.EnumInFirst.Name, s.OptionInFirst.Name);
         }},
        {"MapEnumerationOption/last",
         [](const GeneratedSet& s) { return OptionQuery(s.EnumInLast.Name, s.OptionInLast.Name); }},
        {"MapEnumerationOption/none",
         [](const GeneratedSet& s) {
             // The enumeration is the one from the case above and only the option differs, so the
             // two cases can be compared directly.
             return OptionQuery(s.EnumInLast.Name, s.OptionUnmapped.Name);
         }},
        {"ScriptNames/first",
         [](const GeneratedSet& s) { return ScriptQuery(s.ScriptClassInFirst.Name); }},
        {"ScriptNames/last",
         [](const GeneratedSet& s) { return ScriptQuery(s.ScriptClassInLast.Name); }},
        {"ScriptNames/none",
         [](const GeneratedSet& s) { return ScriptQuery(s.ScriptClassUnmapped.Name); }},
    };
    // Adds two queries for each kind of route, one for the route and one for an option reached by
    // it. The route is copied into the lambdas, which are called long after this loop.
    for (const RouteCase& route : RouteCases()) {
        queries.push_back({"MapRoute/" + route.Kind, [route](const GeneratedSet& s) {
                               return RouteQuery(s.RouteClass, route.Route);
                           }});
        queries.push_back({"MapRouteOption/" + route.Kind, [route](const GeneratedSet& s) {
                               return RouteOptionQuery(s.RouteClass, route.Route, route.Option);
                           }});
    }
    return queries;
}

}  // namespace

// The sizes separate the two ways to grow: 10 revisions of 1000 classes and 100 revisions of 100
// both give 10000 classes over all revisions, so a difference between them comes from how they are
// divided.
void RegisterQueryCases() {
    // The store grows by revisions and by classes per revision; every query and the floor at
    // each size.
    const std::pair<int, int> sizes[] = {{1, 100}, {10, 100}, {10, 1000}, {100, 100}, {10, 10000}};
    const std::vector<NamedQuery> queries = AllQueries();
    for (const auto& [revisions, classes] : sizes) {
        const std::string size = SizeName(revisions, classes);
        for (const NamedQuery& query : queries) {
            // The lambda copies the size and the maker, since the list of queries is gone by the
            // time the cases run.
            benchmark::RegisterBenchmark((query.Name + "/" + size).c_str(),
                                         [revisions = revisions, classes = classes,
                                          make = query.Make](benchmark::State& state) {
                                             // Asked for inside the case, so a size that the
                                             // command line does not select is not generated for
                                             // it. It comes before RunQuery's loop and is not
                                             // timed.
                                             const LoadedSet& loaded = SetOf(revisions, classes);
                                             // The query made here is a temporary that lives until
                                             // RunQuery returns, which is long enough for the
                                             // reference that RunQuery takes.
                                             RunQuery(state, loaded, make(loaded.Set));
                                         });
        }
        // The two numbers are stored with the case and passed to HashLookup after the state, so
        // the floor is measured on the same set as the queries of this size.
        benchmark::RegisterBenchmark(("HashLookup/" + size).c_str(), HashLookup, revisions,
                                     classes);
    }
}

}  // namespace tq::bench
