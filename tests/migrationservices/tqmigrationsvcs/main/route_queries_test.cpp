// Tests of the route queries: revisions, superclasses, partial routes, host failures, outputs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <tqplatform/safearray.h>

#include "main/main.h"
#include "store_builder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::TakeCurrentError;
using tq::test::Utf8OrNull;

// A host with a small class model that records its calls and can fail a chosen SuperClasses call.
class RecordingHost final : public tq::test::Counting<ITQMigrationCB> {
  public:
    // Names are matched exactly, case included. A class that is not listed has no superclasses.
    std::map<std::string, std::vector<std::string>> SuperClassesOf;
    std::map<std::string, std::map<std::string, std::string>>
        AttributesOf;              // class -> attribute -> value class
    int FailSuperClassesCall = 0;  // 1 for the first call, 0 for none
    // One line for each callback in order, such as "SuperClasses A" or "Validate A Entries [Key]";
    // tests compare these texts literally.
    std::vector<std::string> Calls;

    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR strClassName,
                                               SAFEARRAY** SuperClasses) override {
        // Recorded before the failure check, so a call that fails is listed too.
        Calls.push_back("SuperClasses " + Utf8OrNull(strClassName));
        *SuperClasses = nullptr;
        // The count runs over the host's whole life and clearing Calls does not reset it, so a
        // test that wants a second failure uses a new host.
        if (++super_class_calls_ == FailSuperClassesCall) {
            tq::test::SetForeignError(OLESTR("Class model unavailable"), OLESTR("Host"));
            return E_FAIL;
        }
        // Indexing adds an empty list for an unknown class, which then yields an array of no
        // elements and S_OK.
        const std::vector<std::string>& names = SuperClassesOf[Utf8OrNull(strClassName)];
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
        for (LONG index = 0; index < static_cast<LONG>(names.size()); ++index) {
            UniqueBstr name = tq::test::MakeBstr(names[static_cast<std::size_t>(index)]);
            SafeArrayPutElement(array, &index, name.Get());
        }
        *SuperClasses = array;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR strClassName, BSTR strAttribute, BSTR strIndex,
                                                VARIANT_BOOL* pbIsValid,
                                                BSTR* strReturnClass) override {
        Calls.push_back("Validate " + Utf8OrNull(strClassName) + " " + Utf8OrNull(strAttribute) +
                        " [" + Utf8OrNull(strIndex) + "]");
        // Looked up with find, so asking about an unknown class does not add it. An attribute
        // counts as valid even when its value class is empty, as for a last step that leads
        // nowhere. The returned string is detached and belongs to the caller.
        auto found_class = AttributesOf.find(Utf8OrNull(strClassName));
        bool valid = found_class != AttributesOf.end() &&
                     found_class->second.count(Utf8OrNull(strAttribute)) > 0;
        *pbIsValid = valid ? VARIANT_TRUE : VARIANT_FALSE;
        *strReturnClass =
            tq::test::MakeBstr(valid ? found_class->second[Utf8OrNull(strAttribute)] : "").Detach();
        return S_OK;
    }

  private:
    int super_class_calls_ = 0;
};

// A Class statement with its Route clauses.
void Class(CRevisionStore& store, const OLECHAR* version, const OLECHAR* name,
           const OLECHAR* maps_to, const std::vector<tq::test::RouteClause>& routes) {
    // A clause gives the route, its new text, then optionally the class the mapped route leads to
    // (or null) and the pairs of option renames.
    tq::test::AddClass(store, version, name, maps_to, routes);
}

class RouteQueryTest : public ::testing::Test {
  protected:
    // The trailing TakeCurrentError discards whatever error information is on the thread, so that
    // a test sees only what its own queries leave.
    void SetUp() override {
        service_ = tq::MakeObject<Main>();
        service_->Initialise(&host_);
        TakeCurrentError();
    }
    // Takes the callback away while host_ still exists.
    void TearDown() override {
        service_->Initialise(nullptr);
        TakeCurrentError();
    }

    // The answer as text, "<null>" when the output was left as passed (null).
    std::string Route(const OLECHAR* class_name, const OLECHAR* route, HRESULT expected = S_OK) {
        // The output has to start as null, since a query leaves one that is already set alone.
        UniqueBstr name(class_name);
        UniqueBstr text(route);
        UniqueBstr out;
        EXPECT_HR(expected, service_->MapRoute(name.Get(), text.Get(), out.Put()));
        return Utf8OrNull(out.Get());
    }
    // A query that finds no mapping also returns S_OK, so the default suits both outcomes and only
    // the text tells them apart.
    std::string Option(const OLECHAR* class_name, const OLECHAR* route, const OLECHAR* option,
                       HRESULT expected = S_OK) {
        UniqueBstr name(class_name);
        UniqueBstr text(route);
        UniqueBstr option_text(option);
        UniqueBstr out;
        EXPECT_HR(expected,
                  service_->MapRouteOption(name.Get(), text.Get(), option_text.Get(), out.Put()));
        return Utf8OrNull(out.Get());
    }

