// Tests of route resolution in one revision: route text, lookup, rewriting, validation through
// the host and the host's superclasses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "classmapping/route_resolution.h"
#include "diagnostics/method_frame.h"
#include "fake_host.h"
#include "store_builder.h"
#include "test_support.h"

namespace {

using tq::test::AddClass;
using tq::test::FakeHost;
using tq::test::Name;
using tq::test::TakeCurrentError;
using tq::test::Text;
using tq::test::U8;

// Flattens a split route into one line, so that a single string comparison covers names, indices
// and tail, and a failed case prints the whole split. An absent piece prints as <absent>, which
// keeps it apart from a present but empty one. The comma depends on the text gathered so far, not
// on the position, so an empty first entry is followed by no comma.
std::string Describe(const RouteParts& parts) {
    std::string names;
    for (const CNameString& name : parts.Names) {
        names += (names.empty() ? "" : ",") + Text(name);
    }
    std::string indices;
    for (const CNameString& index : parts.Indices) {
        indices += (indices.empty() ? "" : ",") + Text(index);
    }
    return "names=" + names + " indices=" + indices + " tail=" + Text(parts.Tail);
}

// An overload beside the imported Text for names. It prints a rewrite that gave no result as
// <failed>, so the case tables can hold failure and text in the same string column, and a failure
// cannot pass for an empty route.
std::string Text(const std::optional<OleString>& text) {
    return text ? U8(*text) : "<failed>";
}

TEST(SplitRouteTest, SplitsStepsIndicesAndTail) {
    struct Case {
        const OLECHAR* Route;
        std::string Expected;
    };
    // The last piece becomes the tail when it has no index; otherwise the tail is absent. A(1)(2)
    // makes two steps, the second with an index but no name. Inside square brackets a dot or a
    // parenthesis is plain text, so x.y and (x) stay whole. A step without brackets (A.B) shows an
    // empty index where empty brackets (A[].B) show an absent one, and the rewriting cases fail on
    // both when a wildcard needs that index. The empty piece in A..B makes no step.
    const Case cases[] = {
        {OLESTR("A(1).B[x.y].C"), "names=A,B indices=1,x.y tail=C"},
        {OLESTR("A(1)"), "names=A indices=1 tail=<absent>"},
        {OLESTR("A.B"), "names=A indices= tail=B"},
        {OLESTR("A(1)(2)"), "names=A,<absent> indices=1,2 tail=<absent>"},
        {OLESTR("Size"), "names= indices= tail=Size"},
        {OLESTR("A[(x)].B"), "names=A indices=(x) tail=B"},
        {OLESTR("A..B"), "names=A indices= tail=B"},
        {OLESTR("A[].B"), "names=A indices=<absent> tail=B"},
        {OLESTR(""), "names= indices= tail=<absent>"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Describe(SplitRoute(Name(test.Route))), test.Expected) << U8(test.Route);
    }
    // An absent route splits just like an empty one: no steps and an absent tail, not a tail with
    // empty text.
    EXPECT_EQ(Describe(SplitRoute(CNameString())), "names= indices= tail=<absent>");
}

TEST(NormalizeRouteTest, InsertsMissingSeparatorsOnly) {
    struct Case {
        const OLECHAR* Route;
        const OLECHAR* Expected;
    };
    // A dot goes in after a closing bracket when another piece follows directly, and an opening
    // bracket counts as such a piece: A(1)(2) becomes A(1).(2). Nothing is added at the end of the
    // route, before an existing dot, or before a stray closing bracket as in A(1)].
    const Case cases[] = {
        {OLESTR("A(1)B"), OLESTR("A(1).B")},
        {OLESTR("A[x]B"), OLESTR("A[x].B")},
        {OLESTR("A(1)]"), OLESTR("A(1)]")},
        {OLESTR("A[x].B"), OLESTR("A[x].B")},
        {OLESTR("Items(1)Size"), OLESTR("Items(1).Size")},
        {OLESTR("A(1)(2)"), OLESTR("A(1).(2)")},
        {OLESTR("A[x][y]"), OLESTR("A[x].[y]")},
        {OLESTR("A(1)"), OLESTR("A(1)")},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(U8(NormalizeRoute(test.Route)), U8(test.Expected)) << U8(test.Route);
    }
}

TEST(IsNumericIndexTest, DigitsZeroToNineOnly) {
    // Leading zeros are fine, since the check looks at characters and not at a value. Empty and
    // absent indices are not numeric, and a sign disqualifies the index.
    EXPECT_TRUE(IsNumericIndex(Name(OLESTR("0123"))));
    EXPECT_FALSE(IsNumericIndex(Name(OLESTR(""))));
    EXPECT_FALSE(IsNumericIndex(CNameString()));
    EXPECT_FALSE(IsNumericIndex(Name(OLESTR("1a"))));
    EXPECT_FALSE(IsNumericIndex(Name(OLESTR("-1"))));
    // A digit test that follows the Unicode digit category would accept this character, so the
    // case holds the check to the plain range 0 to 9.
    EXPECT_FALSE(IsNumericIndex(Name(OLESTR("\x0661"))));  // ARABIC-INDIC DIGIT ONE
}

TEST(RouteTextFromTest, StepsFromTheGivenOneBracketsAsParentheses) {
    // Splits into the steps A, B and C with the tail D. Starting at step 3, one past the last
    // step, leaves the tail alone, and a start further out gives the same text instead of failing.
    // The result is not a copy of the source: B[x] comes back as B(x).
    const RouteParts parts = SplitRoute(Name(OLESTR("A(1).B[x].C.D")));
    EXPECT_EQ(U8(RouteTextFrom(parts, 0)), "A(1).B(x).C.D");
    EXPECT_EQ(U8(RouteTextFrom(parts, 1)), "B(x).C.D");
    EXPECT_EQ(U8(RouteTextFrom(parts, 3)), "D");
    EXPECT_EQ(U8(RouteTextFrom(parts, 4)), "D");
    // A route ending with an indexed step keeps the separator after it.
    EXPECT_EQ(U8(RouteTextFrom(SplitRoute(Name(OLESTR("A(1)"))), 0)), "A(1).");
}

TEST(FindRouteMappingTest, ExactRouteAndItsOption) {
    CRevisionStore store;
    AddClass(store, OLESTR("2.0"), OLESTR("A"), OLESTR("A"),
             {{OLESTR("Items(1).Size"),
               OLESTR("Entries(1).Length"),
               nullptr,
               {{OLESTR("Small"), OLESTR("Short")}}}});
    const CClassMapping& mapping = store[0].ClassMappings[0];

    // Both outputs start with a marker text, so the checks can tell a value that was written from
    // one that was left alone. Route and option are given in another case than in the mapping,
    // which pins the lookup as case-insensitive.
    CNameString maps_to = Name(OLESTR("before"));
    CNameString option = Name(OLESTR("before"));
    EXPECT_TRUE(FindRouteMapping(mapping, Name(OLESTR("ITEMS(1).size")), Name(OLESTR("small")),
                                 maps_to, option));
    EXPECT_EQ(Text(maps_to), "Entries(1).Length");
    EXPECT_EQ(Text(option), "Short");

    // Large is not among the options of this mapping. The route is still found and the call still
    // answers true, so a caller learns of a missing option only from the output keeping its
    // earlier value.
    option = Name(OLESTR("before"));
    EXPECT_TRUE(FindRouteMapping(mapping, Name(OLESTR("Items(1).Size")), Name(OLESTR("Large")),
                                 maps_to, option));
    EXPECT_EQ(Text(option), "before");

    // Without a matching route neither output is touched, even though the option Small exists
    // under the other route. Items(2) does not match Items(1) here: this lookup compares whole
    // routes and does no index matching.
    maps_to = Name(OLESTR("before"));
    EXPECT_FALSE(FindRouteMapping(mapping, Name(OLESTR("Items(2).Size")), Name(OLESTR("Small")),
                                  maps_to, option));
    EXPECT_EQ(Text(maps_to), "before");
    EXPECT_EQ(Text(option), "before");
}

TEST(NarrowCandidatesTest, KeepsMatchesAndNeverTheLastCandidate) {
    CRevisionStore store;
    // The last piece of each route is its tail, so all four have just two steps: A.B.X has the
    // names A and B. The numbers in the sets below are positions in this list.
    AddClass(store, OLESTR("2.0"), OLESTR("A"), OLESTR("A"),
             {{OLESTR("A.B.X"), OLESTR("1")},
              {OLESTR("A.C.X"), OLESTR("2")},
              {OLESTR("Z.B.X"), OLESTR("3")},
              {OLESTR("A.B.Y"), OLESTR("4")}});
    const CClassMapping& mapping = store[0].ClassMappings[0];

    // An empty set at step 0 is filled from the whole mapping: positions 0, 1 and 3 start with A,
    // and position 2 starts with Z.
    CandidateSet set;
    EXPECT_TRUE(NarrowCandidates(mapping, Name(OLESTR("a")), 0, set));
    EXPECT_EQ(set, (CandidateSet{0, 1, 3}));
    // A later step filters what is already in the set. Position 1 falls out because its second
    // name is C. Position 2 does have B as its second name but was not admitted at step 0, so it
    // does not come back.
    EXPECT_TRUE(NarrowCandidates(mapping, Name(OLESTR("B")), 1, set));
    EXPECT_EQ(set, (CandidateSet{0, 3}));
    // No candidate has a third step: all but the last are removed, and that one stays.
    EXPECT_FALSE(NarrowCandidates(mapping, Name(OLESTR("X")), 2, set));
    // The set is not empty although nothing matched, so a caller has to go by the returned false
    // and not by the size of the set.
    EXPECT_EQ(set, (CandidateSet{3}));

    // With no match at step 0 nothing was ever put in, so there is no last candidate to keep and
    // the set stays empty.
    CandidateSet empty;
    EXPECT_FALSE(NarrowCandidates(mapping, Name(OLESTR("Q")), 0, empty));
    EXPECT_TRUE(empty.empty());
}

TEST(RewriteRouteTest, Cases) {
    struct Case {
        const OLECHAR* Pattern;
        const OLECHAR* MapsTo;
        const OLECHAR* Route;
        // Chooses what follows the last step. For Items(Key).Size, 1 writes the tail of the
        // maps-to (Entries(Key).Length), 0 writes the tail of the route itself
        // (Entries(Key).Size), and 2 writes no tail but keeps the separator (Entries(Key).).
        int Mode;
        std::string Expected;
    };
    // Indices of the route flow into the maps-to in two ways. A wildcard takes the route's index
    // whatever its text, and the whole rewrite fails when the route has none there, as with
    // Items.Size. A fixed index is replaced or kept: (1) gives way to 7 but stays for Key, and [A]
    // gives way to Red but stays for B. A numeric index put in place of a bracketed one also
    // changes the brackets, so Slot[A] with 12 becomes Slot(12).
    const Case cases[] = {
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items(Key).Size"), 1,
         "Entries(Key).Length"},
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items(Key).Size"), 0,
         "Entries(Key).Size"},
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items(Key).Size"), 2,
         "Entries(Key)."},
        {OLESTR("A(*).B(*).C"), OLESTR("X(*).Y(*).Z"), OLESTR("A(1).B(2).C"), 1, "X(1).Y(2).Z"},
        // The n-th wildcard of the maps-to takes the index at the n-th wildcard of the pattern;
        // a parenthesized index of its own still takes a numeric index at its own step.
        {OLESTR("A(1).B(*).C"), OLESTR("X(*).Y(5).Z"), OLESTR("A(1).B(2).C"), 1, "X(2).Y(2).Z"},
        {OLESTR("A(1).B(*).C"), OLESTR("X(*).Y(5).Z"), OLESTR("A(1).B(k).C"), 1, "X(k).Y(5).Z"},
        {OLESTR("A(*).C"), OLESTR("X[k*].Z"), OLESTR("A(7).C"), 1, "X[k7].Z"},
        // A "(*" with no wildcard of the pattern left is written without its "(".
        {OLESTR("A(*).C"), OLESTR("X(*).Y(*).Z"), OLESTR("A(1).C"), 1, "X(1).Y*).Z"},
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items.Size"), 1, "<failed>"},
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items[].Size"), 1,
         "<failed>"},
        {OLESTR("A(*).C"), OLESTR("X[*].Z"), OLESTR("A.C"), 1, "<failed>"},
        {OLESTR("Items(1).Size"), OLESTR("Entries(1).Length"), OLESTR("Items(7).Size"), 1,
         "Entries(7).Length"},
        {OLESTR("Items(1).Size"), OLESTR("Entries(1).Length"), OLESTR("Items(Key).Size"), 1,
         "Entries(1).Length"},
        {OLESTR("Slot[A].X"), OLESTR("Slot[A].Y"), OLESTR("Slot[Red].X"), 1, "Slot[Red].Y"},
        {OLESTR("Slot[A].X"), OLESTR("Slot[A].Y"), OLESTR("Slot[B].X"), 1, "Slot[A].Y"},
        {OLESTR("Slot[A].X"), OLESTR("Slot[A].Y"), OLESTR("Slot[12].X"), 1, "Slot(12).Y"},
        // A "[" of the maps-to without a later "]" ends the reading.
        {OLESTR("Slot[A].X"), OLESTR("Slot[A.Y"), OLESTR("Slot[Red].X"), 2, "Slot[Red"},
        {OLESTR("Size"), OLESTR("Length"), OLESTR("Size"), 1, "Length"},
        {OLESTR("Items(*)"), OLESTR("Entries(*)"), OLESTR("Items(3)"), 0, "Entries(3)"},
    };
    for (const Case& test : cases) {
        // The route goes in already split, while the pattern and the maps-to go in as text.
        const RouteParts route = SplitRoute(Name(test.Route));
        EXPECT_EQ(Text(RewriteRoute(Name(test.Pattern), Name(test.MapsTo), route, test.Mode)),
                  test.Expected)
            << U8(test.Pattern) << " -> " << U8(test.MapsTo) << " on " << U8(test.Route) << " mode "
            << test.Mode;
    }
}

