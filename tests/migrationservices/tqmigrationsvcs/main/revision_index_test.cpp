// The service's revision name index: made by every load that read all its files, gone with the
// store it was made over, and answering as the walk over every revision does.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <tqplatform/paths.h>
#include <tqplatform/safearray.h>

#include "allocation_failure.h"
#include "fake_host.h"
#include "main/main.h"
#include "scratch_folder.h"
#include "store_builder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::TakeCurrentError;
using tq::test::U8;

class RevisionIndexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_.Write("rev1.txt",
                       "Version \"1\"\nClass \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }\n");
        scratch_.Write("rev2.txt",
                       "Version \"2\"\nClass \"b\" MapsTo \"C\" { Route \"x\" MapsTo \"y\" }\n"
                       "{ Enum \"E\" MapsTo \"F\" { Option \"Red\" MapsTo \"Crimson\" } }\n");
        scratch_.Write("load.txt", R"({ FileName "rev1" FileName "rev2" })");
        scratch_.Write("missing_load.txt", R"({ FileName "rev1" FileName "absent" })");
        service_ = tq::MakeObject<Main>();
        TakeCurrentError();
    }
    void TearDown() override { TakeCurrentError(); }

    HRESULT Load(const char* load_file) {
        UniqueBstr path(OleStringView(tq::PathToOle(scratch_.Path() / load_file)));
        const HRESULT result = service_->LoadRevisionMappingFiles(path.Get());
        TakeCurrentError();
        return result;
    }
    bool HasIndex() const { return MainInternals::HasIndex(*service_); }
    std::string MapClass(const char* name) {
        UniqueBstr argument = tq::test::MakeBstr(name);
        UniqueBstr answer;
        EXPECT_HR(S_OK, service_->MapClass(argument.Get(), answer.Put()));
        return U8(answer.View());
    }

    tq::test::ScratchFolder scratch_{"tq_revision_index_"};
    ComPtr<Main> service_;
};

TEST_F(RevisionIndexTest, ALoadThatReadEveryFileMakesTheIndex) {
    EXPECT_FALSE(HasIndex());
    ASSERT_HR(S_OK, Load("load.txt"));
    EXPECT_TRUE(HasIndex());
    EXPECT_EQ(MapClass("a"), "C");
    // Reading the store leaves the index.
    const Main& loaded = *service_;
    EXPECT_EQ(MainInternals::Revisions(loaded).size(), 2U);
    EXPECT_TRUE(HasIndex());
}

// A failed load keeps the files read whole before the failure, and no index: the queries walk
// every revision of what it kept.
TEST_F(RevisionIndexTest, AFailedLoadLeavesNoIndex) {
    ASSERT_HR(S_OK, Load("load.txt"));
    ASSERT_TRUE(HasIndex());
    EXPECT_NE(Load("missing_load.txt"), S_OK);
    EXPECT_FALSE(HasIndex());
    EXPECT_EQ(MapClass("A"), "B");
}

// A store handed out to be changed may no longer be the one the index describes: the index goes,
// and the answers follow the changed store.
TEST_F(RevisionIndexTest, AStoreHandedOutForChangesDropsTheIndex) {
    ASSERT_HR(S_OK, Load("load.txt"));
    ASSERT_TRUE(HasIndex());
    tq::test::AddClass(MainInternals::Revisions(*service_), "3", "C", "D");
    EXPECT_FALSE(HasIndex());
    EXPECT_EQ(MapClass("A"), "D");
    ASSERT_HR(S_OK, Load("load.txt"));
    EXPECT_TRUE(HasIndex());
    EXPECT_EQ(MapClass("A"), "C");
}

// Through the index as through the full walk, a query that runs out of memory answers
// E_OUTOFMEMORY, and one that does not gives its answer.
TEST_F(RevisionIndexTest, EveryQueryThroughTheIndexAnswersOutOfMemoryOrItsAnswer) {
    ASSERT_HR(S_OK, Load("load.txt"));
    tq::test::FakeHost host;
    ASSERT_HR(S_OK, service_->Initialise(&host));
    UniqueBstr a = tq::test::MakeBstr("a");
    UniqueBstr x = tq::test::MakeBstr("x");
    UniqueBstr e = tq::test::MakeBstr("E");
    UniqueBstr red = tq::test::MakeBstr("Red");
    struct Query {
        const char* Name;
        std::function<HRESULT(BSTR*)> Call;
        const char* Expected;
    };
    const Query queries[] = {
        {"MapClass", [&](BSTR* out) { return service_->MapClass(a.Get(), out); }, "C"},
        {"MapEnumeration", [&](BSTR* out) { return service_->MapEnumeration(e.Get(), out); }, "F"},
        {"MapEnumerationOption",
         [&](BSTR* out) { return service_->MapEnumerationOption(e.Get(), red.Get(), out); },
         "Crimson"},
        {"MapRoute", [&](BSTR* out) { return service_->MapRoute(a.Get(), x.Get(), out); }, "y"},
    };
    for (const Query& query : queries) {
        SCOPED_TRACE(query.Name);
        UniqueBstr answer;
        tq::test::TryEveryAllocation([&] { return query.Call(answer.Put()); },
                                     [&](bool failed) {
                                         ASSERT_TRUE(HasIndex());
                                         if (failed) {
                                             EXPECT_EQ(answer.Get(), nullptr);
                                         } else {
                                             EXPECT_EQ(U8(answer.View()), query.Expected);
                                         }
                                     });
    }
    SCOPED_TRACE("get_ScriptNames");
    tq::test::TryEveryAllocation(
        [&] {
            SAFEARRAY* names = nullptr;
            const HRESULT result = service_->get_ScriptNames(a.Get(), &names);
            UniqueSafeArray owned = UniqueSafeArray::Adopt(names);
            return result;
        },
        [&](bool /*failed*/) { EXPECT_TRUE(HasIndex()); });
    ASSERT_HR(S_OK, service_->Initialise(nullptr));
}

}  // namespace

}  // namespace tq
