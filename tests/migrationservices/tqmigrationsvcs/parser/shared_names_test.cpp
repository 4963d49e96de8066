// Tests of the names a parse makes: one block for each text, across the files of a load that
// share a pool, and names that outlive the pool.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "classmapping/name_pool.h"
#include "parser/mapping_file_parser.h"
#include "names.h"
#include "store_dump.h"
#include "string_reader.h"

namespace tq {

namespace {

using tq::test::DumpStore;
using tq::test::StringReader;

// Parses text into store through pool (the parser's own pool when null).
void ParseInto(OleStringView text, CRevisionStore& store, CNamePool* pool) {
    StringReader reader{text};
    CCharacterSource source(&reader);
    CMappingFileParser parser(source, store);
    parser.ListedName = CNameString(OLESTR("Rev"));
    parser.NamePool = pool;
    parser.Parse();
}

constexpr const OLECHAR* kFirstFile = OLESTR(
    "Version \"1.0\"\n"
    "Class \"Pump\" MapsTo \"Pump2\" { SuperClasses { \"Base\" } Route \"Size\" MapsTo "
    "\"Length\" }\n"
    "Class \"Pump2\" MapsTo \"Pump3\" { SuperClasses { \"Base\" } Route \"Size\" MapsTo "
    "\"Length\" Route \"Width\" MapsTo \"length\" }\n");
constexpr const OLECHAR* kSecondFile = OLESTR(
    "Version \"2.0\"\n"
    "Class \"Pump3\" MapsTo \"Pump4\" { Route \"Size\" MapsTo \"Length\" }\n");

const CClassMapping& ClassOf(const CRevisionStore& store, std::size_t revision, std::size_t index) {
    return store[revision].ClassMappings[index];
}

TEST(SharedNamesTest, EachTextOfAParseIsOneBlock) {
    // With the load's pool and with the parser's own, the records share.
    CNamePool load_pool;
    for (CNamePool* pool : {&load_pool, static_cast<CNamePool*>(nullptr)}) {
        SCOPED_TRACE(pool == nullptr ? "parser's own pool" : "load's pool");
        CRevisionStore store;
        ParseInto(kFirstFile, store, pool);
        const CClassMapping& pump = ClassOf(store, 0, 0);
        const CClassMapping& pump2 = ClassOf(store, 0, 1);
        EXPECT_EQ(pump.MapsTo.Get(), pump2.ClassName.Get());
        EXPECT_EQ(pump.SuperClasses[0].Get(), pump2.SuperClasses[0].Get());
        ASSERT_EQ(pump2.RouteMappings.size(), 2U);
        EXPECT_EQ(pump.RouteMappings[0].Route.Get(), pump2.RouteMappings[0].Route.Get());
        EXPECT_EQ(pump.RouteMappings[0].MapsTo.Get(), pump2.RouteMappings[0].MapsTo.Get());
        // Another letter case is another text, kept as the statement wrote it.
        EXPECT_NE(pump2.RouteMappings[1].MapsTo.Get(), pump2.RouteMappings[0].MapsTo.Get());
        EXPECT_EQ(tq::test::Text(pump2.RouteMappings[1].MapsTo), "length");
    }
}

TEST(SharedNamesTest, FilesOfOneLoadShareAndTheNamesOutliveThePool) {
    CRevisionStore store;
    {
        CNamePool pool;
        ParseInto(kFirstFile, store, &pool);
        ParseInto(kSecondFile, store, &pool);
        EXPECT_EQ(ClassOf(store, 1, 0).ClassName.Get(), ClassOf(store, 0, 1).MapsTo.Get());
        EXPECT_EQ(ClassOf(store, 1, 0).RouteMappings[0].Route.Get(),
                  ClassOf(store, 0, 0).RouteMappings[0].Route.Get());
    }
    EXPECT_EQ(DumpStore(store),
              "revision '1.0'\n"
              "  class 'Pump' -> 'Pump2' superclasses 'Base'\n"
              "    route 'Size' -> 'Length'\n"
              "  class 'Pump2' -> 'Pump3' superclasses 'Base'\n"
              "    route 'Size' -> 'Length'\n"
              "    route 'Width' -> 'length'\n"
              "revision '2.0'\n"
              "  class 'Pump3' -> 'Pump4'\n"
              "    route 'Size' -> 'Length'\n");
}

}  // namespace

}  // namespace tq