class ValidatePartialRouteTest : public ::testing::Test {
  protected:
    // The mapping renames A to A2, yet the host knows Items on A alone, so a test passes or fails
    // by the class at which the walk starts. From Items the walk reaches Entry, and from there
    // Part through either Parts or Loose. The optional last argument is the flag the host answers
    // with; 1 is non-zero but is not VARIANT_TRUE, which is -1.
    ValidatePartialRouteTest() {
        AddClass(store_, OLESTR("2.0"), OLESTR("A"), OLESTR("A2"));
        host_.SetAttribute("A", "Items", "Entry");
        host_.SetAttribute("Entry", "Length", "Number");
        host_.SetAttribute("Entry", "Parts", "Part");
        host_.SetAttribute("Entry", "Loose", "Part", 1);
        host_.SetAttribute("Part", "Width", "", 1);
    }
    // Uses the single class mapping of the store and the fixture's host, whose call log keeps
    // growing when a test calls this more than once.
    bool Validate(const CNameString& class_name, const OLECHAR* route) {
        return ValidatePartialRoute(store_[0].ClassMappings[0], &host_, class_name, Name(route));
    }

    // The framework builds a new fixture for each test, so every test begins with an empty call
    // log and an attribute added in one test is not seen by another.
    CRevisionStore store_;
    FakeHost host_;
};

