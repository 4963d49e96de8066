// Tests of the checks against class models: what the latest model lacks of the mappings'
// targets, and what of the oldest model does not reach the latest.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include <tqplatform/paths.h>

#include "check.h"
#include "model_checks.h"
#include "scratch_folder.h"

namespace {

// One line a finding: file:line:column: severity [name] message, the file by its name only.
std::string Show(const std::vector<Finding>& findings) {
    // The files read here lie in a scratch folder, so dropping the folder lets the cases hold
    // fixed text.
    std::string shown;
    for (const Finding& finding : findings) {
        shown += std::filesystem::path(finding.Where.File).filename().string() + ":" +
                 std::to_string(finding.Where.Line) + ":" + std::to_string(finding.Where.Column) +
                 ": " + tq::check::SeverityWord(finding.Level) + " [" + finding.Name + "] " +
                 finding.Message + "\n";
    }
    return shown;
}

// ordered_json keeps the classes and attributes in the order they are written, and the expected
// findings of the oldest model follow that order: Belt's attributes, then Roller, then Motor. A
// text that does not parse throws and fails the test.
ClassModel Model(const char* json) {
    return ClassModel::FromJson(nlohmann::ordered_json::parse(json));
}

// Mapping files written to a folder of the test's own, listed by a load file in their order
// and read as `tqmigrate check` reads them.
class ModelChecksTest : public ::testing::Test {
  protected:
    // Texts become rev1.txt, rev2.txt and so on, so the expected findings can name them: two texts
    // give a load file listing "rev1" and "rev2". One test may call this repeatedly. A rev2.txt
    // left by an earlier case is not read, because the new load file does not list it.
    void Read(const std::vector<std::string>& texts) {
        std::string load = "{\n";
        for (std::size_t index = 0; index < texts.size(); ++index) {
            const std::string name = "rev" + std::to_string(index + 1);
            scratch_.Write(name + ".txt", texts[index]);
            // The load file names a mapping file without its extension, though the file on disk
            // has one.
            load += "  FileName \"" + name + "\"\n";
        }
        scratch_.Write("load.txt", load + "}\n");
        reading_ =
            tq::check::ReadLoad(tq::Utf16ToUtf8(tq::PathToOle(scratch_.Path() / "load.txt")));
        // A failed ASSERT only returns from this method, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_FALSE(reading_.LoadFailure) << reading_.LoadFailure->Message;
    }

    tq::test::ScratchFolder scratch_{"model_checks_test_"};
    // Replaced by each Read; the checks take their mappings from here.
    tq::check::LoadReading reading_;
};

// One row of the table: mapping files, a latest model, and the exact report expected from the two.
struct LatestCase {
    const char* What;
    // In revision order: the first text becomes rev1.txt.
    std::vector<std::string> Files;
    const char* Latest;
    // The whole output of Show, a newline after each finding; an empty text means that no finding
    // may appear.
    const char* Findings;
};

// Lines and columns count from 1 and point at the statement that gave the missing name. In `Class
// "B" MapsTo "C" { Route` the word Route starts at column 24, hence rev2.txt:2:24. When the class
// itself is missing, its routes add no findings: the first case reports B but not y. A route is
// walked through value classes and superclasses: Items(*).Width goes from B by Items to Element,
// which has Width, while Label is found on B's superclass Base.
const LatestCase kLatestCases[] = {
    {"a rename target the model lacks",
     {"Version \"1\"\nClass \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }\n"},
     R"({"classes": {"A": {}}})",
     "rev1.txt:2:1: error [unknown-class] class A is renamed to B, but the latest model has no "
     "class B\n"},
    {"a target renamed again later is checked as it ends",
     {"Version \"1\"\nClass \"A\" MapsTo \"B\" { Route \"\" MapsTo \"\" }\n",
      "Version \"2\"\nClass \"B\" MapsTo \"C\" { Route \"\" MapsTo \"\" }\n"},
     R"({"classes": {"C": {}}})",
     ""},
    // Reported once, where the chain ends.
    {"the same chain ending in a class the model lacks",
     {"Version \"1\"\nClass \"A\" MapsTo \"B\" { Route \"\" MapsTo \"\" }\n",
      "Version \"2\"\nClass \"B\" MapsTo \"C\" { Route \"\" MapsTo \"\" }\n"},
     R"({"classes": {"B": {}}})",
     "rev2.txt:2:1: error [unknown-class] class B is renamed to C, but the latest model has no "
     "class C\n"},
    {"a class that keeps its name",
     {"Version \"1\"\nClass \"A\" MapsTo \"\" { Route \"x\" MapsTo \"y\" }\n"},
     R"({"classes": {"B": {}}})",
     "rev1.txt:2:1: error [unknown-class] class A keeps its name, but the latest model has no "
     "class A\n"},
    {"route targets walked step by step",
     {"Version \"1\"\nClass \"A\" MapsTo \"B\"\n{\n"
      "  Route \"Size\" MapsTo \"Length\"\n"
      "  Route \"Item(*).W\" MapsTo \"Items(*).Width\"\n"
      "  Route \"Item(*).D\" MapsTo \"Items(*).Depth\"\n"
      "  Route \"Tag\" MapsTo \"Label\"\n}\n"},
     R"({"classes": {"B": {"superclasses": ["Base"], "attributes": {"Items": "Element"}},
                     "Base": {"attributes": {"Label": ""}},
                     "Element": {"attributes": {"Width": ""}}}})",
     "rev1.txt:4:3: error [unknown-route] route Size of class A maps to Length on class B, but "
     "the latest model does not have it: B has no attribute Length\n"
     "rev1.txt:6:3: error [unknown-route] route Item(*).D of class A maps to Items(*).Depth on "
     "class B, but the latest model does not have it: Element has no attribute Depth\n"},
    {"a route target carried on by a later revision",
     {"Version \"1\"\nClass \"A\" MapsTo \"B\" { Route \"Size\" MapsTo \"Length\" }\n",
      "Version \"2\"\nClass \"B\" MapsTo \"C\" { Route \"Length\" MapsTo \"Extent\" }\n"},
     R"({"classes": {"C": {"attributes": {"Extent": ""}}}})",
     ""},
    {"the same chain ending in a route the model lacks, reported where it ends",
     {"Version \"1\"\nClass \"A\" MapsTo \"B\" { Route \"Size\" MapsTo \"Length\" }\n",
      "Version \"2\"\nClass \"B\" MapsTo \"C\" { Route \"Length\" MapsTo \"Extent\" }\n"},
     R"({"classes": {"C": {"attributes": {"Length": ""}}}})",
     "rev2.txt:2:24: error [unknown-route] route Length of class B maps to Extent on class C, but "
     "the latest model does not have it: C has no attribute Extent\n"},
    {"an OfClass class the model lacks, named as its revision names it",
     {"Version \"1\"\nClass \"A\" MapsTo \"A\"\n"
      "{ Route \"Item(*)\" MapsTo \"Items(*)\" OfClass \"Part\"\n"
      "  Route \"Slot(*)\" MapsTo \"Slots(*)\" OfClass \"Old\" }\n"
      "Class \"Old\" MapsTo \"Element\" { Route \"\" MapsTo \"\" }\n"},
     R"({"classes": {"A": {"attributes": {"Items": "Element", "Slots": "Element"}},
                     "Element": {}}})",
     "rev1.txt:3:3: error [unknown-ofclass] OfClass Part of route Item(*) names a class that the "
     "latest model does not have\n"},
    {"a class that only a script names keeps its name unchecked",
     {"Version \"1\"\nScript \"S\" AppliesTo \"Gone\" }\n"},
     R"({"classes": {}})",
     ""},
};

