// The service's load against the straightforward reference (a copy of the store per file) on
// generated sets: the same result, the same store with the same origins, the same revision log.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <tqplatform/paths.h>

#include <tqplatform/safearray.h>

#include "fake_host.h"
#include "main/main.h"
#include "main/revision_log.h"
#include "mapping_set_generator.h"
#include "reference_loader.h"
#include "scratch_folder.h"
#include "store_dump.h"
#include "test_support.h"

namespace tq {

namespace {

namespace fs = std::filesystem;
using tq::test::DumpStoreWithOrigins;
using tq::test::GeneratedSetShape;

// The log after its first line, which holds the time it was written.
std::string LogAfterItsTime(const fs::path& folder) {
    std::ifstream file(folder / "MigrationRevision.log", std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::size_t first_line_end = log.find("\r\n");
    return first_line_end == std::string::npos ? log : log.substr(first_line_end + 2);
}

struct ShapeCase {
    const char* What;
    GeneratedSetShape Shape;
    int Sets;
};

class DifferentialLoadTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(DifferentialLoadTest, TheServiceLoadsAsTheReferenceDoes) {
    const tq::test::ScratchFolder scratch("tq_differential_");
    int failed_loads = 0;
    int finished_loads = 0;
    std::string every_store;
    for (int seed = 1; seed <= GetParam().Sets; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const fs::path folder = scratch.Path() / ("set" + std::to_string(seed));
        const fs::path reference_folder = scratch.Path() / ("reference" + std::to_string(seed));
        fs::create_directories(folder);
        fs::create_directories(reference_folder);
        const tq::test::GeneratedSet set =
            tq::test::WriteGeneratedSet(static_cast<std::uint32_t>(seed), GetParam().Shape, folder);

        ComPtr<Main> service = tq::MakeObject<Main>();
        UniqueBstr path(OleStringView(tq::PathToOle(set.LoadFile)));
        const HRESULT loaded = service->LoadRevisionMappingFiles(path.Get());
        tq::test::TakeCurrentError();

        CRevisionStore reference;
        const HRESULT reference_loaded = tq::test::ReferenceLoad(set.LoadFile, reference);
        tq::test::TakeCurrentError();

        EXPECT_HR(reference_loaded, loaded);
        const std::string store = DumpStoreWithOrigins(MainInternals::Revisions(*service));
        EXPECT_EQ(store, DumpStoreWithOrigins(reference));
        every_store += store;
        if (FAILED(loaded)) {
            ++failed_loads;
            continue;
        }
        ++finished_loads;
        CRevisionLog log(reference);
        const OleString reference_load_file = tq::PathToOle(reference_folder / "load.txt");
        ASSERT_HR(S_OK, log.WriteRevisionMappingsDataToFile(reference_load_file.c_str()));
        EXPECT_EQ(LogAfterItsTime(folder), LogAfterItsTime(reference_folder));
    }
    // The sets reach what the journal undoes and what it keeps.
    EXPECT_GT(failed_loads, 0);
    EXPECT_GT(finished_loads, 0);
    for (const char* seen : {"duplicate class", "duplicate route", "duplicate enum", "of class",
                             "superclasses", "scripts", "option"}) {
        EXPECT_NE(every_store.find(seen), std::string::npos) << seen;
    }
}

// What one query gave: its result, its answer, its error information and the host's calls.
struct QueryOutcome {
    HRESULT Result = S_OK;
    std::string Answer;
    std::string Error;
    std::vector<std::string> HostCalls;

    bool operator==(const QueryOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const QueryOutcome& outcome) {
    out << std::hex << outcome.Result << std::dec << " '" << outcome.Answer << "' error '"
        << outcome.Error << "' host:";
    for (const std::string& call : outcome.HostCalls) {
        out << " " << call;
    }
    return out;
}

std::string ScriptList(SAFEARRAY* names) {
    std::string text;
    LONG lower = 0;
    LONG upper = -1;
    if (names == nullptr || FAILED(SafeArrayGetLBound(names, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(names, 1, &upper))) {
        return "<no array>";
    }
    for (LONG index = lower; index <= upper; ++index) {
        VARIANT element;
        VariantInit(&element);
        if (SUCCEEDED(SafeArrayGetElement(names, &index, &element)) && V_VT(&element) == VT_BSTR) {
            text += tq::test::U8(V_BSTR(&element)) + ";";
        }
        VariantClear(&element);
    }
    return text;
}

// A service over a store, with a host whose class model reaches the generated names: each
// class's superclass is the next one, and each class has every route name as an attribute of
// another class.
struct AnsweringService {
    explicit AnsweringService(int names) {
        for (int index = 0; index < names; ++index) {
            const std::string name = "cls" + std::to_string(index);
            Host.SetSuperClasses(name, {"cls" + std::to_string((index + 1) % names)});
            for (int route = 0; route < names; ++route) {
                Host.SetAttribute(name, "rt" + std::to_string(route),
                                  "cls" + std::to_string((index + route + 1) % names));
            }
        }
        Service = tq::MakeObject<Main>();
        EXPECT_HR(S_OK, Service->Initialise(&Host));
    }

    template <class Call>
    QueryOutcome Ask(Call call) {
        Host.ClearCalls();
        QueryOutcome outcome;
        outcome.Result = call(*Service, outcome.Answer);
        const tq::test::ErrorSnapshot error = tq::test::TakeCurrentError();
        outcome.Error = error.Present ? error.Source + ": " + error.Description : std::string();
        outcome.HostCalls = Host.Calls();
        return outcome;
    }

    tq::test::FakeHost Host;
    ComPtr<Main> Service;
};

// Every query kind, for the generated names in two letter cases, names nothing maps and routes
// with parts after them, each asked of both services: the one that loaded the set (which
// answers through the index its load made) and one over the reference's store (which has no
// index, and so walks every revision).
void ExpectTheSameAnswers(AnsweringService& loaded, AnsweringService& reference, int names) {
    std::vector<std::string> classes;
    std::vector<std::string> enums;
    std::vector<std::string> words;
    for (int index = 0; index <= names; ++index) {
        const std::string number = std::to_string(index);
        for (const char* kind : {"cls", "CLS", "new"}) {
            classes.push_back(kind + number);
        }
        for (const char* kind : {"enm", "ENM", "env"}) {
            enums.push_back(kind + number);
        }
        for (const char* kind : {"opt", "OPT", "val", "rt", "RT", "to"}) {
            words.push_back(kind + number);
        }
    }
    auto text = [](const std::string& name) { return tq::test::MakeBstr(name); };
    // The words of a question, joined by spaces, name it when the answers differ.
    auto both = [&](std::initializer_list<std::string_view> question, auto call) {
        std::string what;
        for (const std::string_view word : question) {
            if (!what.empty()) {
                what += ' ';
            }
            what += word;
        }
        SCOPED_TRACE(what);
        EXPECT_EQ(loaded.Ask(call), reference.Ask(call));
    };
    auto string_answer = [](auto method) {
        return [method](ITQMigrationSvcs& service, std::string& answer) {
            UniqueBstr out;
            const HRESULT result = method(service, out.Put());
            answer = tq::test::U8(out.View());
            return result;
        };
    };
    const std::string dot_first_word = "." + words.front();
    for (const std::string& name : classes) {
        both({"MapClass", name}, string_answer([&](ITQMigrationSvcs& s, BSTR* out) {
                 return s.MapClass(text(name).Get(), out);
             }));
        both({"ScriptNames", name}, [&](ITQMigrationSvcs& s, std::string& answer) {
            UniqueSafeArray scripts;
            const HRESULT result = s.get_ScriptNames(text(name).Get(), scripts.Put());
            answer = ScriptList(scripts.Get());
            return result;
        });
        for (const std::string& word : words) {
            for (const std::string& route : {word, word + dot_first_word, word + ".rt1.rt2"}) {
                both({"MapRoute", name, route}, string_answer([&](ITQMigrationSvcs& s, BSTR* out) {
                         return s.MapRoute(text(name).Get(), text(route).Get(), out);
                     }));
            }
            both({"MapRouteOption", name, word}, string_answer([&](ITQMigrationSvcs& s, BSTR* out) {
                     return s.MapRouteOption(text(name).Get(), text(word).Get(),
                                             text(words.front()).Get(), out);
                 }));
        }
    }
    for (const std::string& name : enums) {
        both({"MapEnumeration", name}, string_answer([&](ITQMigrationSvcs& s, BSTR* out) {
                 return s.MapEnumeration(text(name).Get(), out);
             }));
        for (const std::string& option : words) {
            both({"MapEnumerationOption", name, option},
                 string_answer([&](ITQMigrationSvcs& s, BSTR* out) {
                     return s.MapEnumerationOption(text(name).Get(), text(option).Get(), out);
                 }));
        }
    }
}

TEST(DifferentialQueryTest, TheLoadedServiceAnswersAsTheWalkOverTheReferenceStore) {
    const tq::test::ScratchFolder scratch("tq_differential_queries_");
    GeneratedSetShape shape;
    shape.Files = 6;
    shape.Versions = 4;
    shape.StatementsPerFile = 6;
    shape.NamesPerKind = 4;
    shape.FailingSetPercent = 0;
    int indexed = 0;
    int finished = 0;
    for (int seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const fs::path folder = scratch.Path() / ("set" + std::to_string(seed));
        fs::create_directories(folder);
        const tq::test::GeneratedSet set =
            tq::test::WriteGeneratedSet(static_cast<std::uint32_t>(seed), shape, folder);
        CRevisionStore reference_store;
        const HRESULT reference_loaded = tq::test::ReferenceLoad(set.LoadFile, reference_store);
        tq::test::TakeCurrentError();

        AnsweringService loaded(shape.NamesPerKind);
        UniqueBstr path(OleStringView(tq::PathToOle(set.LoadFile)));
        ASSERT_HR(reference_loaded, loaded.Service->LoadRevisionMappingFiles(path.Get()));
        tq::test::TakeCurrentError();
        if (FAILED(reference_loaded)) {
            // A clause the generator wrote where the grammar has no place for it fails the
            // parse; the load test compares what such a load keeps.
            continue;
        }
        ++finished;
        AnsweringService reference(shape.NamesPerKind);
        MainInternals::Revisions(*reference.Service) = reference_store;
        ASSERT_FALSE(MainInternals::HasIndex(*reference.Service));
        indexed += MainInternals::HasIndex(*loaded.Service) ? 1 : 0;
        ExpectTheSameAnswers(loaded, reference, shape.NamesPerKind);
    }
    // Every load that read its files whole made the index that its service answers through.
    EXPECT_GT(finished, 3);
    EXPECT_EQ(indexed, finished);
}

GeneratedSetShape Shape(int files, int versions, int statements, int names) {
    GeneratedSetShape shape;
    shape.Files = files;
    shape.Versions = versions;
    shape.StatementsPerFile = statements;
    shape.NamesPerKind = names;
    return shape;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DifferentialLoadTest,
    ::testing::Values(ShapeCase{"few_names_shared_by_many_files", Shape(8, 2, 6, 4), 150},
                      ShapeCase{"many_versions", Shape(6, 6, 8, 8), 100},
                      ShapeCase{"long_files", Shape(3, 2, 30, 12), 60}),
    [](const ::testing::TestParamInfo<ShapeCase>& param) { return std::string(param.param.What); });

}  // namespace

}  // namespace tq