TEST_F(ValidatePartialRouteTest, EveryStepOnTheClassTheLastOneReturned) {
    // With an absent class name the walk starts at A, the name being mapped, not at the new name
    // A2. The host's answer for Items names the class Entry, and that is where Length is asked.
    EXPECT_TRUE(Validate(CNameString(), OLESTR("Items(1).Length")));
    // The last value in a logged call is the flag handed to the host: 0 for a step, and -1 for a
    // tail that follows an accepted step.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Items,1,0)",
                                                       "ValidateAttribute(Entry,Length,,-1)"}));
}

TEST_F(ValidatePartialRouteTest, AGivenClassNameIsWhereTheRouteStarts) {
    // A2 gets Items in this test alone; with the fixture's attributes a walk starting there would
    // stop at its first step. The index x.y also has to reach the host in one piece, with its dot
    // not taken for a separator.
    host_.SetAttribute("A2", "Items", "Entry");
    EXPECT_TRUE(Validate(Name(OLESTR("A2")), OLESTR("Items[x.y].Length")));
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A2,Items,x.y,0)",
                                                       "ValidateAttribute(Entry,Length,,-1)"}));
}

TEST_F(ValidatePartialRouteTest, AStepNotAcceptedEndsTheCheck) {
    EXPECT_FALSE(Validate(CNameString(), OLESTR("Items(1).Sizes(2).Length")));
    // Entry has no Sizes, so the walk stops there. The log holds no third call: Length is not
    // asked, even though Entry does have it.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Items,1,0)",
                                                       "ValidateAttribute(Entry,Sizes,2,0)"}));
}

