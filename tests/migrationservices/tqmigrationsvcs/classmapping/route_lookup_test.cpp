// Tests of route lookup in one class mapping and one revision: exact mappings, candidate
// narrowing, patterns and the validation of what a pattern produced.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "classmapping/route_lookup.h"
#include "fake_class_model.h"
#include "store_builder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::AddClass;
using tq::test::FakeClassModel;
using tq::test::Name;
using tq::test::Text;
using tq::test::U8;

// An exact lookup compares route and option without regard to case: ITEMS(1).size and small find
// Items(1).Size and Small, and the answers come back in the spelling of the mapping's own text.
TEST(FindRouteMappingTest, ExactRouteAndItsOption) {
    CRevisionStore store;
    AddClass(store, OLESTR("2.0"), OLESTR("A"), OLESTR("A"),
             {{OLESTR("Items(1).Size"),
               OLESTR("Entries(1).Length"),
               nullptr,
               {{OLESTR("Small"), OLESTR("Short")}}}});
    const CClassMapping& mapping = store[0].ClassMappings[0];

    RouteMatch match =
        FindRouteMapping(mapping, Name(OLESTR("ITEMS(1).size")), Name(OLESTR("small")));
    ASSERT_TRUE(match);
    EXPECT_EQ(Text(*match.MapsTo), "Entries(1).Length");
    // The check stops the test here on null, because the next line dereferences the pointer.
    ASSERT_NE(match.OptionMapsTo, nullptr);
    EXPECT_EQ(Text(*match.OptionMapsTo), "Short");

    // An option the mapping does not have, and no option at all, map no option.
    match = FindRouteMapping(mapping, Name(OLESTR("Items(1).Size")), Name(OLESTR("Large")));
    ASSERT_TRUE(match);
    EXPECT_EQ(match.OptionMapsTo, nullptr);
    match = FindRouteMapping(mapping, Name(OLESTR("Items(1).Size")), CNameString());
    ASSERT_TRUE(match);
    EXPECT_EQ(match.OptionMapsTo, nullptr);

    // The index is part of an exact route, so (2) does not find the mapping for (1). Carrying an
    // index over is left to the pattern matching that MapRouteInRevision does.
    EXPECT_FALSE(FindRouteMapping(mapping, Name(OLESTR("Items(2).Size")), Name(OLESTR("Small"))));
}

TEST(NarrowCandidatesTest, KeepsMatchesAndNeverTheLastCandidate) {
    CRevisionStore store;
    AddClass(store, OLESTR("2.0"), OLESTR("A"), OLESTR("A"),
             {{OLESTR("A.B.X"), OLESTR("1")},
              {OLESTR("A.C.X"), OLESTR("2")},
              {OLESTR("Z.B.X"), OLESTR("3")},
              {OLESTR("A.B.Y"), OLESTR("4")}});
    const CClassMapping& mapping = store[0].ClassMappings[0];

    CandidateSet set;
    // An empty set at step 0 is filled from the whole mapping: routes 0, 1 and 3 begin with A,
    // route 2 with Z.
    EXPECT_TRUE(NarrowCandidates(mapping, Name(OLESTR("a")), 0, set));
    EXPECT_EQ(set, (CandidateSet{0, 1, 3}));
    // Later steps only remove. Route 1 goes because its second step is C, and route 2 stays out
    // although its second step is B.
    EXPECT_TRUE(NarrowCandidates(mapping, Name(OLESTR("B")), 1, set));
    EXPECT_EQ(set, (CandidateSet{0, 3}));
    // No candidate has a third step: all but the last are removed, and that one stays.
    EXPECT_FALSE(NarrowCandidates(mapping, Name(OLESTR("X")), 2, set));
    // The set is not empty after a failed call, so only the return value tells whether a step
    // matched. The X that ends A.B.X is a tail and does not count as step 2.
    EXPECT_EQ(set, (CandidateSet{3}));

    // The rule that keeps the last candidate needs a candidate to keep: when nothing matches the
    // first step, the set stays empty.
    CandidateSet empty;
    EXPECT_FALSE(NarrowCandidates(mapping, Name(OLESTR("Q")), 0, empty));
    EXPECT_TRUE(empty.empty());
}

