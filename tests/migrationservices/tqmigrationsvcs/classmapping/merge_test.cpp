// Tests of the merge rules of the mapping store, its copies and its failure guarantee.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "allocation_failure.h"
#include "classmapping/revision_mapping.h"
#include "store_builder.h"
#include "store_dump.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::Apply;
using tq::test::Build;
using tq::test::Class;
using tq::test::DumpStore;
using tq::test::Enum;
using tq::test::Name;
using tq::test::Script;
using tq::test::Statement;
using tq::test::U8;

// Applies class, enumeration and script statements to a mapping store and compares a text dump of
// the whole store, so a lost, misplaced or extra entry shows up. The order of the statements
// matters: the entry a name gets first stays in place, and a later mapping of it to another new
// name is filed as a duplicate. The other tests check that lookups ignore letter case, that a copy
// is independent of its source, and that an operation which runs out of memory leaves the store
// unchanged.
TEST(RevisionStoreTest, OneRevisionPerVersionNameInOrderOfFirstAppearance) {
    CRevisionStore store;
    EXPECT_EQ(FindOrAddRevision(store, Name("v1")), 0U);
    EXPECT_EQ(FindOrAddRevision(store, Name("v2")), 1U);
    // Equal to v1 apart from letter case, so the first index comes back, and the stored spelling
    // remains v1.
    EXPECT_EQ(FindOrAddRevision(store, Name("V1")), 0U);
    EXPECT_EQ(store.size(), 2U);
    EXPECT_EQ(FindRevision(store, Name("v2")), std::optional<std::size_t>(1));
    EXPECT_EQ(FindRevision(store, Name("v3")), std::nullopt);
    EXPECT_EQ(U8(store[0].VersionName.View()), "v1");
    ClearRevisions(store);
    EXPECT_TRUE(store.empty());
}