TEST_F(ValidatePartialRouteTest, StepsNeedTrueTheTailAnyNonZeroFlag) {
    // Loose answers 1, which is not VARIANT_TRUE; Width answers 1 as the tail.
    EXPECT_FALSE(Validate(CNameString(), OLESTR("Items(1).Loose.Width")));
    // Parts and Loose both lead to the class Part, so the flag of the middle step is the one thing
    // that differs between the two routes.
    EXPECT_TRUE(Validate(CNameString(), OLESTR("Items(1).Parts.Width")));
}

TEST_F(ValidatePartialRouteTest, ATailAloneIsAskedWithAFalseFlag) {
    // The empty class name does no harm here, because nothing is asked after a tail.
    host_.SetAttribute("A", "Size", "");
    EXPECT_TRUE(Validate(CNameString(), OLESTR("Size")));
    EXPECT_FALSE(Validate(CNameString(), OLESTR("Width")));
    // With no step before it, the tail is asked on A itself, and the flag passed in is 0 instead
    // of the -1 a preceding accepted step leads to.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Size,,0)",
                                                       "ValidateAttribute(A,Width,,0)"}));
}

TEST_F(ValidatePartialRouteTest, ARouteEndingWithAnIndexedStepNeedsThatStepOnly) {
    // The split has one step and an absent tail, so the answer for Items decides and no second
    // call is made.
    EXPECT_TRUE(Validate(CNameString(), OLESTR("Items(1)")));
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Items,1,0)"}));
}