    // Declared before service_ and so destroyed after it; the service never holds a host that is
    // gone.
    RecordingHost host_;
    ComPtr<Main> service_;
};

// Revision 1 turns A's Size into Length and A into B. Revision 2 knows only B, so Length becomes
// Extent only if the new class name is carried along with the new route.
TEST_F(RouteQueryTest, RenamesChainThroughTheRevisionsAndTheClassRenames) {
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("A"), OLESTR("B"),
          {{OLESTR("Size"), OLESTR("Length")}});
    Class(MainInternals::Revisions(*service_), OLESTR("2"), OLESTR("B"), OLESTR("C"),
          {{OLESTR("Length"), OLESTR("Extent")}});
    EXPECT_EQ(Route(OLESTR("A"), OLESTR("Size")), "Extent");
    // Exact mappings need no host.
    EXPECT_EQ(host_.Calls, std::vector<std::string>{});
}

// Revision 1 renames A to B but says nothing of Size, which passes unchanged to revision 2 and is
// found there under B.
TEST_F(RouteQueryTest, TheClassRenameIsFollowedEvenWhereTheRouteIsNotMapped) {
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("A"), OLESTR("B"),
          {{OLESTR("Other"), OLESTR("Thing")}});
    Class(MainInternals::Revisions(*service_), OLESTR("2"), OLESTR("B"), OLESTR("C"),
          {{OLESTR("Size"), OLESTR("Extent")}});
    EXPECT_EQ(Route(OLESTR("A"), OLESTR("Size")), "Extent");
}

// S1 comes first but maps only Colour, so S2 supplies Second. The host lists a different
// superclass for B, which would give no answer if the renamed class were asked about instead of A.
TEST_F(RouteQueryTest, SuperclassesOfTheNamePassedAreTriedInOrder) {
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("A"), OLESTR("B"),
          {{OLESTR("Other"), OLESTR("Thing")}});
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("S2"), OLESTR("S2"),
          {{OLESTR("Size"), OLESTR("Second")}});
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("S1"), OLESTR("S1"),
          {{OLESTR("Colour"), OLESTR("Hue")}});
    host_.SuperClassesOf["A"] = {"S1", "S2"};
    host_.SuperClassesOf["B"] = {"Wrong"};
    EXPECT_EQ(Route(OLESTR("A"), OLESTR("Size")), "Second");
    ASSERT_FALSE(host_.Calls.empty());
    EXPECT_EQ(host_.Calls.front(), "SuperClasses A");
}

TEST_F(RouteQueryTest, ANullInputOrAnOutputAlreadySetAsksNothing) {
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("A"), OLESTR("B"),
          {{OLESTR("Size"), OLESTR("Length")}});
    UniqueBstr name(OLESTR("A"));
    UniqueBstr sentinel(OLESTR("caller's"));
    // Points at the sentinel's string without owning it, so comparing pointers later shows whether
    // a query replaced it.
    BSTR out = sentinel.Get();
    EXPECT_HR(S_OK, service_->MapRoute(name.Get(), nullptr, &out));
    EXPECT_HR(S_OK, service_->MapRoute(nullptr, name.Get(), &out));
    UniqueBstr unmapped(OLESTR("Unmapped"));
    // With a null output this route would send the query to the host; the empty call list below
    // shows that the set output stops it first.
    EXPECT_HR(S_OK, service_->MapRoute(name.Get(), unmapped.Get(), &out));
    EXPECT_EQ(out, sentinel.Get());
    EXPECT_EQ(host_.Calls, std::vector<std::string>{});
    // A missing output is an error even though the other arguments are valid, and for
    // MapRouteOption even when the option is null as well.
    EXPECT_HR(E_POINTER, service_->MapRoute(name.Get(), unmapped.Get(), nullptr));
    EXPECT_HR(E_POINTER, service_->MapRouteOption(name.Get(), unmapped.Get(), nullptr, nullptr));
}

TEST_F(RouteQueryTest, OptionsComeFromTheRouteMappingThatMapsTheRoute) {
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("A"), OLESTR("B"),
          {{OLESTR("Colour"), OLESTR("Colour"), nullptr, {{OLESTR("Red"), OLESTR("Crimson")}}}});
    Class(MainInternals::Revisions(*service_), OLESTR("2"), OLESTR("B"), OLESTR("B"),
          {{OLESTR("Colour"), OLESTR("Shade"), nullptr, {{OLESTR("Crimson"), OLESTR("DarkRed")}}}});
    // Revision 1 maps Colour to itself yet still supplies Red to Crimson; revision 2 then takes
    // Crimson to DarkRed.
    EXPECT_EQ(Option(OLESTR("A"), OLESTR("Colour"), OLESTR("Red")), "DarkRed");
    EXPECT_EQ(host_.Calls, std::vector<std::string>{});
    // The route maps but the option does not: the superclass and partial steps are still tried.
    EXPECT_EQ(Option(OLESTR("A"), OLESTR("Colour"), OLESTR("Blue")), "<null>");
    ASSERT_FALSE(host_.Calls.empty());
    EXPECT_EQ(host_.Calls.front(), "SuperClasses A");
}