class MapRouteInRevisionTest : public ::testing::Test {
  protected:
    // The third argument is the class an attribute leads to, on which the next step is checked:
    // Entries on A leads to Entry, which has Length. Records is left out on purpose of every
    // class, so a route through it is refused.
    MapRouteInRevisionTest() {
        host_.SetAttribute("A", "Entries", "Entry");
        host_.SetAttribute("A", "Slot", "Holder");
        host_.SetAttribute("Entry", "Length", "");
        host_.SetAttribute("Holder", "Y", "");
        host_.SetAttribute("A", "Length", "");
    }
    // The route, or <unmapped>.
    std::string Map(const std::vector<tq::test::RouteClause>& routes, const OLECHAR* route) {
        // The store lives for one call only, so the result is copied into a std::string before it
        // goes. The host belongs to the fixture, which gtest builds anew for each test.
        CRevisionStore store;
        AddClass(store, OLESTR("2.0"), OLESTR("A"), OLESTR("A"), routes);
        const RevisionRouteStep step =
            MapRouteInRevision(store[0], &host_, Name(OLESTR("A")), Name(route), Name(OLESTR("")));
        return step.Route ? Text(*step.Route) : "<unmapped>";
    }

    FakeClassModel host_;
};

// The exact mapping wins although the wildcard pattern stands before it and matches too. Its
// result is not validated: the host has no attribute named Exact, yet the answer is returned.
TEST_F(MapRouteInRevisionTest, AnExactMappingWinsWithoutAskingTheHost) {
    EXPECT_EQ(Map({{OLESTR("Items(*).Size"), OLESTR("Entries(*).Length")},
                   {OLESTR("Items(3).Size"), OLESTR("Exact")}},
                  OLESTR("items(3).SIZE")),
              "Exact");
    EXPECT_TRUE(host_.Calls().empty());
}

// A number in the pattern gives way to the route's number, so (1) becomes (7), but not to a key:
// Items(Key) still matches and the maps-to keeps its own (1). Likewise [A] gives way to Red but
// not to B. An index that does not carry over therefore does not reject the pattern, while a
// missing index under a wildcard does.
TEST_F(MapRouteInRevisionTest, PatternsCarryTheRoutesIndices) {
    struct Case {
        const OLECHAR* Pattern;
        const OLECHAR* MapsTo;
        const OLECHAR* Route;
        std::string Expected;
    };
    const Case cases[] = {
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items(Key).Size"),
         "Entries(Key).Length"},
        {OLESTR("Items(1).Size"), OLESTR("Entries(1).Length"), OLESTR("Items(7).Size"),
         "Entries(7).Length"},
        {OLESTR("Items(1).Size"), OLESTR("Entries(1).Length"), OLESTR("Items(Key).Size"),
         "Entries(1).Length"},
        {OLESTR("Slot[A].X"), OLESTR("Slot[A].Y"), OLESTR("Slot[Red].X"), "Slot[Red].Y"},
        {OLESTR("Slot[A].X"), OLESTR("Slot[A].Y"), OLESTR("Slot[B].X"), "Slot[A].Y"},
        // The route has no index where the pattern has its wildcard.
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items.Size"), "<unmapped>"},
        // A pattern needs the same number of steps and the same tail.
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items(1).Width"),
         "<unmapped>"},
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items(1).X(2).Size"),
         "<unmapped>"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Map({{test.Pattern, test.MapsTo}}, test.Route), test.Expected)
            << U8(test.Pattern) << " -> " << U8(test.MapsTo) << " on " << U8(test.Route);
    }
}

TEST_F(MapRouteInRevisionTest, TheProducedRouteIsValidatedOnTheClass) {
    EXPECT_EQ(
        Map({{OLESTR("Items(*).Size"), OLESTR("Entries(*).Length")}}, OLESTR("Items(Key).Size")),
        "Entries(Key).Length");
    // The whole call list is compared, so an extra, missing or reordered question to the host
    // fails the test. Each step is asked with the index carried from the route, Key for Entries
    // and none for Length.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Entries,Key,0)",
                                                       "ValidateAttribute(Entry,Length,,-1)"}));
}