TEST_F(ValidatePartialRouteTest, ARouteWithoutStepsOrTailIsNotValid) {
    EXPECT_FALSE(Validate(CNameString(), OLESTR("")));
    // A route made of separators alone splits into nothing, just as an empty one does. Both are
    // turned down before the host is asked.
    EXPECT_FALSE(Validate(CNameString(), OLESTR("...")));
    EXPECT_TRUE(host_.Calls().empty());
}

TEST_F(ValidatePartialRouteTest, WithoutAHostNothingIsValid) {
    // Items(1).Length is valid with the fixture's host, so the false comes from the null host,
    // which has to be tolerated and not called.
    EXPECT_FALSE(ValidatePartialRoute(store_[0].ClassMappings[0], nullptr, CNameString(),
                                      Name(OLESTR("Items(1).Length"))));
}

TEST_F(ValidatePartialRouteTest, AFailingHostCallAnswersWhatWasReachedAndLeavesItsChain) {
    // The failure is placed once on the first step and once on the second. Each round has its own
    // host because the failing call is counted from that host's first call.
    for (int failing_call : {1, 2}) {
        FakeHost host;
        host.SetAttribute("A", "Items", "Entry");
        host.FailCall(FakeHost::Method::ValidateAttribute, failing_call, E_FAIL, "Entry not loaded",
                      true);
        // Entry has no Sizes, so a host that answered normally would make this false. A failing
        // call is therefore not treated as a rejection: the walk ends and true comes back, even
        // when the very first call failed. A caller cannot see the failure in the result, only in
        // the error left behind.
        EXPECT_TRUE(ValidatePartialRoute(store_[0].ClassMappings[0], &host, CNameString(),
                                         Name(OLESTR("Items(1).Sizes(2).Length"))))
            << failing_call;
        // The walk ends at the failing call: one call in the first round, two in the second.
        EXPECT_EQ(host.CallCount(FakeHost::Method::ValidateAttribute), failing_call);
        // Read inside the loop, so each round checks the error left by its own call.
        const tq::test::ErrorSnapshot error = TakeCurrentError();
        EXPECT_EQ(error.Source, "TQMigrationSvcs::ValidatePartialRoute");
        // Two entries are expected: first the one without a source, then the one that names the
        // host.
        EXPECT_EQ(error.Description,
                  "<TQError Desc=\"Entry not loaded\" HR=\"E_FAIL\" />\r\n"
                  "<TQError Desc=\"Entry not loaded\" Src=\"Host\" HR=\"E_FAIL\" />");
    }
}

