// The service's load against the straightforward reference (a copy of the store per file) on
// generated sets: the same result, the same store with the same origins, the same revision log.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <tqplatform/paths.h>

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
