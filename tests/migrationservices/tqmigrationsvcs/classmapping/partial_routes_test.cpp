// Tests of partial routes: a leading part mapped by one class and the rest by the class it
// leads to, across revisions and up the host's superclasses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classmapping/partial_routes.h"
#include "fake_class_model.h"
#include "store_builder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::AddClass;
using tq::test::FakeClassModel;
using tq::test::Name;
using tq::test::TakeCurrentError;
using tq::test::Text;

// Maps one route of a class in the store's first revision; the route, or <unmapped>.
std::string MapInRevision(const CRevisionStore& store, FakeClassModel& host,
                          const OLECHAR* class_name, const OLECHAR* route) {
    // Only the first revision is asked, with an empty option, so these tests see a single step
    // without the walk over revisions or superclasses. The step's route may be missing and is
    // tested before it is read.
    const RevisionRouteStep step =
        MapPartialRouteInRevision(store[0], &host, Name(class_name), Name(route), Name(OLESTR("")));
    return step.Route ? Text(*step.Route) : "<unmapped>";
}

class PartialRouteTest : public ::testing::Test {
  protected:
    // Class A covers Item(*) and names the class of the rest; Element maps the rest.
    PartialRouteTest() {
        // The strings of a mapping are the old route, the new route and, where given, the class in
        // which the rest is looked up. That class goes by its old name, Element, though the same
        // revision renames it to Part.
        AddClass(store_, OLESTR("2.0"), OLESTR("A"), OLESTR("A"),
                 {{OLESTR("Item(*)"), OLESTR("Items(*)"), OLESTR("Element")}});
        AddClass(store_, OLESTR("2.0"), OLESTR("Element"), OLESTR("Part"),
                 {{OLESTR("Size"), OLESTR("Length")}});
        // The host knows the new names only: Items on A leads to Part. A test that wants a rest
        // accepted adds the attribute it needs.
        host_.SetAttribute("A", "Items", "Part");
    }

    CRevisionStore store_;
    FakeClassModel host_;
};

TEST_F(PartialRouteTest, TheRestIsMappedInTheClassTheMappingNames) {
    host_.SetAttribute("Part", "Length", "");
    // Item(*) covers Item(1), which leaves Size. Element maps that to Length, the host accepts it
    // on Part, and the two pieces join to Items(1).Length, which is checked once more as a whole
    // from A.
    EXPECT_EQ(MapInRevision(store_, host_, OLESTR("A"), OLESTR("Item(1).Size")), "Items(1).Length");
    // The rest on the class's new name, then the whole route on A.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(Part,Length,,0)",
                                                       "ValidateAttribute(A,Items,1,0)",
                                                       "ValidateAttribute(Part,Length,,-1)"}));
}

TEST_F(PartialRouteTest, AnUnmappedRestStandsWhenTheHostAcceptsItOnThatClass) {
    // Size is needed on both names of the class. Element answers the check of the unmapped rest,
    // after Length was refused on Part, and Part answers the last step of the whole route
    // Items(1).Size.
    host_.SetAttribute("Element", "Size", "");
    host_.SetAttribute("Part", "Size", "");
    EXPECT_EQ(MapInRevision(store_, host_, OLESTR("A"), OLESTR("Item(1).Size")), "Items(1).Size");
    EXPECT_EQ(host_.Calls(),
              (std::vector<std::string>{
                  "ValidateAttribute(Part,Length,,0)", "ValidateAttribute(Element,Size,,0)",
                  "ValidateAttribute(A,Items,1,0)", "ValidateAttribute(Part,Size,,-1)"}));
}

// The fixture's host knows neither Length on Part nor Size on Element, so both forms of the rest
// fail. The log ends there: the whole route is not put to the host once its rest has no answer.
TEST_F(PartialRouteTest, ARestTheHostRejectsMapsNothing) {
    EXPECT_EQ(MapInRevision(store_, host_, OLESTR("A"), OLESTR("Item(1).Size")), "<unmapped>");
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(Part,Length,,0)",
                                                       "ValidateAttribute(Element,Size,,0)"}));
}