class MapRouteInRevisionTest : public ::testing::Test {
  protected:
    // The host knows the names that the mappings produce (Entries, Length, Slot, Y) but not the
    // old ones such as Items, Size or X. A route handed back without rewriting its names would
    // thus not pass validation.
    MapRouteInRevisionTest() {
        host_.SetAttribute("A", "Entries", "Entry");
        host_.SetAttribute("A", "Slot", "Holder");
        host_.SetAttribute("Entry", "Length", "");
        host_.SetAttribute("Holder", "Y", "");
        host_.SetAttribute("A", "Length", "");
    }
    // The route, or <unmapped>.
    std::string Map(const std::vector<tq::test::RouteClause>& routes, const OLECHAR* route) {
        // A new store for each call keeps the mappings of one call out of the next. The host is
        // shared by the fixture, so its call log runs on across calls within a test.
        CRevisionStore store;
        AddClass(store, OLESTR("2.0"), OLESTR("A"), OLESTR("A"), routes);
        CNameString new_class;
        // The marker stands for a failed mapping: it survives because a revision that maps nothing
        // leaves the output route alone. That is why the returned flag can be ignored here.
        CNameString out_route = Name(OLESTR("<unmapped>"));
        CNameString out_option;
        MapRouteInRevision(store[0], &host_, Name(OLESTR("A")), Name(route), Name(OLESTR("")),
                           new_class, out_route, out_option);
        return Text(out_route);
    }

    FakeHost host_;
};

TEST_F(MapRouteInRevisionTest, AnExactMappingWinsWithoutAskingTheHost) {
    // The wildcard pattern comes first and fits as well; it would give Entries(3).Length. The
    // exact mapping still wins from the second place, whatever the case of the route.
    EXPECT_EQ(Map({{OLESTR("Items(*).Size"), OLESTR("Entries(*).Length")},
                   {OLESTR("Items(3).Size"), OLESTR("Exact")}},
                  OLESTR("items(3).SIZE")),
              "Exact");
    // The host has no attribute called Exact, so the result above also shows that the target of an
    // exact mapping is taken without validation.
    EXPECT_TRUE(host_.Calls().empty());
}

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
    // Each case has a single mapping, so the result depends on that pattern alone and not on a
    // choice between several. Items(7).Size, for example, matches the pattern with index 1, is
    // rewritten to Entries(7).Length, and is returned because the host accepts Entries on A and
    // Length on Entry.
    for (const Case& test : cases) {
        EXPECT_EQ(Map({{test.Pattern, test.MapsTo}}, test.Route), test.Expected)
            << U8(test.Pattern) << " -> " << U8(test.MapsTo) << " on " << U8(test.Route);
    }
}

TEST_F(MapRouteInRevisionTest, TheProducedRouteIsValidatedOnTheClass) {
    EXPECT_EQ(
        Map({{OLESTR("Items(*).Size"), OLESTR("Entries(*).Length")}}, OLESTR("Items(Key).Size")),
        "Entries(Key).Length");
    // The walk goes over the rewritten route, already holding the index Key, and starts at A.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Entries,Key,0)",
                                                       "ValidateAttribute(Entry,Length,,-1)"}));
}

TEST_F(MapRouteInRevisionTest, APatternResultIsTakenOnlyWhenTheHostAcceptsIt) {
    EXPECT_EQ(
        Map({{OLESTR("Items(*).Size"), OLESTR("Records(*).Length")}}, OLESTR("Items(Key).Size")),
        "<unmapped>");
    // A has no Records, so the rewritten route is dropped after one question and the output keeps
    // its marker.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Records,Key,0)"}));
}

TEST_F(MapRouteInRevisionTest, ABareNameMapsOnlyThroughABareRouteMapping) {
    // Size equals the tail of the pattern, but the pattern has a step and the route has none, so
    // the two do not match.
    EXPECT_EQ(Map({{OLESTR("Items(*).Size"), OLESTR("Entries(*).Length")}}, OLESTR("Size")),
              "<unmapped>");
    EXPECT_EQ(Map({{OLESTR("Items(*).Size"), OLESTR("Entries(*).Length")},
                   {OLESTR("size"), OLESTR("Length")}},
                  OLESTR("Size")),
              "Length");
    // The log covers both calls above: neither the failed lookup nor the bare mapping involved the
    // host, although A does have a Length there.
    EXPECT_TRUE(host_.Calls().empty());
}

