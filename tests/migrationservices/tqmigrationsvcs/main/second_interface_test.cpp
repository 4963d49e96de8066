// Tests of the service's second interface: the load with its log where the host says, the host's
// progress callback and what the host may do from inside it, and the summary of the last load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <tqplatform/bstr.h>
#include <tqplatform/implements.h>
#include <tqplatform/paths.h>
#include <tqplatform/safearray.h>
#include <tqplatform/variant.h>

#include "main/main.h"
#include "scratch_folder.h"
#include "store_dump.h"
#include "test_support.h"

namespace tq {

namespace {

namespace fs = std::filesystem;
using tq::test::TakeCurrentError;

// Binary mode keeps line ends as they were written. A file that cannot be opened yields an empty
// string, not an error, so a missing log and an empty one read alike.
std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The log without its first line, which holds the time of the write.
std::string LogAfterItsTime(const fs::path& path) {
    // A log with no line end gives an empty string too: "time\nrest" becomes "rest", but "time"
    // alone becomes "".
    const std::string log = ReadBytes(path);
    const std::size_t end = log.find('\n');
    return end == std::string::npos ? std::string() : log.substr(end + 1);
}

UniqueBstr PathText(const fs::path& path) {
    return UniqueBstr(OleStringView(tq::PathToOle(path)));
}

// A host callback that also hears of a load's progress, and may act on the service from there.
class ProgressHost final
    : public tq::Implements<ProgressHost, ITQMigrationCB, ITQMigrationProgress> {
  public:
    HRESULT STDMETHODCALLTYPE get_SuperClasses(BSTR /*strClassName*/,
                                               SAFEARRAY** SuperClasses) override {
        *SuperClasses = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ValidateAttribute(BSTR /*strClassName*/, BSTR /*strAttribute*/,
                                                BSTR /*strIndex*/, VARIANT_BOOL* pbIsValid,
                                                BSTR* /*strReturnClass*/) override {
        *pbIsValid = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LoadProgress(LONG lFilesRead, LONG lFilesListed) override {
        Reports.push_back(std::to_string(lFilesRead) + "/" + std::to_string(lFilesListed));
        if (OnProgress) {
            OnProgress(lFilesRead);
        }
        return Answer;
    }

    std::vector<std::string> Reports;
    std::function<void(LONG)> OnProgress;
    HRESULT Answer = S_OK;
};

class SecondInterfaceTest : public ::testing::Test {
  protected:
    // The load file names three revisions. Version 1 maps class A to B and version 2 maps B to C,
    // so A reads as B after the first file and as C after the second. Version 3 holds just an
    // enumeration and leaves that answer alone. The callback test depends on this chain.
    void SetUp() override {
        ASSERT_HR(S_OK, CreateMigrationService(IID_ITQMigrationSvcs2, service_.PutVoid()));
        TakeCurrentError();
        scratch_.Write("load.txt", "FileName \"rev1\" FileName \"rev2\" FileName \"rev3\" }");
        scratch_.Write("rev1.txt",
                       "Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }");
        scratch_.Write("rev2.txt",
                       "Version \"2\" Class \"B\" MapsTo \"C\" { Route \"x\" MapsTo \"z\" }");
        scratch_.Write("rev3.txt",
                       "Version \"3\" { Enum \"E\" MapsTo \"F\" { Option \"o\" MapsTo \"p\" } }");
    }
    void TearDown() override { TakeCurrentError(); }

    HRESULT LoadWithLog(const OLECHAR* log_path) {
        UniqueBstr load = PathText(folder_ / "load.txt");
        UniqueBstr log(log_path == nullptr ? OleStringView() : OleStringView(log_path));
        // Null and empty are separate inputs here. The null is passed by hand, so the case does
        // not depend on what a UniqueBstr built from a default view holds.
        return service_->LoadRevisionMappingFilesWithLog(load.Get(),
                                                         log_path == nullptr ? nullptr : log.Get());
    }
    HRESULT LoadWithLog(const fs::path& log_path) {
        return LoadWithLog(tq::PathToOle(log_path).c_str());
    }
    HRESULT Load() {
        UniqueBstr load = PathText(folder_ / "load.txt");
        return service_->LoadRevisionMappingFiles(load.Get());
    }
    // Both casts are static and unchecked: the inner goes up to the first interface, the outer
    // down to Main. They hold because CreateMigrationService makes the service as a Main.
    std::string Store() {
        return tq::test::DumpStore(MainInternals::Revisions(
            *static_cast<Main*>(static_cast<ITQMigrationSvcs*>(service_.Get()))));
    }
    std::string MapClass(const char* name) {
        UniqueBstr class_name = tq::test::MakeBstr(name);
        UniqueBstr answer;
        EXPECT_HR(S_OK, service_->MapClass(class_name.Get(), answer.Put()));
        return tq::test::Utf8OrNull(answer.Get());
    }

    // Order matters: folder_ is bound from scratch_, so scratch_ must be declared before it.
    // service_ comes last and is therefore destroyed before the folder.
    tq::test::ScratchFolder scratch_{"tq_second_"};
    const fs::path& folder_ = scratch_.Path();
    ComPtr<ITQMigrationSvcs2> service_;
};

TEST_F(SecondInterfaceTest, TheLogGoesWhereTheHostSaysOrNowhere) {
    // The first load method's log is what the others must write, wherever they write it.
    ASSERT_HR(S_OK, Load());
    const std::string store = Store();
    const std::string expected_log = LogAfterItsTime(folder_ / "MigrationRevision.log");
    // An empty expected log would let the comparison in the loop pass with an empty file, so the
    // text is checked first.
    ASSERT_NE(expected_log.find("VersionName 3"), std::string::npos) << expected_log;
    fs::remove(folder_ / "MigrationRevision.log");

    fs::create_directories(folder_ / "logs");
    struct Case {
        const char* Name;
        bool Null;
        std::string LogPath;  // relative to the folder; empty for an empty path
    };
    const Case cases[] = {
        {"null", true, ""},
        {"empty", false, ""},
        {"another folder", false, "logs/load.log"},
        {"the usual name beside the load file", false, "MigrationRevision.log"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        const fs::path log_path = folder_ / tq::PathFromUtf8(test_case.LogPath);
        // Null and empty both have an empty LogPath, so the flag is tested first. For these two,
        // log_path is just the scratch folder and goes unused.
        HRESULT hr = test_case.Null              ? LoadWithLog(static_cast<const OLECHAR*>(nullptr))
                     : test_case.LogPath.empty() ? LoadWithLog(OLESTR(""))
                                                 : LoadWithLog(log_path);
        EXPECT_HR(S_OK, hr);
        EXPECT_FALSE(TakeCurrentError().Present);
        EXPECT_EQ(Store(), store);
        // The walk enters subfolders as well, so a log written beside the load file instead of in
        // logs is found too. The fixture's inputs are told apart by their .txt ending.
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            if (entry.is_regular_file() && entry.path().extension() != ".txt") {
                files.push_back(
                    tq::Utf16ToUtf8(tq::PathToOle(fs::relative(entry.path(), folder_))));
            }
        }
        if (test_case.LogPath.empty()) {
            EXPECT_TRUE(files.empty()) << files.front();
        } else {
            // The count does not say which file was found; the next check does, because a log
            // written elsewhere would leave log_path reading as empty.
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(LogAfterItsTime(log_path), expected_log);
            fs::remove(log_path);
        }
    }
}

TEST_F(SecondInterfaceTest, FailuresReadAsTheFirstLoadMethodsDo) {
    // The same chain, under the second method's name.
    struct Case {
        const char* Name;
        std::function<void(const fs::path&)> Prepare;
    };
    const Case cases[] = {
        {"a listed file missing", [](const fs::path& folder) { fs::remove(folder / "rev2.txt"); }},
        {"a syntax error",
         [](const fs::path& folder) {
             std::ofstream(folder / "rev2.txt") << "Version \"2\" Class }";
         }},
        {"a log that cannot be created",
         [](const fs::path& folder) {
             // A folder under the log's name cannot be opened as a file, and the folder inside it
             // keeps a plain remove from clearing the way.
             fs::create_directories(folder / "MigrationRevision.log" / "in the way");
         }},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        tq::test::ScratchFolder case_folder{std::string("tq_second_") + test_case.Name};
        for (const char* name : {"load.txt", "rev1.txt", "rev2.txt", "rev3.txt"}) {
            fs::copy_file(folder_ / name, case_folder.Path() / name);
        }
        test_case.Prepare(case_folder.Path());
        UniqueBstr load = PathText(case_folder.Path() / "load.txt");
        // The second method is given the path that the first picks by itself, beside the load
        // file, so both meet the same obstacle and their descriptions can be compared word for
        // word.
        UniqueBstr log = PathText(case_folder.Path() / "MigrationRevision.log");

        const HRESULT first = service_->LoadRevisionMappingFiles(load.Get());
        // Error information has one slot per thread, so it is taken before the second load can
        // replace it. The store is dumped now for the same reason: both loads use one service.
        const tq::test::ErrorSnapshot first_error = TakeCurrentError();
        const std::string first_store = Store();
        const HRESULT second = service_->LoadRevisionMappingFilesWithLog(load.Get(), log.Get());
        const tq::test::ErrorSnapshot second_error = TakeCurrentError();

        // Needed because two loads that both succeeded would agree as well.
        EXPECT_TRUE(FAILED(first));
        EXPECT_HR(first, second);
        EXPECT_EQ(first_error.Source, "TQMigrationSvcs::LoadRevisionMappingFiles");
        EXPECT_EQ(second_error.Source, "TQMigrationSvcs::LoadRevisionMappingFilesWithLog");
        EXPECT_EQ(second_error.Description, first_error.Description);
        EXPECT_EQ(Store(), first_store);
    }
}

// Installed applications keep their mapping files where they cannot write: a load without a
// log never tries to create one. (A folder in the log's place stands for a read-only folder,
// which would not stop the super-user.)
TEST_F(SecondInterfaceTest, MappingFilesWhereNoLogCanBeWrittenLoadWithoutALog) {
    fs::create_directories(folder_ / "MigrationRevision.log" / "in the way");
    // Shows that the folder does stop a load that writes its usual log; without this, the success
    // below would prove nothing.
    EXPECT_TRUE(FAILED(Load()));
    TakeCurrentError();
    EXPECT_HR(S_OK, LoadWithLog(OLESTR("")));
    EXPECT_FALSE(TakeCurrentError().Present);
    EXPECT_EQ(MapClass("A"), "C");
}

TEST_F(SecondInterfaceTest, TheHostHearsOfEveryFileReadAndOnlyFromTheSecondMethod) {
    struct Case {
        const char* Name;
        std::function<void(const fs::path&)> Prepare;
        std::vector<std::string> Reports;
    };
    // The first report comes after the load file is parsed, since it already gives the number
    // listed, but before a revision file is read. With rev2 missing, rev1 is still reported as 1/3
    // and the failure ends the reports. A load file that does not parse gives no number, so
    // nothing is reported.
    const Case cases[] = {
        {"all read", [](const fs::path&) {}, {"0/3", "1/3", "2/3", "3/3"}},
        {"the second file missing",
         [](const fs::path& folder) { fs::remove(folder / "rev2.txt"); },
         {"0/3", "1/3"}},
        {"a syntax error in the load file",
         [](const fs::path& folder) { std::ofstream(folder / "load.txt") << "FileName }"; },
         {}},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        tq::test::ScratchFolder case_folder{std::string("tq_progress_") + test_case.Name};
        for (const char* name : {"load.txt", "rev1.txt", "rev2.txt", "rev3.txt"}) {
            fs::copy_file(folder_ / name, case_folder.Path() / name);
        }
        test_case.Prepare(case_folder.Path());
        UniqueBstr load = PathText(case_folder.Path() / "load.txt");
        ComPtr<ProgressHost> host = tq::MakeObject<ProgressHost>();
        ASSERT_HR(S_OK, service_->Initialise(host.Get()));

        // The first method runs with the same host in place and must stay silent. Neither load's
        // result is checked, since two of the three cases fail on purpose.
        service_->LoadRevisionMappingFiles(load.Get());
        TakeCurrentError();
        EXPECT_TRUE(host->Reports.empty());
        service_->LoadRevisionMappingFilesWithLog(load.Get(), nullptr);
        TakeCurrentError();
        EXPECT_EQ(host->Reports, test_case.Reports);
        ASSERT_HR(S_OK, service_->Initialise(nullptr));
    }
}

TEST_F(SecondInterfaceTest, WhatTheHostDoesFromItsProgressCallback) {
    ComPtr<ProgressHost> host = tq::MakeObject<ProgressHost>();
    ASSERT_HR(S_OK, service_->Initialise(host.Get()));
    UniqueBstr load = PathText(folder_ / "load.txt");
    std::vector<std::string> seen;
    std::vector<HRESULT> nested_loads;
    // Runs inside the outer load, once per report: four times for three files. It captures locals
    // by reference, so it must not be called once the test body has ended.
    host->OnProgress = [&](LONG files_read) {
        // Queries see the files read so far; a second load would replace the store under this
        // one, and is refused.
        seen.push_back(MapClass("A"));
        nested_loads.push_back(service_->LoadRevisionMappingFilesWithLog(load.Get(), nullptr));
        nested_loads.push_back(service_->LoadRevisionMappingFiles(load.Get()));
        const tq::test::ErrorSnapshot error = TakeCurrentError();
        EXPECT_NE(error.Description.find("Mapping files cannot be loaded while a load of this "
                                         "service is running (called from inside a host "
                                         "callback)"),
                  std::string::npos)
            << error.Description;
        if (files_read == 1) {
            // Taking the callback away does not end the progress reports of the running load.
            EXPECT_HR(S_OK, service_->Initialise(nullptr));
        }
    };
    // A failed report changes nothing.
    host->Answer = E_FAIL;
    EXPECT_HR(S_OK, service_->LoadRevisionMappingFilesWithLog(load.Get(), nullptr));
    // One entry per report: no mapping before a file is read, B after rev1, C after rev2, and C
    // again after rev3, which holds no class. The two refused loads in each of the four reports
    // make the eight results below.
    EXPECT_EQ(seen, (std::vector<std::string>{"<null>", "B", "C", "C"}));
    EXPECT_EQ(nested_loads, std::vector<HRESULT>(8, E_UNEXPECTED));
    // The callback was taken away at 1/3, yet 2/3 and 3/3 still arrive, while the service holds
    // none once the load is over. The running load therefore does not depend on the held callback.
    EXPECT_EQ(host->Reports.size(), 4u);
    EXPECT_EQ(MainInternals::Callback(
                  *static_cast<Main*>(static_cast<ITQMigrationSvcs*>(service_.Get()))),
              nullptr);
    // After the load, loads are welcome again.
    EXPECT_HR(S_OK, service_->LoadRevisionMappingFilesWithLog(load.Get(), nullptr));
}

TEST_F(SecondInterfaceTest, AHostThatLetsGoOfTheServiceDuringTheLoadGetsItsAnswerFirst) {
    ComPtr<ProgressHost> host = tq::MakeObject<ProgressHost>();
    ASSERT_HR(S_OK, service_->Initialise(host.Get()));
    UniqueBstr load = PathText(folder_ / "load.txt");
    // Detach hands over the reference without releasing it, so the Release in the handler drops
    // the last one the test holds, and the fixture will not release it again.
    ITQMigrationSvcs2* service = service_.Detach();
    host->OnProgress = [&](LONG files_read) {
        // The handler runs four times, and a second Release would give back a reference the test
        // does not own.
        if (files_read == 0) {
            service->Release();
        }
    };
    // The load has to keep the object alive until it returns. After that, service may point to a
    // destroyed object and must not be used; the reports are read from the host, which the test
    // still holds.
    EXPECT_HR(S_OK, service->LoadRevisionMappingFilesWithLog(load.Get(), nullptr));
    EXPECT_EQ(host->Reports.size(), 4u);
}

// The summary as name=count pairs, checking its shape on the way.
std::string Summary(ITQMigrationSvcs2* service) {
    UniqueSafeArray summary;
    // The checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value. They do not stop on failure, so reads that depend on a type need their own
    // guards below.
    EXPECT_HR(S_OK, service->get_LoadSummary(summary.Put()));
    if (!summary) {
        return "(none)";
    }
    LONG lower = 0;
    LONG upper = 0;
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetDim(summary.Get()), 1u);
    EXPECT_HR(S_OK, SafeArrayGetVartype(summary.Get(), &type));
    EXPECT_EQ(type, VT_VARIANT);
    EXPECT_HR(S_OK, SafeArrayGetLBound(summary.Get(), 1, &lower));
    EXPECT_HR(S_OK, SafeArrayGetUBound(summary.Get(), 1, &upper));
    EXPECT_EQ(lower, 1);
    std::string text;
    for (LONG index = lower; index <= upper; ++index) {
        UniqueVariant pair;
        // SafeArrayGetElement copies the element out, inner array included, so the copy is the
        // caller's to clear; UniqueVariant does that.
        EXPECT_HR(S_OK, SafeArrayGetElement(summary.Get(), &index, pair.Get()));
        if (pair.Type() != (VT_ARRAY | VT_VARIANT)) {
            ADD_FAILURE() << "element " << index << " is of type " << pair.Type();
            continue;
        }
        // Borrowed from pair, which owns the array: it must not be destroyed here and is good
        // until this turn of the loop ends.
        SAFEARRAY* fields = V_ARRAY(pair.Get());
        LONG first = 0;
        LONG last = 0;
        EXPECT_HR(S_OK, SafeArrayGetLBound(fields, 1, &first));
        EXPECT_HR(S_OK, SafeArrayGetUBound(fields, 1, &last));
        EXPECT_EQ(first, 1);
        EXPECT_EQ(last, 2);
        UniqueVariant name;
        UniqueVariant count;
        LONG name_index = 1;
        LONG count_index = 2;
        EXPECT_HR(S_OK, SafeArrayGetElement(fields, &name_index, name.Get()));
        EXPECT_HR(S_OK, SafeArrayGetElement(fields, &count_index, count.Get()));
        EXPECT_EQ(name.Type(), VT_BSTR);
        EXPECT_EQ(count.Type(), VT_I4);
        // V_BSTR and V_I4 read a union without checking its type, so a wrong type must be kept
        // away from them.
        if (name.Type() == VT_BSTR && count.Type() == VT_I4) {
            text += (text.empty() ? "" : " ") + tq::test::Utf8OrNull(V_BSTR(name.Get())) + "=" +
                    std::to_string(V_I4(count.Get()));
        }
    }
    return text;
}

TEST_F(SecondInterfaceTest, TheSummaryCountsWhatTheLastLoadLeft) {
    // A service that has loaded nothing still gives eight pairs with zero counts, not a null
    // array.
    EXPECT_EQ(Summary(service_.Get()),
              "Files=0 Revisions=0 Classes=0 Routes=0 Enumerations=0 Options=0 Scripts=0 "
              "Duplicates=0");
    // Two files of one version, with a route option, scripts, and duplicates of each kind.
    scratch_.Write("load.txt", "FileName \"a\" FileName \"b\" FileName \"c\" }");
    // Gives one class, two routes, two scripts, one enumeration and three options: o1 on the
    // route, x and z in the enumeration.
    scratch_.Write("a.txt",
                   "Version \"1\"\n"
                   "Class \"A\" MapsTo \"B\" { Route \"r\" MapsTo \"s\" { Option \"o1\" MapsTo "
                   "\"p1\" } Route \"t\" MapsTo \"u\" }\n"
                   "Script \"s1\" AppliesTo { \"A\" }\n"
                   "Script \"s2\" AppliesTo { \"A\" }\n"
                   "{ Enum \"E\" MapsTo \"F\" { Option \"x\" MapsTo \"y\" Option \"z\" MapsTo "
                   "\"w\" } }\n");
    // Adds to the same version. The second A is a duplicate, and its route q is dropped with it. B
    // is new and keeps one route r, while the repeated r and the second E are duplicates. That
    // makes two classes, 2 + 1 = 3 routes and three duplicates.
    scratch_.Write("b.txt",
                   "Version \"1\"\n"
                   "Class \"A\" MapsTo \"Other\" { Route \"q\" MapsTo \"v\" }\n"
                   "Class \"B\" MapsTo \"C\" { Route \"r\" MapsTo \"s\" Route \"r\" MapsTo "
                   "\"s2\" }\n"
                   "{ Enum \"E\" MapsTo \"G\" }\n");
    scratch_.Write("c.txt", "Version \"2\" Class }");
    // c.txt does not parse, so it counts neither as a file nor as a revision, but what a.txt and
    // b.txt left stays counted.
    EXPECT_TRUE(FAILED(Load()));
    TakeCurrentError();
    EXPECT_EQ(Summary(service_.Get()),
              "Files=2 Revisions=1 Classes=2 Routes=3 Enumerations=1 Options=3 Scripts=2 "
              "Duplicates=3")
        << Store();

    // Counts start afresh with the next load: class B and the three duplicates are gone. Using the
    // other load method shows that the summary follows both.
    scratch_.Write("load.txt", "FileName \"a\" }");
    ASSERT_HR(S_OK, LoadWithLog(OLESTR("")));
    EXPECT_EQ(Summary(service_.Get()),
              "Files=1 Revisions=1 Classes=1 Routes=2 Enumerations=1 Options=3 Scripts=2 "
              "Duplicates=0");

    // A load file that lists nothing is a failure, and even so the earlier counts are not kept.
    scratch_.Write("load.txt", "}");
    EXPECT_TRUE(FAILED(Load()));
    TakeCurrentError();
    EXPECT_EQ(Summary(service_.Get()),
              "Files=0 Revisions=0 Classes=0 Routes=0 Enumerations=0 Options=0 Scripts=0 "
              "Duplicates=0");

    EXPECT_HR(E_POINTER, service_->get_LoadSummary(nullptr));
    EXPECT_EQ(TakeCurrentError().Description,
              "<TQError Desc=\"Invalid pointer passed to method TQMigrationSvcs::get_LoadSummary\" "
              "Src=\"TQMigrationSvcs::get_LoadSummary\" HR=\"E_POINTER\" />");
}

}  // namespace

}  // namespace tq