// Callers carry the new class name into the next revision, so it has to come back even when Width
// has no mapping. The class is asked for as "element", which shows that it is found without regard
// to letter case.
TEST_F(PartialRouteTest, TheNewClassIsWrittenEvenWhenTheRouteDoesNotMap) {
    const RevisionRouteStep step = MapPartialRouteInRevision(
        store_[0], &host_, Name(OLESTR("element")), Name(OLESTR("Width")), Name(OLESTR("")));
    ASSERT_NE(step.NewClass, nullptr);
    EXPECT_EQ(Text(*step.NewClass), "Part");
    EXPECT_FALSE(step.Route);
    EXPECT_EQ(step.OptionMapsTo, nullptr);
}

// The limit itself is still allowed: the same search finds Size at kMaxPartialRouteDepth and gives
// an empty pattern one level deeper.
TEST_F(PartialRouteTest, LevelsBeyondTheDepthLimitFindNoPattern) {
    const CClassMapping& element = store_[0].ClassMappings[1];
    const RouteParts route = SplitRoute(Name(OLESTR("Size")));
    EXPECT_EQ(Text(FindPartialPattern(element, store_[0].ClassMappings, &host_, route,
                                      Name(OLESTR("")), kMaxPartialRouteDepth)
                       .Pattern),
              "Size");
    EXPECT_TRUE(FindPartialPattern(element, store_[0].ClassMappings, &host_, route,
                                   Name(OLESTR("")), kMaxPartialRouteDepth + 1)
                    .Pattern.IsEmpty());
}

// Without OFCLASS the host walks the covered steps to find the class of the rest.
class HostWalkTest : public ::testing::Test {
  protected:
    HostWalkTest() {
        AddClass(store_, OLESTR("2.0"), OLESTR("A"), OLESTR("A"),
                 {{OLESTR("Item(*)"), OLESTR("Items(*)")}});
        AddClass(store_, OLESTR("2.0"), OLESTR("Element"), OLESTR("Element2"),
                 {{OLESTR("Slot(*).Size"), OLESTR("Place(*).Length")}});
        // The host needs both the old and the new name of the first step. Item leads the walk to
        // Element, where the mapping of the rest is found; Items leads to Element2 when the
        // rewritten route is checked.
        host_.SetAttribute("A", "Item", "Element");
        host_.SetAttribute("A", "Items", "Element2");
        host_.SetAttribute("Element2", "Place", "Spot");
        host_.SetAttribute("Spot", "Length", "");
    }

    CRevisionStore store_;
    FakeClassModel host_;
};

TEST_F(HostWalkTest, TheCoveredStepsLeadToTheClassOfTheRest) {
    EXPECT_EQ(MapInRevision(store_, host_, OLESTR("A"), OLESTR("Item(1).Slot(2).Size")),
              "Items(1).Place(2).Length");
    // The first call finds Element behind Item. Its mapping turns Slot(2).Size into
    // Place(2).Length, which the next two calls check from Element2, the new name. The last three
    // check the joined route step by step from A.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{
                                 "ValidateAttribute(A,Item,,0)",
                                 "ValidateAttribute(Element2,Place,2,0)",
                                 "ValidateAttribute(Spot,Length,,-1)",
                                 "ValidateAttribute(A,Items,1,0)",
                                 "ValidateAttribute(Element2,Place,2,0)",
                                 "ValidateAttribute(Spot,Length,,-1)",
                             }));
}

