// Tests of the engine's calls to the thread's query observer: who sees them and when, and the
// decisions that the end-to-end runs of tqmigrate explain do not reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classmapping/class_queries.h"
#include "classmapping/query_observer.h"
#include "classmapping/route_lookup.h"
#include "classmapping/route_text.h"
#include "store_builder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::AddClass;
using tq::test::Name;
using tq::test::Text;

// Each call as one line of text, in the order the engine made them.
class LoggingObserver final : public QueryObserver {
  public:
    // Survives the end of any QueryObserverScope, so a test can compare the whole log after the
    // observer has been deactivated.
    std::vector<std::string> Calls;

    void OnRevision(const CRevisionMapping* revision) override {
        // A null revision marks the end of the walk over the revisions and has no VersionName to
        // read, so it is logged as "end".
        Calls.push_back(revision == nullptr ? "end" : "revision " + Text(revision->VersionName));
    }
    void OnClassLookup(const CNameString& name, const CClassMapping* mapping) override {
        // The name logged is the one looked up in that revision, not the one the query began with.
        // A query for "a" therefore logs "class a -> B" and then "class B -> C". A null mapping
        // means the revision does not map the name.
        Calls.push_back("class " + Text(name) + " -> " +
                        (mapping == nullptr ? "none" : Text(mapping->MapsTo)));
    }
    void OnCandidateDropped(const CRouteMapping& candidate, CandidateDrop why,
                            std::size_t step) override {
        // The reason is logged as its enumerator's number, so reordering CandidateDrop changes the
        // expected texts. Steps count from 0.
        Calls.push_back("dropped " + Text(candidate.Route) + " " +
                        std::to_string(static_cast<int>(why)) + " at " + std::to_string(step));
    }
    void OnPatternSearch(const CClassMapping& /*mapping*/, const CRouteMapping* pattern) override {
        // A null pattern means that the search found no route.
        Calls.push_back("pattern " + (pattern == nullptr ? "none" : Text(pattern->Route)));
    }
    void OnIndexCarried(std::size_t step, const CNameString& index) override {
        Calls.push_back("carried " + Text(index) + " of " + std::to_string(step));
    }
};

TEST(QueryObserverTest, OnlyTheThreadsActiveObserverIsToldAndOnlyWithinItsScope) {
    CRevisionStore store;
    // The two revisions form a chain: A becomes B in the first, and B becomes C in the second.
    AddClass(store, OLESTR("1"), OLESTR("A"), OLESTR("B"));
    AddClass(store, OLESTR("2"), OLESTR("B"), OLESTR("C"));
    LoggingObserver outer;
    LoggingObserver inner;
    EXPECT_EQ(ActiveQueryObserver(), nullptr);
    {
        // The scope must be a named object. A temporary would be destroyed at the end of its own
        // statement, before the query runs.
        const QueryObserverScope outer_scope(outer);
        {
            const QueryObserverScope inner_scope(inner);
            EXPECT_EQ(Text(*MapClassName(store, Name("a"))), "C");
        }
        // Leaving the inner scope makes the outer observer active again instead of clearing the
        // thread's observer.
        EXPECT_EQ(ActiveQueryObserver(), &outer);
        // An unmapped name is still looked up in each revision under its unchanged spelling, and
        // the answer is null.
        EXPECT_EQ(MapClassName(store, Name("Nothing")), nullptr);
    }
    EXPECT_EQ(ActiveQueryObserver(), nullptr);
    // Without an observer the same query answers the same and tells no one.
    EXPECT_EQ(Text(*MapClassName(store, Name("a"))), "C");

    // The log keeps the query's lower-case "a" although the record is named "A", because names
    // match whatever their letter case.
    EXPECT_EQ(inner.Calls, (std::vector<std::string>{"revision 1", "class a -> B", "revision 2",
                                                     "class B -> C", "end"}));
    // Nothing of the first query appears here: an inner observer replaces the outer one, and calls
    // are not passed on. The query made after both scopes is missing too.
    EXPECT_EQ(outer.Calls,
              (std::vector<std::string>{"revision 1", "class Nothing -> none", "revision 2",
                                        "class Nothing -> none", "end"}));
}

TEST(QueryObserverTest, NarrowingTellsEachCandidateDroppedAtTheStepWhereItDiffers) {
    CRevisionStore store;
    // The asked route has steps Items(1), Parts(2) and Size, numbered 0 to 2. The first candidate
    // differs at step 1, the second fits throughout, and the third differs only at step 2.
    AddClass(store, OLESTR("1"), OLESTR("A"), OLESTR("A"),
             {{OLESTR("Items(*).Cells(*).Size"), OLESTR("Entries(*).Cells(*).Length")},
              {OLESTR("Items(*).Parts(*).Size"), OLESTR("Entries(*).Pieces(*).Length")},
              {OLESTR("Items(*).Parts(*).Mass"), OLESTR("Entries(*).Pieces(*).Weight")}});
    LoggingObserver observer;
    {
        const QueryObserverScope scope(observer);
        EXPECT_EQ(Text(FindPatternRoute(store[0].ClassMappings[0],
                                        SplitRoute(Name("Items(1).Parts(2).Size")))),
                  "Items(*).Parts(*).Size");
    }
    // Only the Cells candidate is reported as dropped. The Mass candidate gets no line, although
    // it does not fit either.
    EXPECT_EQ(observer.Calls, (std::vector<std::string>{"dropped Items(*).Cells(*).Size 0 at 1",
                                                        "pattern Items(*).Parts(*).Size"}));
}

TEST(QueryObserverTest, RewritingTellsEachIndexItCarries) {
    // Pattern and MapsTo are the two sides of a route mapping, Route is the route asked for, and
    // Expected is its rewritten form. Calls lists the carried indexes in step order and is empty
    // when the observer must not be called at all.
    struct Case {
        const char* Pattern;
        const char* MapsTo;
        const char* Route;
        const char* Expected;
        std::vector<std::string> Calls;
    };
    const Case cases[] = {
        // Wildcards: the route's index at each of the pattern's wildcard steps.
        {"Items(*).Slots(*).Size",
         "Entries(*).Places(*).Length",
         "Items(3).Slots(x).Size",
         "Entries(3).Places(x).Length",
         {"carried 3 of 0", "carried x of 1"}},
        // No wildcard: a numeric index at the same step replaces the maps-to's own.
        {"Items(1).Size",
         "Entries(1).Length",
         "Items(4).Size",
         "Entries(4).Length",
         {"carried 4 of 0"}},
        // A bracketed index of three characters or more replaces the maps-to's own.
        {"Ports[In].Size",
         "Ports[In].Bore",
         "Ports[Inlet].Size",
         "Ports[Inlet].Bore",
         {"carried Inlet of 0"}},
        // Nothing to carry.
        {"Size", "Length", "Size", "Length", {}},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Pattern);
        // A new observer for each case keeps the calls of earlier cases out of the comparison.
        LoggingObserver observer;
        {
            const QueryObserverScope scope(observer);
            const std::optional<OleString> rewritten =
                RewriteRoute(Name(test_case.Pattern), Name(test_case.MapsTo),
                             SplitRoute(Name(test_case.Route)), RouteTail::MapsTo);
            // Must come before the dereference below. A failure here returns from the whole test,
            // so later cases do not run, while the scope's destructor still does.
            ASSERT_TRUE(rewritten.has_value());
            EXPECT_EQ(Utf16ToUtf8(*rewritten), test_case.Expected);
        }
        EXPECT_EQ(observer.Calls, test_case.Calls);
    }
}

}  // namespace

}  // namespace tq