TEST_F(RouteQueryTest, APatternIsTakenOnlyWhenTheHostValidatesIt) {
    // The star stands for the index and is carried over: Items(Key).Size becomes the candidate
    // Entries(Key).Length. The host knows no attributes at first, so the candidate is dropped and
    // the answer is null.
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("A"), OLESTR("A"),
          {{OLESTR("Items(*).Size"), OLESTR("Entries(*).Length")}});
    EXPECT_EQ(Route(OLESTR("A"), OLESTR("Items(Key).Size")), "<null>");
    host_.AttributesOf["A"]["Entries"] = "Entry";
    host_.AttributesOf["Entry"]["Length"] = "";
    // Forgets the callbacks of the rejected attempt, so the list below holds those of the second
    // query alone.
    host_.Calls.clear();
    EXPECT_EQ(Route(OLESTR("A"), OLESTR("Items(Key).Size")), "Entries(Key).Length");
    // Validation goes step by step: Entries on A returns the class Entry, and Length is then
    // checked in that class with an empty index.
    const std::vector<std::string> expected = {"Validate A Entries [Key]",
                                               "Validate Entry Length []"};
    EXPECT_EQ(host_.Calls, expected);
}

TEST_F(RouteQueryTest, APartialRouteIsCompletedInTheClassItsStepsLeadTo) {
    // Item(1) matches the clause and becomes Items(1), leading to Element. The rest, Size, is
    // mapped in Element to Length, and the two parts are joined.
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("A"), OLESTR("A"),
          {{OLESTR("Item(*)"), OLESTR("Items(*)"), OLESTR("Element")}});
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("Element"), OLESTR("Element"),
          {{OLESTR("Size"), OLESTR("Length")}});
    host_.AttributesOf["Element"]["Length"] = "";
    host_.AttributesOf["A"]["Items"] = "Element";
    EXPECT_EQ(Route(OLESTR("A"), OLESTR("Item(1).Size")), "Items(1).Length");
}

TEST_F(RouteQueryTest, AHostFailureInThePartialStepFailsMapRouteButNotMapRouteOption) {
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("A"), OLESTR("A"),
          {{OLESTR("Other"), OLESTR("Thing")}});
    // The first SuperClasses call (the inherited step) succeeds; the second (the partial step)
    // fails.
    host_.FailSuperClassesCall = 2;
    EXPECT_EQ(Route(OLESTR("A"), OLESTR("Size"), E_FAIL), "<null>");
    tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Source, "TQMigrationSvcs::MapRoute");
    EXPECT_NE(error.Description.find(
                  "<TQError Desc=\"Class model unavailable\" Src=\"Host\" HR=\"E_FAIL\" />"),
              std::string::npos)
        << error.Description;

    // A new host, because host_ has already counted past its failing call and would now succeed.
    RecordingHost second_host;
    second_host.FailSuperClassesCall = 2;
    service_->Initialise(&second_host);
    EXPECT_EQ(Option(OLESTR("A"), OLESTR("Size"), OLESTR("x")), "<null>");
    // The failure's chain is left as the thread's error information.
    EXPECT_NE(TakeCurrentError().Description.find("Class model unavailable"), std::string::npos);
    // The local hosts must be replaced before they go out of scope, as the service would otherwise
    // be left with a dead callback at TearDown.
    service_->Initialise(&host_);

    // A failure in the inherited step fails both.
    RecordingHost failing_first;
    failing_first.FailSuperClassesCall = 1;
    service_->Initialise(&failing_first);
    EXPECT_EQ(Option(OLESTR("A"), OLESTR("Size"), OLESTR("x"), E_FAIL), "<null>");
    EXPECT_EQ(TakeCurrentError().Source, "TQMigrationSvcs::MapRouteOption");
    service_->Initialise(&host_);
}

// A and B name each other as superclass and neither maps Size. A walk that did not notice the
// repeat would never return; the query must end with S_OK and no answer.
TEST_F(RouteQueryTest, ASuperclassCycleEnds) {
    Class(MainInternals::Revisions(*service_), OLESTR("1"), OLESTR("A"), OLESTR("A"),
          {{OLESTR("Other"), OLESTR("Thing")}});
    host_.SuperClassesOf["A"] = {"B"};
    host_.SuperClassesOf["B"] = {"A"};
    EXPECT_EQ(Route(OLESTR("A"), OLESTR("Size")), "<null>");
}

}  // namespace

}  // namespace tq