TEST_F(MapRouteInRevisionTest, TheFirstMatchingPatternWins) {
    // Both patterns fit Items(2).Size, the first through its wildcard and the second by replacing
    // one number with another.
    EXPECT_EQ(Map({{OLESTR("Items(*).Size"), OLESTR("Entries(*).Length")},
                   {OLESTR("Items(1).Size"), OLESTR("Records(1).Length")}},
                  OLESTR("Items(2).Size")),
              "Entries(2).Length");
    // The same two kinds of pattern in reverse order: the position in the mapping decides, and a
    // wildcard ranks neither above nor below a fixed number.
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
    FakeHost host;
    // Only the first step of the rewritten route is known so far. Leaving out Length makes the
    // first attempt fail in validation, after the class has been found and the pattern has
    // matched.
    host.SetAttribute("A", "Entries", "Entry");

    CNameString new_class;
    CNameString out_route = Name(OLESTR("before"));
    CNameString out_option = Name(OLESTR("before"));
    // Entry has no Length yet: the revision renames the class but maps nothing.
    EXPECT_FALSE(MapRouteInRevision(store[0], &host, Name(OLESTR("a")),
                                    Name(OLESTR("Items(1).Size")), Name(OLESTR("Small")), new_class,
                                    out_route, out_option));
    // The new class is written even though the call answered false, so a caller can carry the
    // renamed class on while keeping its route. The option stays as it was, although Small is
    // listed under the matching pattern.
    EXPECT_EQ(Text(new_class), "B");
    EXPECT_EQ(Text(out_route), "before");
    EXPECT_EQ(Text(out_option), "before");

    // Nothing but the host changes between the two attempts, so its answer alone turns the same
    // mapping from refused to taken.
    host.SetAttribute("Entry", "Length", "");
    EXPECT_TRUE(MapRouteInRevision(store[0], &host, Name(OLESTR("A")),
                                   Name(OLESTR("Items(1).Size")), Name(OLESTR("Small")), new_class,
                                   out_route, out_option));
    EXPECT_EQ(Text(out_route), "Entries(1).Length");
    EXPECT_EQ(Text(out_option), "Short");

    // For a class the revision does not mention, the new class is not written either, so the
    // caller's value has to survive.
    CNameString untouched = Name(OLESTR("kept"));
    EXPECT_FALSE(MapRouteInRevision(store[0], &host, Name(OLESTR("Other")),
                                    Name(OLESTR("Items(1).Size")), Name(OLESTR("Small")), untouched,
                                    out_route, out_option));
    EXPECT_EQ(Text(untouched), "kept");
}

// ReadSuperClasses inside a frame, as the queries call it: the names, or the frame's result.
struct SuperClassesRead {
    HRESULT Result = S_OK;
    std::vector<std::string> Names;
};

// Runs the read inside a frame, because ReadSuperClasses reports a host failure through the record
// it is given and the frame turns that into a result code. The names are collected by reference as
// text. When the read fails the loop body is not reached, so Names stays empty beside the failing
// Result.
SuperClassesRead ReadIn(ITQMigrationCB* host, const OLECHAR* class_name) {
    SuperClassesRead read;
    read.Result =
        RunInFrame(OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE, [&](TQComException& record) {
            for (const CNameString& name : ReadSuperClasses(record, host, Name(class_name))) {
                read.Names.push_back(Text(name));
            }
        });
    return read;
}

// Builds a one-based array, which is why the index is i + 1. SafeArrayPutElement stores a copy, so
// each source element is cleared afterwards. Whatever the passed variants own is released here,
// and the caller must not clear them again. The array itself belongs to whoever receives it.
SAFEARRAY* VariantArray(std::vector<VARIANT> elements) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 1, static_cast<ULONG>(elements.size()));
    for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i) {
        LONG index = i + 1;
        SafeArrayPutElement(array, &index, &elements[static_cast<std::size_t>(i)]);
        VariantClear(&elements[static_cast<std::size_t>(i)]);
    }
    return array;
}

TEST(ReadSuperClassesTest, StringAndVariantArraysInOrder) {
    // The same names come once as variants and once as plain strings; the reader has to give the
    // same list, in the same order, from a single host call.
    for (FakeHost::ArrayForm form : {FakeHost::ArrayForm::Variant, FakeHost::ArrayForm::Bstr}) {
        FakeHost host;
        host.SetArrayForm(form);
        host.SetSuperClasses("Pump", {"Equipment", "Asset"});
        const SuperClassesRead read = ReadIn(&host, OLESTR("Pump"));
        EXPECT_HR(S_OK, read.Result);
        EXPECT_EQ(read.Names, (std::vector<std::string>{"Equipment", "Asset"}));
        EXPECT_EQ(host.Calls(), (std::vector<std::string>{"SuperClasses(Pump)"}));
    }
}

