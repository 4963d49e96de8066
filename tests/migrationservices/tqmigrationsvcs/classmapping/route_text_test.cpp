// Tests of route text: splitting, normalising, the text of later steps and rewriting.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "classmapping/route_text.h"
#include "store_builder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::Name;
using tq::test::Text;
using tq::test::U8;

// Turns a split into one comparable line. Absent pieces print as <absent>, so they cannot be
// mistaken for empty text.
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

// Gives a rewrite without a result a text of its own, so that the expected column can hold
// failures next to routes.
std::string Text(const std::optional<OleString>& text) {
    return text ? U8(*text) : "<failed>";
}

TEST(SplitRouteTest, SplitsStepsIndicesAndTail) {
    struct Case {
        const OLECHAR* Route;
        std::string Expected;
    };
    // A piece without an index at the end is the tail, and a route ending with an index has none.
    // A(1)(2) yields a second step with no name, while the empty piece in A..B yields no step at
    // all. Separators inside square brackets belong to the index.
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
    EXPECT_EQ(Describe(SplitRoute(CNameString())), "names= indices= tail=<absent>");
}

// The single-piece readings answer what the whole split answers, on every text a generator
// makes from the route alphabet: every step's name, the number of steps and the tail.
TEST(RouteNameAtTest, AgreesWithTheWholeSplitOnGeneratedRoutes) {
    // Every bracket and separator is included, plus a letter of each case, a digit and the
    // wildcard, so that unbalanced, nested and empty pieces turn up often.
    const OleString alphabet = OLESTR("aB.()[]*1");
    // A fixed seed repeats the same routes on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 generator(20261225);
    std::uniform_int_distribution<std::size_t> length(0, 12);
    // Both bounds are inclusive, hence the size minus one.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // The generator produces texts and so cannot make an absent route; that one is added by hand,
    // next to the empty one.
    std::vector<CNameString> routes = {CNameString(), Name(OLESTR(""))};
    for (int i = 0; i < 5000; ++i) {
        OleString text;
        for (std::size_t n = length(generator); n > 0; --n) {
            text.push_back(alphabet[pick(generator)]);
        }
        routes.emplace_back(OleStringView(text));
    }
    for (const CNameString& route : routes) {
        // Adds the route to every failure reported below, since generated input cannot be looked
        // up in a table.
        SCOPED_TRACE(Text(route));
        const RouteParts parts = SplitRoute(route);
        // Runs one step past the end on purpose: the reading by position must answer nothing
        // there, while for each earlier step it must answer a piece, even when that piece has no
        // name.
        for (std::size_t step = 0; step <= parts.Names.size(); ++step) {
            const std::optional<RoutePiece> at = RouteNameAt(route, step);
            if (step == parts.Names.size()) {
                EXPECT_FALSE(at);
                continue;
            }
            // Has to stop the test on failure, because the next lines dereference the piece.
            ASSERT_TRUE(at);
            EXPECT_TRUE(at->Equals(parts.Names[step]));
            // Equals ignores case, so it would accept a piece with different letters' case.
            // Comparing presence and then the exact text closes that gap.
            EXPECT_EQ(at->Text.has_value(), parts.Names[step].IsPresent());
            if (at->Text) {
                EXPECT_EQ(U8(*at->Text), U8(parts.Names[step].View()));
            }
        }
        const RouteShape shape = ShapeOf(route);
        EXPECT_EQ(shape.Steps, parts.Names.size());
        // Presence is compared separately, so an empty tail and an absent one do not count as the
        // same.
        EXPECT_EQ(shape.Tail.Text.has_value(), parts.Tail.IsPresent());
        EXPECT_TRUE(shape.Tail.Equals(parts.Tail));
    }
}

TEST(RoutePieceTest, EqualsIsNameEquality) {
    // Kept in a named variable because the piece below is built from a view of it, and the text
    // must outlive that view.
    const OleString text = OLESTR("Size");
    const RoutePiece present{OleStringView(text)};
    // A piece without text equals an absent name but not an empty one, so a step with no name is
    // not confused with a step whose name is empty.
    const RoutePiece absent{};
    EXPECT_TRUE(present.Equals(Name(OLESTR("SIZE"))));
    EXPECT_FALSE(present.Equals(Name(OLESTR("Sizes"))));
    EXPECT_FALSE(present.Equals(CNameString()));
    EXPECT_TRUE(absent.Equals(CNameString()));
    EXPECT_FALSE(absent.Equals(Name(OLESTR(""))));
}

