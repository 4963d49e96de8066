// Tests of what the engine asks of the host's class model: route validation and superclasses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classmapping/host_checks.h"
#include "fake_class_model.h"
#include "store_builder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::AddClass;
using tq::test::FakeClassModel;
using tq::test::Name;
using tq::test::SuperClassesRead;
using tq::test::TakeCurrentError;
using tq::test::Text;

// Checks route validation and the reading of superclasses against a fake host model that records
// its calls, so the tests see which questions were asked and in what order, not just the answer.
// The fixture holds one class mapping, from A to A2, and a model in which the attribute Items
// leads from A to Entry, and Parts from Entry to Part. Validate applies a route to that mapping.
// The superclass tests read through ReadIn and look at the result code, the names and the error
// left behind.
class ValidatePartialRouteTest : public ::testing::Test {
  protected:
    ValidatePartialRouteTest() {
        AddClass(store_, OLESTR("2.0"), OLESTR("A"), OLESTR("A2"));
        host_.SetAttribute("A", "Items", "Entry");
        host_.SetAttribute("Entry", "Length", "Number");
        host_.SetAttribute("Entry", "Parts", "Part");
        // Leads to the same class as Parts but answers 1, so a test can tell the effect of the
        // answer from that of the class.
        host_.SetAttribute("Entry", "Loose", "Part", 1);
        host_.SetAttribute("Part", "Width", "", 1);
    }
    // With an empty class name the route starts at the mapping's old name, A.
    bool Validate(const CNameString& class_name, const OLECHAR* route) {
        return ValidatePartialRoute(store_[0].ClassMappings[0], &host_, class_name, Name(route));
    }

    CRevisionStore store_;
    FakeClassModel host_;
};

TEST_F(ValidatePartialRouteTest, EveryStepOnTheClassTheLastOneReturned) {
    EXPECT_TRUE(Validate(CNameString(), OLESTR("Items(1).Length")));
    // A recorded call shows class, attribute, index and flag. The indexed step passes 0; the tail
    // after it has no index and passes -1, which is VARIANT_TRUE.
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Items,1,0)",
                                                       "ValidateAttribute(Entry,Length,,-1)"}));
}

TEST_F(ValidatePartialRouteTest, AGivenClassNameIsWhereTheRouteStarts) {
    host_.SetAttribute("A2", "Items", "Entry");
    // The dot inside the brackets is part of the index x.y and does not split the route.
    EXPECT_TRUE(Validate(Name(OLESTR("A2")), OLESTR("Items[x.y].Length")));
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A2,Items,x.y,0)",
                                                       "ValidateAttribute(Entry,Length,,-1)"}));
}

TEST_F(ValidatePartialRouteTest, AStepNotAcceptedEndsTheCheck) {
    // Entry has no Sizes, so the host is never asked about Length.
    EXPECT_FALSE(Validate(CNameString(), OLESTR("Items(1).Sizes(2).Length")));
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Items,1,0)",
                                                       "ValidateAttribute(Entry,Sizes,2,0)"}));
}

TEST_F(ValidatePartialRouteTest, StepsNeedTrueTheTailAnyNonZeroFlag) {
    // Loose answers 1, which is not VARIANT_TRUE; Width answers 1 as the tail.
    EXPECT_FALSE(Validate(CNameString(), OLESTR("Items(1).Loose.Width")));
    // Parts answers VARIANT_TRUE, so the check reaches Width, whose answer of 1 is enough for a
    // tail.
    EXPECT_TRUE(Validate(CNameString(), OLESTR("Items(1).Parts.Width")));
}

TEST_F(ValidatePartialRouteTest, ATailAloneIsAskedWithAFalseFlag) {
    host_.SetAttribute("A", "Size", "");
    EXPECT_TRUE(Validate(CNameString(), OLESTR("Size")));
    EXPECT_FALSE(Validate(CNameString(), OLESTR("Width")));
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Size,,0)",
                                                       "ValidateAttribute(A,Width,,0)"}));
}

TEST_F(ValidatePartialRouteTest, ARouteEndingWithAnIndexedStepNeedsThatStepOnly) {
    // A last name with an index counts as a step, which leaves no tail to ask about.
    EXPECT_TRUE(Validate(CNameString(), OLESTR("Items(1)")));
    EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"ValidateAttribute(A,Items,1,0)"}));
}

