// Tests of the store's dump that the other tests compare: it must tell apart every two stores
// whose content differs, absent and empty names among them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "classmapping/revision_mapping.h"
#include "names.h"
#include "store_builder.h"
#include "store_dump.h"

namespace tq {

namespace {

using tq::test::DumpStore;
using tq::test::Name;

// A store of one revision holding one class with one route, filled field by field, so that
// the fields can hold what no merge would put there.
CRevisionStore OneRoute(CNameString version, CNameString maps_to, CNameString of_class) {
    CRouteMapping route;
    route.Route = Name("r");
    route.MapsTo = Name("s");
    route.OfClass = std::move(of_class);
    CClassMapping mapping;
    mapping.ClassName = Name("A");
    mapping.MapsTo = std::move(maps_to);
    mapping.RouteMappings.push_back(route);
    CRevisionMapping revision;
    revision.VersionName = std::move(version);
    revision.ClassMappings.push_back(mapping);
    CRevisionStore store;
    store.push_back(revision);
    return store;
}

TEST(StoreDumpTest, AnEmptyStoreIsAnEmptyText) {
    EXPECT_EQ(DumpStore(CRevisionStore()), "");
}

TEST(StoreDumpTest, AbsentAndEmptyNamesReadApart) {
    EXPECT_EQ(DumpStore(OneRoute(CNameString(), CNameString(), CNameString())),
              "revision <absent>\n"
              "  class 'A' -> <absent>\n"
              "    route 'r' -> 's'\n");
    EXPECT_EQ(DumpStore(OneRoute(Name(""), Name(""), Name(""))),
              "revision ''\n"
              "  class 'A' -> ''\n"
              "    route 'r' -> 's' of class ''\n");
}

TEST(StoreDumpTest, NamesThatCouldReadAlikeAreEscaped) {
    // An apostrophe, a backslash, a line feed, a lone surrogate, then a character beyond
    // U+FFFF as its surrogate pair.
    const OLECHAR units[] = {'a',    '\'',   'b',    '\\',   'c', 0x0A, 'd',
                             0xD800, 0xD83D, 0xDE00, 0xDC00, 'e', 0};
    const CRevisionStore store = OneRoute(Name(units), Name("B"), CNameString());
    EXPECT_EQ(DumpStore(store),
              "revision 'a\\'b\\\\c\\x0Ad\\uD800\xF0\x9F\x98\x80\\uDC00e'\n"
              "  class 'A' -> 'B'\n"
              "    route 'r' -> 's'\n");
}

TEST(StoreDumpTest, ShowsEveryKindOfRecordInStoreOrder) {
    using tq::test::Class;
    using tq::test::Enum;
    using tq::test::Script;
    const CRevisionStore store =
        tq::test::Build({Class("1", "A", "B", {{"x", "y", "C", {{"o", "p"}}}, {"x", "z"}}, {"S"}),
                         Script("1", "Run", {"A"}), Enum("1", "E", "F", {{"a", "b"}}),
                         Class("1", "A", "D"), Enum("1", "E", "G"), Class("2", "B", "B")});
    EXPECT_EQ(DumpStore(store),
              "revision '1'\n"
              "  class 'A' -> 'B' superclasses 'S'\n"
              "    route 'x' -> 'y' of class 'C'\n"
              "      option 'o' -> 'p'\n"
              "    scripts 'Run'\n"
              "    duplicate route 'x' -> 'z'\n"
              "  enum 'E' -> 'F'\n"
              "    option 'a' -> 'b'\n"
              "  duplicate class 'A' -> 'D'\n"
              "  duplicate enum 'E' -> 'G'\n"
              "revision '2'\n"
              "  class 'B' -> 'B'\n");
}

}  // namespace

}  // namespace tq