TEST(NormalizeRouteTest, InsertsMissingSeparatorsOnly) {
    struct Case {
        const OLECHAR* Route;
        const OLECHAR* Expected;
    };
    // The separator goes in where a closing bracket is directly followed by a name or an opening
    // bracket: A[x][y] becomes A[x].[y]. The end of the text, an existing dot and a stray closing
    // bracket add nothing.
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
    EXPECT_TRUE(IsNumericIndex(Name(OLESTR("0123"))));
    EXPECT_FALSE(IsNumericIndex(Name(OLESTR(""))));
    EXPECT_FALSE(IsNumericIndex(CNameString()));
    EXPECT_FALSE(IsNumericIndex(Name(OLESTR("1a"))));
    EXPECT_FALSE(IsNumericIndex(Name(OLESTR("-1"))));
    // Guards against a digit test based on Unicode categories, which would take this character for
    // a digit.
    EXPECT_FALSE(IsNumericIndex(Name(OLESTR("\x0661"))));  // ARABIC-INDIC DIGIT ONE
}

TEST(RouteTextFromTest, StepsFromTheGivenOneBracketsAsParentheses) {
    // Three steps and the tail D, so start positions 3 and 4 both leave just the tail.
    const RouteParts parts = SplitRoute(Name(OLESTR("A(1).B[x].C.D")));
    EXPECT_EQ(U8(RouteTextFrom(parts, 0)), "A(1).B(x).C.D");
    EXPECT_EQ(U8(RouteTextFrom(parts, 1)), "B(x).C.D");
    EXPECT_EQ(U8(RouteTextFrom(parts, 3)), "D");
    EXPECT_EQ(U8(RouteTextFrom(parts, 4)), "D");
    // A route ending with an indexed step ends with its index: separators come only between
    // two pieces.
    struct Case {
        const OLECHAR* Route;
        std::size_t Step;
        const char* Expected;
    };
    // Starting past the last step of a route without a tail gives empty text. A step with an index
    // but no name is written as its index alone, as in A(1).(2). In A[][].B the second step has
    // neither, so it leaves no trace, not even a separator: the text is A.B.
    const Case cases[] = {
        {OLESTR("A(1)"), 0, "A(1)"},      {OLESTR("A(1).B[x]"), 0, "A(1).B(x)"},
        {OLESTR("A(1).B[x]"), 1, "B(x)"}, {OLESTR("A(1).B[x]"), 2, ""},
        {OLESTR("A.B(2)"), 0, "A.B(2)"},  {OLESTR("A(1)(2)"), 0, "A(1).(2)"},
        {OLESTR("A(1)(2)"), 1, "(2)"},    {OLESTR("A[][].B"), 0, "A.B"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(U8(RouteTextFrom(SplitRoute(Name(test.Route)), test.Step)), test.Expected)
            << U8(test.Route) << " from " << test.Step;
    }
}

TEST(RewriteRouteTest, Cases) {
    struct Case {
        const OLECHAR* Pattern;
        const OLECHAR* MapsTo;
        const OLECHAR* Route;
        // Selects the ending: the tail of the maps-to, the tail of the route, or none. With None
        // the separator after the last step is still written, as in Entries(Key)., which leaves
        // the text ready for something to be appended.
        RouteTail Tail;
        std::string Expected;
    };
    // A wildcard takes the route's index as it stands and fails the rewrite when there is none. A
    // fixed index changes in some cases only: (1) yields to 7 but not to Key, and [A] yields to
    // Red but not to B. When the route's tail is asked for but absent, the separator goes too:
    // Items(3) gives Entries(3), not Entries(3). with a dot. Steps come from the maps-to, so
    // Size(7) rewritten by Length.Y gives Length and its index is lost.
    const Case cases[] = {
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items(Key).Size"),
         RouteTail::MapsTo, "Entries(Key).Length"},
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items(Key).Size"),
         RouteTail::Route, "Entries(Key).Size"},
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items(Key).Size"),
         RouteTail::None, "Entries(Key)."},
        {OLESTR("A(*).B(*).C"), OLESTR("X(*).Y(*).Z"), OLESTR("A(1).B(2).C"), RouteTail::MapsTo,
         "X(1).Y(2).Z"},
        // The n-th wildcard of the maps-to takes the index at the n-th wildcard of the pattern;
        // a parenthesized index of its own still takes a numeric index at its own step.
        {OLESTR("A(1).B(*).C"), OLESTR("X(*).Y(5).Z"), OLESTR("A(1).B(2).C"), RouteTail::MapsTo,
         "X(2).Y(2).Z"},
        {OLESTR("A(1).B(*).C"), OLESTR("X(*).Y(5).Z"), OLESTR("A(1).B(k).C"), RouteTail::MapsTo,
         "X(k).Y(5).Z"},
        {OLESTR("A(*).C"), OLESTR("X[k*].Z"), OLESTR("A(7).C"), RouteTail::MapsTo, "X[k7].Z"},
        // A "(*" with no wildcard of the pattern left is written without its "(".
        {OLESTR("A(*).C"), OLESTR("X(*).Y(*).Z"), OLESTR("A(1).C"), RouteTail::MapsTo,
         "X(1).Y*).Z"},
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items.Size"),
         RouteTail::MapsTo, "<failed>"},
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items[].Size"),
         RouteTail::MapsTo, "<failed>"},
        {OLESTR("A(*).C"), OLESTR("X[*].Z"), OLESTR("A.C"), RouteTail::MapsTo, "<failed>"},
        {OLESTR("Items(1).Size"), OLESTR("Entries(1).Length"), OLESTR("Items(7).Size"),
         RouteTail::MapsTo, "Entries(7).Length"},
        {OLESTR("Items(1).Size"), OLESTR("Entries(1).Length"), OLESTR("Items(Key).Size"),
         RouteTail::MapsTo, "Entries(1).Length"},
        {OLESTR("Slot[A].X"), OLESTR("Slot[A].Y"), OLESTR("Slot[Red].X"), RouteTail::MapsTo,
         "Slot[Red].Y"},
        {OLESTR("Slot[A].X"), OLESTR("Slot[A].Y"), OLESTR("Slot[B].X"), RouteTail::MapsTo,
         "Slot[A].Y"},
        {OLESTR("Slot[A].X"), OLESTR("Slot[A].Y"), OLESTR("Slot[12].X"), RouteTail::MapsTo,
         "Slot(12).Y"},
        // A "[" of the maps-to without a later "]" ends the reading.
        {OLESTR("Slot[A].X"), OLESTR("Slot[A.Y"), OLESTR("Slot[Red].X"), RouteTail::None,
         "Slot[Red"},
        {OLESTR("Size"), OLESTR("Length"), OLESTR("Size"), RouteTail::MapsTo, "Length"},
        {OLESTR("Items(*)"), OLESTR("Entries(*)"), OLESTR("Items(3)"), RouteTail::Route,
         "Entries(3)"},
        // A route without a tail: the separator after the last step is written only when a
        // remainder follows.
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items(3)"), RouteTail::Route,
         "Entries(3)"},
        {OLESTR("Items(*).Size"), OLESTR("Entries(*).Length"), OLESTR("Items(3)"), RouteTail::None,
         "Entries(3)."},
        {OLESTR("Items.Size(*).X"), OLESTR("Items.Size(*).Y"), OLESTR("Items.Size(1)"),
         RouteTail::Route, "Items.Size(1)"},
        {OLESTR("Slot[*].X"), OLESTR("Slot[*].Y"), OLESTR("Slot[Red]"), RouteTail::Route,
         "Slot[Red]"},
        {OLESTR("Slot[A].X"), OLESTR("Slot[A].Y"), OLESTR("Slot[Red]"), RouteTail::Route,
         "Slot[Red]"},
        {OLESTR("Size(*).X"), OLESTR("Length.Y"), OLESTR("Size(7)"), RouteTail::Route, "Length"},
        // A maps-to that ends with a separator leaves it out too.
        {OLESTR("Items(*)"), OLESTR("Entries(*)."), OLESTR("Items(3)"), RouteTail::MapsTo,
         "Entries(3)"},
    };
    for (const Case& test : cases) {
        // The route is split once up front, since RewriteRoute reads its indices by step; pattern
        // and maps-to stay as text.
        const RouteParts route = SplitRoute(Name(test.Route));
        EXPECT_EQ(Text(RewriteRoute(Name(test.Pattern), Name(test.MapsTo), route, test.Tail)),
                  test.Expected)
            << U8(test.Pattern) << " -> " << U8(test.MapsTo) << " on " << U8(test.Route) << " tail "
            << static_cast<int>(test.Tail);
    }
}

}  // namespace

}  // namespace tq