TEST_F(ValidatePartialRouteTest, ARouteWithoutStepsOrTailIsNotValid) {
    EXPECT_FALSE(Validate(CNameString(), OLESTR("")));
    // Dots alone give no name, so the host is not asked at all.
    EXPECT_FALSE(Validate(CNameString(), OLESTR("...")));
    EXPECT_TRUE(host_.Calls().empty());
}

TEST_F(ValidatePartialRouteTest, WithoutAHostNothingIsValid) {
    // The first test accepts this route for this mapping, so the missing host alone makes it fail
    // here.
    EXPECT_FALSE(ValidatePartialRoute(store_[0].ClassMappings[0], nullptr, CNameString(),
                                      Name(OLESTR("Items(1).Length"))));
}

TEST_F(ValidatePartialRouteTest, AFailingHostCallAnswersWhatWasReachedAndLeavesItsChain) {
    // Each round needs a new host, because the failing call is chosen by its number.
    for (int failing_call : {1, 2}) {
        FakeClassModel host;
        host.SetAttribute("A", "Items", "Entry");
        host.FailCall(FakeClassModel::Method::ValidateAttribute, failing_call, E_FAIL,
                      "Entry not loaded", true);
        EXPECT_TRUE(ValidatePartialRoute(store_[0].ClassMappings[0], &host, CNameString(),
                                         Name(OLESTR("Items(1).Sizes(2).Length"))))
            << failing_call;
        // The route has three names, so a count equal to the failing call shows that nothing was
        // asked after the failure.
        EXPECT_EQ(host.CallCount(FakeClassModel::Method::ValidateAttribute), failing_call);
        const tq::test::ErrorSnapshot error = TakeCurrentError();
        EXPECT_EQ(error.Source, "TQMigrationSvcs::ValidatePartialRoute");
        EXPECT_EQ(error.Description,
                  "<TQError Desc=\"Entry not loaded\" HR=\"E_FAIL\" />\r\n"
                  "<TQError Desc=\"Entry not loaded\" Src=\"Host\" HR=\"E_FAIL\" />");
    }
}

// Reads inside a frame, which is where the error source expected below, MapRoute, comes from.
SuperClassesRead ReadIn(ClassModel* model, const OLECHAR* class_name) {
    return tq::test::ReadSuperClassesInFrame(model, class_name);
}

TEST(ReadSuperClassesTest, TheModelsNamesInOrder) {
    FakeClassModel model;
    model.SetSuperClasses("Pump", {"Equipment", "Asset"});
    const SuperClassesRead read = ReadIn(&model, OLESTR("Pump"));
    EXPECT_HR(S_OK, read.Result);
    // Sorted names would put Asset first, so this also shows that the model's order is kept.
    EXPECT_EQ(read.Names, (std::vector<std::string>{"Equipment", "Asset"}));
    EXPECT_EQ(model.Calls(), (std::vector<std::string>{"SuperClasses(Pump)"}));
}

TEST(ReadSuperClassesTest, AFailingHostFailsTheOperationWithItsError) {
    FakeClassModel model;
    model.SetSuperClasses("Pump", {"Equipment"});
    // The host's own code must come back as the result; route validation, in contrast, answers a
    // bool and only leaves the error to be taken.
    model.FailCall(FakeClassModel::Method::SuperClasses, 1, E_ACCESSDENIED, "Model locked");
    const SuperClassesRead read = ReadIn(&model, OLESTR("Pump"));
    EXPECT_HR(E_ACCESSDENIED, read.Result);
    EXPECT_TRUE(read.Names.empty());
    const tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Source, "TQMigrationSvcs::MapRoute");
    EXPECT_EQ(error.Description,
              "<TQError Desc=\"Model locked\" HR=\"E_ACCESSDENIED\" />\r\n"
              "<TQError Desc=\"Model locked\" Src=\"Host\" HR=\"E_ACCESSDENIED\" />");
}

TEST(ReadSuperClassesTest, WithoutAHostNoSuperclasses) {
    // A missing host is a success with no names here, while route validation answers false for it.
    const SuperClassesRead read = ReadIn(nullptr, OLESTR("Pump"));
    EXPECT_HR(S_OK, read.Result);
    EXPECT_TRUE(read.Names.empty());
}

}  // namespace

}  // namespace tq