TEST_F(MapRouteInRevisionTest, APatternResultIsTakenOnlyWhenTheHostAcceptsIt) {
    EXPECT_EQ(
        Map({{OLESTR("Items(*).Size"), OLESTR("Records(*).Length")}}, OLESTR("Items(Key).Size")),
        "<unmapped>");
    // Validation stops at the first refused step, so Length is not asked about.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Records,Key,0)"}));
}

// The tail of a longer pattern does not match a bare name: Size finds nothing in Items(*).Size.
// The mapping for size is an exact one, hence no host call in either case.
TEST_F(MapRouteInRevisionTest, ABareNameMapsOnlyThroughABareRouteMapping) {
    EXPECT_EQ(Map({{OLESTR("Items(*).Size"), OLESTR("Entries(*).Length")}}, OLESTR("Size")),
              "<unmapped>");
    EXPECT_EQ(Map({{OLESTR("Items(*).Size"), OLESTR("Entries(*).Length")},
                   {OLESTR("size"), OLESTR("Length")}},
                  OLESTR("Size")),
              "Length");
    EXPECT_TRUE(host_.Calls().empty());
}

// Order in the class mapping decides, not how specific a pattern is: both (*) and (1) match
// Items(2).Size, and whichever is listed first gives the answer.
TEST_F(MapRouteInRevisionTest, TheFirstMatchingPatternWins) {
    EXPECT_EQ(Map({{OLESTR("Items(*).Size"), OLESTR("Entries(*).Length")},
                   {OLESTR("Items(1).Size"), OLESTR("Records(1).Length")}},
                  OLESTR("Items(2).Size")),
              "Entries(2).Length");
    EXPECT_EQ(Map({{OLESTR("Items(1).Size"), OLESTR("Entries(1).Length")},
                   {OLESTR("Items(*).Size"), OLESTR("Records(*).Length")}},
                  OLESTR("Items(2).Size")),
              "Entries(2).Length");
}

TEST(MapRouteInRevisionOutputsTest, NewClassWheneverTheClassIsMappedOptionOnlyWithTheRoute) {
    CRevisionStore store;
    AddClass(store, OLESTR("2.0"), OLESTR("A"), OLESTR("B"),
             {{OLESTR("Items(*).Size"),
               OLESTR("Entries(*).Length"),
               nullptr,
               {{OLESTR("Small"), OLESTR("Short")}}}});
    FakeClassModel host;
    // Attributes are set on A, not on B, because the produced route is checked on the class the
    // query names, before the revision's rename.
    host.SetAttribute("A", "Entries", "Entry");

    // Entry has no Length yet: the revision renames the class but maps nothing.
    RevisionRouteStep step = MapRouteInRevision(
        store[0], &host, Name(OLESTR("a")), Name(OLESTR("Items(1).Size")), Name(OLESTR("Small")));
    ASSERT_NE(step.NewClass, nullptr);
    EXPECT_EQ(Text(*step.NewClass), "B");
    EXPECT_FALSE(step.Route);
    // The pattern does map Small to Short, but that is withheld while its route is refused.
    EXPECT_EQ(step.OptionMapsTo, nullptr);

    host.SetAttribute("Entry", "Length", "");
    step = MapRouteInRevision(store[0], &host, Name(OLESTR("A")), Name(OLESTR("Items(1).Size")),
                              Name(OLESTR("Small")));
    ASSERT_TRUE(step.Route);
    EXPECT_EQ(Text(*step.Route), "Entries(1).Length");
    ASSERT_NE(step.OptionMapsTo, nullptr);
    EXPECT_EQ(Text(*step.OptionMapsTo), "Short");

    // A class without a mapping in the revision leaves every output unset, even though the same
    // route was just accepted for A.
    step = MapRouteInRevision(store[0], &host, Name(OLESTR("Other")), Name(OLESTR("Items(1).Size")),
                              Name(OLESTR("Small")));
    EXPECT_EQ(step.NewClass, nullptr);
    EXPECT_FALSE(step.Route);
}

}  // namespace

}  // namespace tq