// All cases share one fixture object, so each must call Read before its check, or it would be
// judged on the mappings of the case before.
TEST_F(ModelChecksTest, TargetsTheLatestModelLacks) {
    for (const LatestCase& test_case : kLatestCases) {
        SCOPED_TRACE(test_case.What);
        ASSERT_NO_FATAL_FAILURE(Read(test_case.Files));
        // The texts are compared whole, so an extra finding, a missing one or another order fails
        // the case.
        EXPECT_EQ(Show(CheckAgainstLatestModel(reading_, Model(test_case.Latest))),
                  test_case.Findings);
    }
}

// Follows each class and attribute of the oldest model through both revisions. Width ends as Span,
// which Conveyor has. Tag is never mapped but is found on Conveyor's superclass Item. Pitch,
// Colour, Roller and Motor are lost, each in a different way.
TEST_F(ModelChecksTest, WhatOfTheOldestModelDoesNotReachTheLatest) {
    // The messages name a revision by its Version text, so rev1.txt is revision 2.0 and rev2.txt
    // is revision 3.0.
    ASSERT_NO_FATAL_FAILURE(Read({
        "Version \"2.0\"\n"
        "Class \"Belt\" MapsTo \"Conveyor\"\n{\n"
        "  Route \"Width\" MapsTo \"Span\"\n"
        "  Route \"Pitch\" MapsTo \"Spacing\"\n}\n"
        "Class \"Roller\" MapsTo \"Idler\" { Route \"\" MapsTo \"\" }\n",
        "Version \"3.0\"\n"
        "Class \"Idler\" MapsTo \"Pulley\" { Route \"\" MapsTo \"\" }\n",
    }));
    const ClassModel oldest = Model(R"({"classes": {
        "Belt": {"attributes": {"Width": "", "Pitch": "", "Colour": "", "Tag": ""}},
        "Roller": {"attributes": {}},
        "Motor": {"attributes": {}}}})");
    // Idler is here on purpose: Roller passes through that name but ends as Pulley, so finding
    // Idler must not count as reaching the latest model.
    const ClassModel latest = Model(R"({"classes": {
        "Conveyor": {"superclasses": ["Item"], "attributes": {"Span": ""}},
        "Item": {"attributes": {"Tag": ""}},
        "Idler": {}}})");
    // "oldest.json" is only the name to report; no such file is written. A loss with a mapping
    // behind it is placed at that mapping, as Pitch is at rev1.txt:5:3. One without a mapping has
    // no line to point to and is placed in the model at 0:0.
    EXPECT_EQ(Show(CheckCarriedFromOldestModel(reading_, oldest, "oldest.json", latest)),
              "rev1.txt:5:3: error [lost-attribute] attribute Pitch of class Belt of the old "
              "model ends as Spacing (mapped in revision 2.0), but the latest model does not "
              "have it on class Conveyor: Conveyor has no attribute Spacing\n"
              "oldest.json:0:0: error [lost-attribute] attribute Colour of class Belt of the old "
              "model is never mapped, but the latest model does not have it on class Conveyor: "
              "Conveyor has no attribute Colour\n"
              "rev2.txt:2:1: error [lost-class] class Roller of the old model ends as Pulley "
              "(renamed in revision 3.0), but the latest model has no class Pulley\n"
              "oldest.json:0:0: error [lost-class] class Motor of the old model is never "
              "renamed, but the latest model has no class Motor\n");
}

}  // namespace