TEST_F(HostWalkTest, AFailingWalkCallIsIgnored) {
    // The failing call still answers: the walk goes on with what it left.
    host_.FailCall(FakeClassModel::Method::ValidateAttribute, 1, E_FAIL, "Busy", true);
    EXPECT_EQ(MapInRevision(store_, host_, OLESTR("A"), OLESTR("Item(1).Slot(2).Size")),
              "Items(1).Place(2).Length");

    // The failing call leaves the flag false: the walk ends without a class.
    FakeClassModel silent;
    // This host does know Item, so it is the failed call, not a missing attribute, that leaves the
    // walk without a class.
    silent.SetAttribute("A", "Item", "Element");
    silent.FailCall(FakeClassModel::Method::ValidateAttribute, 1, E_FAIL, "Busy");
    EXPECT_EQ(MapInRevision(store_, silent, OLESTR("A"), OLESTR("Item(1).Slot(2).Size")),
              "<unmapped>");
    EXPECT_EQ(silent.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Item,,0)"}));
}

// A host without attributes cannot say what class Item leads to. With no class for the rest there
// is nothing to look up, so the one question is also the last.
TEST_F(HostWalkTest, AStepTheHostDoesNotKnowEndsTheWalk) {
    FakeClassModel host;
    EXPECT_EQ(MapInRevision(store_, host, OLESTR("A"), OLESTR("Item(1).Slot(2).Size")),
              "<unmapped>");
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Item,,0)"}));
}

// Item(*) has as many steps as the route has before its tail, so one step is matched and nothing
// is handed to another class. Size is not reported as a remainder; it is kept as the tail of the
// rewritten route.
TEST(FindPartialPatternTest, ACandidateWithTheRoutesStepsIsTakenWithoutARemainder) {
    CRevisionStore store;
    AddClass(store, OLESTR("2.0"), OLESTR("A"), OLESTR("A"),
             {{OLESTR("Item(*)"), OLESTR("Items(*)")}});
    FakeClassModel host;
    host.SetAttribute("A", "Items", "Element");
    host.SetAttribute("Element", "Size", "");
    const RouteParts route = SplitRoute(Name(OLESTR("Item(1).Size")));
    const PartialPattern found = FindPartialPattern(
        store[0].ClassMappings[0], store[0].ClassMappings, &host, route, Name(OLESTR("")), 0);
    EXPECT_EQ(Text(found.Pattern), "Item(*)");
    EXPECT_TRUE(found.Remainder.IsEmpty());
    EXPECT_EQ(found.Matched, 1u);
    // The route's own tail follows the rewritten steps.
    EXPECT_EQ(MapInRevision(store, host, OLESTR("A"), OLESTR("Item(1).Size")), "Items(1).Size");
}

// The first mapping covers the step but lacks the tail Size, so the search goes on past it. The
// second fits both and ends the choice, ahead of the third. The empty call log shows that this
// choice needs nothing from the host.
TEST(FindPartialPatternTest, TheFirstCandidateWithTheRoutesTailEndsTheChoice) {
    CRevisionStore store;
    AddClass(store, OLESTR("2.0"), OLESTR("A"), OLESTR("A"),
             {{OLESTR("Item(*)"), OLESTR("Items(*)")},
              {OLESTR("Item(*).Size"), OLESTR("Items(*).Length")},
              {OLESTR("Item(2).Size"), OLESTR("Other(2).Length")}});
    FakeClassModel host;
    const RouteParts route = SplitRoute(Name(OLESTR("Item(1).Size")));
    EXPECT_EQ(Text(FindPartialPattern(store[0].ClassMappings[0], store[0].ClassMappings, &host,
                                      route, Name(OLESTR("")), 0)
                       .Pattern),
              "Item(*).Size");
    EXPECT_TRUE(host.Calls().empty());
}