// The new name decides where a repeated statement goes. If it is equal apart from ASCII letter
// case, the clauses join the stored entry and the later spelling wins: A to B and then a to b
// leaves 'A' -> 'b'. If it differs, as with A to C, a duplicate entry takes the clauses and the
// first entry stays as it was. Routes and enumerations follow the same rule.
TEST(MergeTest, StatementsCombineAsTheDuplicateRulesSay) {
    struct Case {
        const char* Name;
        // Applied in order to one store. Statements for one version need not be adjacent: v1, v2,
        // V1 still gives two revisions.
        std::vector<Statement> Statements;
        // The complete dump, so things that must not be recorded show by their absence. Routes
        // with an empty side are missing, and so is enumeration H with its empty new name,
        // although a class with an empty new name maps to itself.
        const char* Expected;
    };
    // Some clauses do not follow the duplicate rule. An option keeps its first mapping: x to y and
    // then X to z stays y, with no duplicate recorded, while x to Y only changes the spelling.
    // Superclasses and scripts are appended without a check for repeats, so applying S to X, Y and
    // x lists it twice under X. A class first created by a script has no new name, so a later
    // mapping to Z counts as a different one and becomes a duplicate.
    const Case cases[] = {
        {"same class twice, later letter case wins",
         {Class("v", "A", "B"), Class("v", "a", "b")},
         "revision 'v'\n"
         "  class 'A' -> 'b'\n"},
        {"a different new name is filed as a duplicate with its own clauses",
         {Class("v", "A", "B", {{"x", "y"}}, {"S1"}), Class("v", "A", "C", {{"p", "q"}}, {"S2"})},
         "revision 'v'\n"
         "  class 'A' -> 'B' superclasses 'S1'\n"
         "    route 'x' -> 'y'\n"
         "  duplicate class 'A' -> 'C' superclasses 'S2'\n"
         "    route 'p' -> 'q'\n"},
        {"an empty new name maps the class to itself",
         {Class("v", "A", "")},
         "revision 'v'\n"
         "  class 'A' -> 'A'\n"},
        {"the same class and new name merges superclasses and routes",
         {Class("v", "A", "B", {{"x", "y"}}, {"S1"}), Class("v", "A", "B", {{"p", "q"}}, {"S1"})},
         "revision 'v'\n"
         "  class 'A' -> 'B' superclasses 'S1' 'S1'\n"
         "    route 'x' -> 'y'\n"
         "    route 'p' -> 'q'\n"},
        {"a second route clause with the same new route updates OfClass and merges options",
         {Class("v", "A", "B",
                {{"Size", "Length", "C1", {{"r", "red"}}},
                 {"size", "LENGTH", "C2", {{"g", "green"}}}})},
         "revision 'v'\n"
         "  class 'A' -> 'B'\n"
         "    route 'Size' -> 'LENGTH' of class 'C2'\n"
         "      option 'r' -> 'red'\n"
         "      option 'g' -> 'green'\n"},
        {"a route clause without OfClass keeps the stored one",
         {Class("v", "A", "B", {{"Size", "Length", "C1"}}),
          Class("v", "A", "B", {{"Size", "Length"}})},
         "revision 'v'\n"
         "  class 'A' -> 'B'\n"
         "    route 'Size' -> 'Length' of class 'C1'\n"},
        {"a route mapped elsewhere is a duplicate route with its own clauses",
         {Class("v", "A", "B", {{"Size", "Length"}, {"Size", "Extent", "C", {{"r", "red"}}}})},
         "revision 'v'\n"
         "  class 'A' -> 'B'\n"
         "    route 'Size' -> 'Length'\n"
         "    duplicate route 'Size' -> 'Extent' of class 'C'\n"
         "      option 'r' -> 'red'\n"},
        {"routes with an empty text are not recorded",
         {Class("v", "A", "B", {{"", "y", "C"}, {"x", "", "C"}})},
         "revision 'v'\n"
         "  class 'A' -> 'B'\n"},
        {"an option mapped twice keeps its first mapping; the same mapping is respelled",
         {Enum("v", "E", "F", {{"x", "y"}, {"X", "z"}, {"x", "Y"}, {"", "q"}, {"q", ""}})},
         "revision 'v'\n"
         "  enum 'E' -> 'F'\n"
         "    option 'x' -> 'Y'\n"},
        {"enumerations follow the route rule",
         {Enum("v", "E", "F", {{"a", "b"}}), Enum("v", "e", "f", {{"c", "d"}}),
          Enum("v", "E", "G", {{"x", "y"}}), Enum("v", "H", "")},
         "revision 'v'\n"
         "  enum 'E' -> 'f'\n"
         "    option 'a' -> 'b'\n"
         "    option 'c' -> 'd'\n"
         "  duplicate enum 'E' -> 'G'\n"
         "    option 'x' -> 'y'\n"},
        {"scripts create classes without a new name and are listed as often as applied",
         {Script("v", "S", {"X", "Y", "x"})},
         "revision 'v'\n"
         "  class 'X' -> <absent>\n"
         "    scripts 'S' 'S'\n"
         "  class 'Y' -> <absent>\n"
         "    scripts 'S'\n"},
        {"a class first named by a script is mapped only as a duplicate",
         {Script("v", "S", {"X"}), Class("v", "X", "Z", {{"r", "s"}})},
         "revision 'v'\n"
         "  class 'X' -> <absent>\n"
         "    scripts 'S'\n"
         "  duplicate class 'X' -> 'Z'\n"
         "    route 'r' -> 's'\n"},
        {"a script for a mapped class joins its scripts",
         {Class("v", "X", "Z"), Script("v", "S", {"x"})},
         "revision 'v'\n"
         "  class 'X' -> 'Z'\n"
         "    scripts 'S'\n"},
        {"the same version in two files is one revision",
         {Class("v1", "A", "B"), Class("v2", "B", "C"), Class("V1", "D", "E")},
         "revision 'v1'\n"
         "  class 'A' -> 'B'\n"
         "  class 'D' -> 'E'\n"
         "revision 'v2'\n"
         "  class 'B' -> 'C'\n"},
        {"names differing in a non-ASCII letter's case are different classes",
         {Class("v", "\u00C4", "B"), Class("v", "\u00E4", "C")},
         "revision 'v'\n"
         "  class '\xC3\x84' -> 'B'\n"
         "  class '\xC3\xA4' -> 'C'\n"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        CRevisionStore store;
        Apply(store, test_case.Statements);
        EXPECT_EQ(DumpStore(store), test_case.Expected);
    }
}

TEST(MergeTest, LookupsFindTheFirstEqualName) {
    const CRevisionStore store = Build(
        {Class("v", "A", "B", {{"Size", "Length", nullptr, {{"r", "red"}}}}), Enum("v", "E", "F")});
    const CRevisionMapping& revision = store[0];
    const CClassMapping* mapping = FindClassMapping(revision, Name("a"));
    // A fatal check, because the mapping is dereferenced for the route lookup below.
    ASSERT_NE(mapping, nullptr);
    // An empty name matches no class and gives null.
    EXPECT_EQ(FindClassMapping(revision, CNameString()), nullptr);
    const CRouteMapping* route = FindRouteMappingByText(*mapping, Name("SIZE"));
    ASSERT_NE(route, nullptr);
    EXPECT_NE(FindOptionMapping(*route, Name("R")), nullptr);
    EXPECT_EQ(FindOptionMapping(*route, Name("g")), nullptr);
    EXPECT_NE(FindEnumMapping(revision, Name("e")), nullptr);
    // A is a class in this revision; the enumeration lookup does not see classes.
    EXPECT_EQ(FindEnumMapping(revision, Name("A")), nullptr);
}

TEST(StoreCopyTest, CopiesShareNothingWithTheirSource) {
    const CRevisionStore source = Build(
        {Class("v", "A", "B", {{"x", "y", "C", {{"o", "p"}}}}, {"S"}), Script("v", "Run", {"A"})});
    // Taken before the copy is changed, so that any part shared between the two would show as a
    // difference in the source.
    const std::string before = DumpStore(source);

    CRevisionStore copy = source;
    EXPECT_NE(&copy[0].ClassMappings[0], &source[0].ClassMappings[0]);
    // Touches every level: the new name, a route and its class, an option, the superclasses, the
    // scripts and the list of revisions. A list shared at any depth would change the source dump.
    Apply(copy, {Class("v", "a", "b", {{"X", "Y", "D", {{"o", "P"}}}}, {"T"}),
                 Script("v", "Run2", {"A"}), Class("w", "Q", "R")});
    EXPECT_EQ(DumpStore(source), before);
    EXPECT_EQ(DumpStore(copy),
              "revision 'v'\n"
              "  class 'A' -> 'b' superclasses 'S' 'T'\n"
              "    route 'x' -> 'Y' of class 'D'\n"
              "      option 'o' -> 'P'\n"
              "    scripts 'Run' 'Run2'\n"
              "revision 'w'\n"
              "  class 'Q' -> 'R'\n");

    // Starts with other content, which the assignment has to replace and not merge with.
    CRevisionStore assigned = Build({Class("old", "Z", "Z2")});
    assigned = source;
    EXPECT_EQ(DumpStore(assigned), before);
}

// Every operation either happens whole or leaves the store exactly as it was: each allocation
// the operation makes is made to fail in turn.
TEST(StoreFailureTest, AnOperationThatRunsOutOfMemoryLeavesNoTrace) {
    struct Case {
        const char* Name;
        // Runs many times, each time on a new copy of the baseline, so it must not keep anything
        // between runs.
        std::function<void(CRevisionStore&)> Operation;
    };
    const Case cases[] = {
        {"new revision", [](CRevisionStore& s) { FindOrAddRevision(s, Name("new")); }},
        {"new class",
         [](CRevisionStore& s) { MergeClassMapping(s[0], Name("New"), Name("Class")); }},
        {"respelled class",
         [](CRevisionStore& s) {
             // Differs from the stored A and B in letter case alone, so the spelling of the new
             // name is what changes.
             CClassTarget target = MergeClassMapping(s[0], Name("a"), Name("b"));
             FinishClassMapping(s[0], target);
         }},
        {"duplicate class", [](CRevisionStore& s) { Apply(s, {Class("v", "A", "C")}); }},
        {"superclass",
         [](CRevisionStore& s) {
             // Spelled exactly as stored, so the merge changes nothing visible and the superclass
             // is the one difference.
             CClassTarget target = MergeClassMapping(s[0], Name("A"), Name("B"));
             AddSuperClass(target, Name("Base"));
         }},
        {"new route",
         [](CRevisionStore& s) {
             CClassTarget target = MergeClassMapping(s[0], Name("A"), Name("B"));
             MergeRouteMapping(target, Name("New"), Name("Route"));
         }},
        {"duplicate route",
         [](CRevisionStore& s) {
             CClassTarget target = MergeClassMapping(s[0], Name("A"), Name("B"));
             // The baseline maps x to y, so mapping it to z makes a duplicate route, which also
             // gets a class of its own.
             std::optional<CRouteTarget> route = MergeRouteMapping(target, Name("x"), Name("z"));
             SetOfClass(*route, Name("C"));
             FinishRouteMapping(target, *route);
         }},
        {"route option",
         [](CRevisionStore& s) {
             CClassTarget target = MergeClassMapping(s[0], Name("A"), Name("B"));
             // This route is already stored with one option, so the new option joins an existing
             // list.
             std::optional<CRouteTarget> route = MergeRouteMapping(target, Name("x"), Name("y"));
             MergeOptionMapping(*route, Name("new"), Name("option"));
         }},
        {"OfClass",
         [](CRevisionStore& s) {
             CClassTarget target = MergeClassMapping(s[0], Name("A"), Name("B"));
             std::optional<CRouteTarget> route = MergeRouteMapping(target, Name("x"), Name("y"));
             // The stored route already names C, so this replaces a value and does not fill an
             // empty one.
             SetOfClass(*route, Name("Other"));
         }},
        {"duplicate enumeration",
         [](CRevisionStore& s) {
             // The baseline maps E to F, so G makes a duplicate enumeration with an option of its
             // own.
             Apply(s, {Enum("v", "E", "G", {{"a", "b"}})});
         }},
        {"script on a new class",
         [](CRevisionStore& s) { ApplyScript(s[0], Name("S"), Name("Fresh")); }},
        {"script on a known class",
         [](CRevisionStore& s) { ApplyScript(s[0], Name("S"), Name("A")); }},
        {"assignment",
         [](CRevisionStore& s) {
             // Building the other store allocates too, so the early rounds fail before the
             // assignment begins and the later ones during it.
             const CRevisionStore other = Build({Class("w", "P", "Q", {}, {"R"})});
             s = other;
         }},
    };
    // Holds a class with a superclass, a route and an option, and an enumeration, so each
    // operation finds the entry it extends or duplicates. It is only ever copied.
    const CRevisionStore baseline =
        Build({Class("v", "A", "B", {{"x", "y", "C", {{"o", "p"}}}}, {"S"}), Enum("v", "E", "F")});
    const std::string before = DumpStore(baseline);

    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        CRevisionStore expected = baseline;
        // A run without forced failures gives the result that a completed operation must reach.
        test_case.Operation(expected);
        const std::string after = DumpStore(expected);
        // The number of the allocation that is made to fail, counted from 0. It rises until the
        // operation finishes without a failure, which shows that each of its allocations has had
        // its turn. An operation with three allocations fails in rounds 0, 1 and 2 and completes
        // in round 3.
        for (std::int64_t failing = 0;; ++failing) {
            // Copied before the scope begins, so the copy's own allocations are neither counted
            // nor made to fail.
            CRevisionStore store = baseline;
            bool failed = false;
            {
                // Ends with the inner block, before the store is dumped, because building the dump
                // text allocates as well.
                tq::test::AllocationFailureScope scope(failing);
                try {
                    test_case.Operation(store);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            }
            if (!failed) {
                // The completed run must also give the full result, so an operation that swallowed
                // the failure and stopped halfway would be noticed.
                EXPECT_EQ(DumpStore(store), after);
                break;
            }
            ASSERT_EQ(DumpStore(store), before) << "allocation " << failing << " failed";
        }
    }
}

}  // namespace

}  // namespace tq