TEST(ReadSuperClassesTest, VariantElementsAreConvertedOrAbsent) {
    FakeHost host;
    host.SetSuperClassArray("Pump", [] {
        VARIANT number;
        VariantInit(&number);
        V_VT(&number) = VT_I4;
        V_I4(&number) = 42;
        VARIANT null;
        VariantInit(&null);
        V_VT(&null) = VT_NULL;
        VARIANT empty;
        VariantInit(&empty);
        // The three elements show three outcomes: the integer 42 is converted to text, VT_NULL
        // becomes an absent name, and VT_EMPTY becomes a present but empty one. None of them is
        // skipped, so positions are kept.
        return VariantArray({number, null, empty});
    });
    EXPECT_EQ(ReadIn(&host, OLESTR("Pump")).Names,
              (std::vector<std::string>{"42", "<absent>", ""}));
}

TEST(ReadSuperClassesTest, FromTheLowerBoundToTheUpperBound) {
    FakeHost host;
    host.SetSuperClassArray("Pump", [] {
        // Two elements from lower bound 5 make 5 and 6 the valid indices. A reader that assumed a
        // start at 0 or 1 would ask for elements outside the array.
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 5, 2);
        LONG index = 5;
        UniqueBstr first = tq::test::MakeBstr("First");
        // For a string array the BSTR itself is passed, not its address. The array stores its own
        // copy, so the local owner still frees the original.
        SafeArrayPutElement(array, &index, first.Get());
        index = 6;
        UniqueBstr second = tq::test::MakeBstr("Second");
        SafeArrayPutElement(array, &index, second.Get());
        return array;
    });
    EXPECT_EQ(ReadIn(&host, OLESTR("Pump")).Names, (std::vector<std::string>{"First", "Second"}));
}

TEST(ReadSuperClassesTest, OtherArraysGiveAnEmptyList) {
    FakeHost host;
    host.SetSuperClassArray("Null", [] { return static_cast<SAFEARRAY*>(nullptr); });
    host.SetSuperClassArray("TwoDimensions", [] {
        // Two elements from lower bound 1 in each dimension. The element type is one the reader
        // accepts, so it is the number of dimensions that rules this array out.
        SAFEARRAYBOUND bounds[2] = {{2, 1}, {2, 1}};
        return SafeArrayCreate(VT_BSTR, 2, bounds);
    });
    // One dimension, but plain integers. An integer inside a variant array is converted to text,
    // whereas an array of integers gives no names at all.
    host.SetSuperClassArray("Numbers", [] { return SafeArrayCreateVector(VT_I4, 1, 2); });
    for (const OLECHAR* class_name : {OLESTR("Null"), OLESTR("TwoDimensions"), OLESTR("Numbers")}) {
        const SuperClassesRead read = ReadIn(&host, class_name);
        // An unusable array is not an error: the operation succeeds with an empty list, the same
        // answer as for a class without superclasses.
        EXPECT_HR(S_OK, read.Result) << U8(class_name);
        EXPECT_TRUE(read.Names.empty()) << U8(class_name);
    }
}

TEST(ReadSuperClassesTest, AFailingHostFailsTheOperationWithItsError) {
    FakeHost host;
    host.SetSuperClasses("Pump", {"Equipment"});
    // The host also hands out an array, which must not be lost.
    host.FailCall(FakeHost::Method::SuperClasses, 1, E_ACCESSDENIED, "Model locked", true);
    const SuperClassesRead read = ReadIn(&host, OLESTR("Pump"));
    // The host's own code comes out of the frame unchanged, not replaced by a general failure.
    EXPECT_HR(E_ACCESSDENIED, read.Result);
    EXPECT_TRUE(read.Names.empty());
    const tq::test::ErrorSnapshot error = TakeCurrentError();
    // The source is the name given to the frame in ReadIn, so the error points to the running
    // operation and the host appears inside the description.
    EXPECT_EQ(error.Source, "TQMigrationSvcs::MapRoute");
    EXPECT_EQ(error.Description,
              "<TQError Desc=\"Model locked\" HR=\"E_ACCESSDENIED\" />\r\n"
              "<TQError Desc=\"Model locked\" Src=\"Host\" HR=\"E_ACCESSDENIED\" />");
}

TEST(ReadSuperClassesTest, WithoutAHostNoSuperclasses) {
    // A missing host counts as having no superclasses. Unlike a failing host, it leaves the
    // operation successful.
    const SuperClassesRead read = ReadIn(nullptr, OLESTR("Pump"));
    EXPECT_HR(S_OK, read.Result);
    EXPECT_TRUE(read.Names.empty());
}

}  // namespace