// Item(*).Size ends in the same name but has a step that the bare route lacks, so it must not be
// used for Size. The mapping written "size" is, since names match regardless of ASCII case.
TEST(FindPartialPatternTest, ABareNameIsCoveredOnlyByABareRouteMapping) {
    CRevisionStore store;
    AddClass(
        store, OLESTR("2.0"), OLESTR("A"), OLESTR("A"),
        {{OLESTR("Item(*).Size"), OLESTR("Items(*).Length")}, {OLESTR("size"), OLESTR("Length")}});
    FakeClassModel host;
    host.SetAttribute("A", "Length", "");
    EXPECT_EQ(MapInRevision(store, host, OLESTR("A"), OLESTR("Size")), "Length");
    EXPECT_EQ(MapInRevision(store, host, OLESTR("A"), OLESTR("Width")), "<unmapped>");
}

// MapPartialRoute with an empty option; the route, or <unmapped>.
struct Mapped {
    HRESULT Result;
    std::string Route;
    std::string Option;
};

Mapped MapPartial(const CRevisionStore& store, ClassModel* host, const OLECHAR* class_name,
                  const OLECHAR* route, const OLECHAR* option = OLESTR("")) {
    // The walk starts from an answer whose route and option are present but empty. An empty route
    // in the final answer therefore means that nothing mapped, and is shown as <unmapped>.
    const RouteAnswer held{CNameString(OleStringView()), CNameString(OleStringView())};
    const FramedAnswer framed =
        MapPartialRoute(store, host, RouteWalk{Name(class_name), Name(route), Name(option), held});
    return {framed.Result, framed.Answer.Route.IsEmpty() ? "<unmapped>" : Text(framed.Answer.Route),
            Text(framed.Answer.Option)};
}

// Revision 1.0 turns Size into Length, Small into Short and A into B. Revision 2.0 must start from
// all three results to reach Extent and Tiny; with any one of them dropped, its mapping on B would
// not be found.
TEST(MapPartialRouteTest, EveryRevisionCarriesRouteOptionAndClass) {
    CRevisionStore store;
    AddClass(store, OLESTR("1.0"), OLESTR("A"), OLESTR("B"),
             {{OLESTR("Size"), OLESTR("Length"), nullptr, {{OLESTR("Small"), OLESTR("Short")}}}});
    AddClass(store, OLESTR("2.0"), OLESTR("B"), OLESTR("C"),
             {{OLESTR("Length"), OLESTR("Extent"), nullptr, {{OLESTR("Short"), OLESTR("Tiny")}}}});
    FakeClassModel host;
    // Each new route is known on the name its class had on entering the revision: Length on A,
    // Extent on B.
    host.SetAttribute("A", "Length", "");
    host.SetAttribute("B", "Extent", "");
    const Mapped mapped = MapPartial(store, &host, OLESTR("A"), OLESTR("Size"), OLESTR("Small"));
    EXPECT_HR(S_OK, mapped.Result);
    EXPECT_EQ(mapped.Route, "Extent");
    EXPECT_EQ(mapped.Option, "Tiny");
    // A route that the revisions map themselves leaves the superclasses unasked.
    EXPECT_EQ(host.CallCount(FakeClassModel::Method::SuperClasses), 0);
}

// Revision 1.0 has only the rename from A to B. Size passes through it unchanged and finds its
// mapping on B in revision 2.0.
TEST(MapPartialRouteTest, ARenameIsFollowedEvenWhereTheRouteDoesNotMap) {
    CRevisionStore store;
    AddClass(store, OLESTR("1.0"), OLESTR("A"), OLESTR("B"));
    AddClass(store, OLESTR("2.0"), OLESTR("B"), OLESTR("B"), {{OLESTR("Size"), OLESTR("Length")}});
    FakeClassModel host;
    host.SetAttribute("B", "Length", "");
    EXPECT_EQ(MapPartial(store, &host, OLESTR("A"), OLESTR("Size")).Route, "Length");
}

class SuperClassWalkTest : public ::testing::Test {
  protected:
    // Pump has a rename but no route mappings, so its routes can only map through a superclass.
    // Rotating and Asset map Size to different names, which lets the result tell which of them
    // answered.
    SuperClassWalkTest() {
        AddClass(store_, OLESTR("1.0"), OLESTR("Pump"), OLESTR("Pump2"));
        AddClass(store_, OLESTR("1.0"), OLESTR("Rotating"), OLESTR("Rotating"),
                 {{OLESTR("Size"), OLESTR("Length")}});
        AddClass(store_, OLESTR("1.0"), OLESTR("Asset"), OLESTR("Asset"),
                 {{OLESTR("Size"), OLESTR("Extent")}});
        host_.SetAttribute("Rotating", "Length", "");
        host_.SetAttribute("Asset", "Extent", "");
    }

    CRevisionStore store_;
    FakeClassModel host_;
};

TEST_F(SuperClassWalkTest, TheFirstSuperclassThatMapsEndsTheWalk) {
    // The superclasses are those of the class the revisions renamed it to.
    host_.SetSuperClasses("Pump2", {"", "Equipment", "Rotating", "Asset"});
    host_.SetSuperClasses("Equipment", {"Machine"});
    const Mapped mapped = MapPartial(store_, &host_, OLESTR("Pump"), OLESTR("Size"));
    EXPECT_HR(S_OK, mapped.Result);
    EXPECT_EQ(mapped.Route, "Length");
    // The empty name is skipped. Equipment's own superclass Machine is tried before Equipment's
    // sibling Rotating, so the walk goes depth first. Rotating maps Size, and neither its
    // superclasses nor Asset are asked about.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{
                                 "SuperClasses(Pump2)",
                                 "SuperClasses(Equipment)",
                                 "SuperClasses(Machine)",
                                 "ValidateAttribute(Rotating,Length,,0)",
                             }));
}

TEST_F(SuperClassWalkTest, ASuperclassCycleIsWalkedOnce) {
    host_.SetSuperClasses("Pump2", {"Loop"});
    // "pump" is the class the walk began with, in another letter case, and Loop is itself already
    // visited, so both are passed over. Only Pump2 and Ring lead on, and Ring reaches Asset.
    host_.SetSuperClasses("Loop", {"pump", "Loop", "Pump2", "Ring"});
    host_.SetSuperClasses("Ring", {"Loop", "Asset"});
    const Mapped mapped = MapPartial(store_, &host_, OLESTR("Pump"), OLESTR("Size"));
    EXPECT_HR(S_OK, mapped.Result);
    EXPECT_EQ(mapped.Route, "Extent");
    // Pump2, the name the revision gave Pump, is a class of its own to the walk: it is tried
    // once as a superclass, and no class is tried twice.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{
                                 "SuperClasses(Pump2)",
                                 "SuperClasses(Loop)",
                                 "SuperClasses(Pump2)",
                                 "SuperClasses(Ring)",
                                 "ValidateAttribute(Asset,Extent,,0)",
                             }));
}

TEST_F(SuperClassWalkTest, AHostFailureEndsTheWalkWithItsErrorAtEveryLevel) {
    host_.SetSuperClasses("Pump2", {"Equipment", "Rotating"});
    // The failing call still leaves its answer, yet the walk stops. Unlike a failing
    // ValidateAttribute during the walk along a route, a failing SuperClasses is an error for the
    // caller, and Rotating, which would have mapped Size, is not reached.
    host_.FailCall(FakeClassModel::Method::SuperClasses, 2, E_ACCESSDENIED, "Model locked", true);
    const Mapped mapped = MapPartial(store_, &host_, OLESTR("Pump"), OLESTR("Size"));
    EXPECT_HR(E_ACCESSDENIED, mapped.Result);
    EXPECT_EQ(mapped.Route, "<unmapped>");
    EXPECT_EQ(host_.Calls(),
              (std::vector<std::string>{"SuperClasses(Pump2)", "SuperClasses(Equipment)"}));
    const tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Source, "TQMigrationSvcs::MapPartialRoute");
    // The host's own record, the one with Src, comes last. The two before it match the two classes
    // being walked when the call failed, Pump and Equipment, each adding its record in front.
    EXPECT_EQ(error.Description,
              "<TQError Desc=\"Model locked\" HR=\"E_ACCESSDENIED\" />\r\n"
              "<TQError Desc=\"Model locked\" HR=\"E_ACCESSDENIED\" />\r\n"
              "<TQError Desc=\"Model locked\" Src=\"Host\" HR=\"E_ACCESSDENIED\" />");
}

TEST_F(SuperClassWalkTest, WithoutAHostNothingMaps) {
    // Rotating maps Size in the store by itself, so the result depends on the host alone: without
    // one to accept the route it stays unmapped, and that is not an error.
    const Mapped mapped = MapPartial(store_, nullptr, OLESTR("Rotating"), OLESTR("Size"));
    EXPECT_HR(S_OK, mapped.Result);
    EXPECT_EQ(mapped.Route, "<unmapped>");
}

TEST(MapPartialRouteLimitsTest, AnEndlessSuperclassChainIsCut) {
    CRevisionStore store;
    AddClass(store, OLESTR("1.0"), OLESTR("Other"), OLESTR("Other"),
             {{OLESTR("Size"), OLESTR("Length")}});
    FakeClassModel host;
    // Every class names a new one.
    host.SetSuperClassRule([](const std::string& name) { return std::vector{name + "+"}; });
    const Mapped mapped = MapPartial(store, &host, OLESTR("C"), OLESTR("Size"));
    EXPECT_HR(S_OK, mapped.Result);
    EXPECT_EQ(mapped.Route, "<unmapped>");
    EXPECT_EQ(host.CallCount(FakeClassModel::Method::SuperClasses),
              static_cast<int>(kMaxPartialRouteClasses));
}

TEST(MapPartialRouteLimitsTest, AnEndlessSuperclassTreeIsCut) {
    CRevisionStore store;
    FakeClassModel host;
    // Every class names eight new ones: the limit counts classes, not levels.
    host.SetSuperClassRule([](const std::string& name) {
        std::vector<std::string> names;
        // The bound 'i' is exclusive, which gives the eight suffixes a to h. Level n of the tree
        // has 8 to the power n classes, so a limit on depth alone would still let the work
        // explode.
        for (char c = 'a'; c < 'i'; ++c) {
            names.push_back(name + c);
        }
        return names;
    });
    const Mapped mapped = MapPartial(store, &host, OLESTR("C"), OLESTR("Size"));
    // Reaching the limit is not a failure: the walk ends with S_OK, as when no class maps the
    // route.
    EXPECT_HR(S_OK, mapped.Result);
    EXPECT_EQ(host.CallCount(FakeClassModel::Method::SuperClasses),
              static_cast<int>(kMaxPartialRouteClasses));
}

TEST(MapPartialRouteLimitsTest, AVeryLongRouteThroughAClassThatNamesItself) {
    CRevisionStore store;
    // Each level covers one step and hands the rest to the same class again.
    AddClass(store, OLESTR("1.0"), OLESTR("A"), OLESTR("A"),
             {{OLESTR("Item(*)"), OLESTR("Items(*)"), OLESTR("A")}});
    OleString route;
    // Without a limit this route would need 200000 nested levels, one for each step, and could
    // exhaust the stack.
    for (int i = 0; i < 200000; ++i) {
        route += OLESTR("Item(1).");
    }
    route += OLESTR("Size");
    FakeClassModel host;
    const Mapped mapped = MapPartial(store, &host, OLESTR("A"), route.c_str());
    EXPECT_HR(S_OK, mapped.Result);
    EXPECT_EQ(mapped.Route, "<unmapped>");
    // Every level down to the limit checks its rest once with the host.
    EXPECT_EQ(host.CallCount(FakeClassModel::Method::ValidateAttribute),
              static_cast<int>(kMaxPartialRouteDepth) + 1);
}

}  // namespace

}  // namespace tq
