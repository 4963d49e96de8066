// Every allocation of a load and of each query made to fail in turn: each run must answer
// E_OUTOFMEMORY or succeed, and leave the store as a load can leave it. Then every file read
// and every write of the revision log, failing in turn: the load fails with the system's
// code and says which step failed.
//
// POSIX only: there the platform's string and array allocators and its files are ours and
// take part in the injected failures; on Windows they are the system's.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <tqplatform/paths.h>
#include <tqplatform/variant.h>

#include "allocation_failure.h"
#include "fake_host.h"
#include "file_failure.h"
#include "main/main.h"
#include "scratch_folder.h"
#include "store_dump.h"
#include "test_support.h"

namespace tq {
namespace {

namespace fs = std::filesystem;
using tq::test::DumpStore;
using tq::test::TakeCurrentError;
using tq::test::U8;

constexpr const char* kOutOfMemoryElement = "<E_OUTOFMEMORY>";

// The elements of a vector of VARIANTs: each string's text, or kOutOfMemoryElement.
std::vector<std::string> Elements(SAFEARRAY* array) {
    std::vector<std::string> elements;
    if (array == nullptr) {
        return elements;
    }
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    for (LONG index = lower; index <= upper; ++index) {
        UniqueVariant element;
        EXPECT_HR(S_OK, SafeArrayGetElement(array, &index, element.Get()));
        if (V_VT(element.Get()) == VT_ERROR && V_ERROR(element.Get()) == E_OUTOFMEMORY) {
            elements.emplace_back(kOutOfMemoryElement);
        } else {
            EXPECT_EQ(V_VT(element.Get()), VT_BSTR);
            elements.push_back(
                V_VT(element.Get()) == VT_BSTR
                    ? U8(OleStringView(V_BSTR(element.Get()), SysStringLen(V_BSTR(element.Get()))))
                    : "");
        }
    }
    return elements;
}

const char* const kPlantFiles[] = {"load.txt", "rev2_0.txt", "rev3_0.txt", "rev3_1.txt"};

class FailureInjectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* file : kPlantFiles) {
            fs::copy_file(fs::path(TQ_PLANT_EXAMPLES) / file, folder_ / file);
        }
        service_ = tq::MakeObject<Main>();
        TakeCurrentError();
    }
    void TearDown() override { TakeCurrentError(); }

    HRESULT Load(const fs::path& load_file) {
        UniqueBstr path(OleStringView(tq::PathToOle(load_file)));
        return service_->LoadRevisionMappingFiles(path.Get());
    }

    // The stores a load can leave behind: each file replaces the store once read whole, so a
    // load that stopped part way leaves the first k listed files, for k from 0 to all of them.
    std::set<std::string> StoresOfPartialLoads() {
        const char* const listed[] = {"rev2_0", "rev3_0", "rev3_1"};
        std::set<std::string> stores;
        std::string list;
        stores.insert("");
        for (const char* name : listed) {
            list += std::string("FileName \"") + name + "\"\n";
            scratch_.Write("partial_load.txt", "{\n" + list + "}\n");
            EXPECT_HR(S_OK, Load(folder_ / "partial_load.txt"));
            stores.insert(DumpStore(MainInternals::Revisions(*service_)));
        }
        return stores;
    }

    std::set<std::string> FolderContents() const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    tq::test::ScratchFolder scratch_{"tq_injection_"};
    const fs::path& folder_ = scratch_.Path();
    ComPtr<Main> service_;
};

// What the test compares: after a failed run, the whole store (every record and field) must
// be one that stopping after a whole file can leave - empty, or the first one, two or all
// three files - never a file half merged; after the run without a failure it must be exactly
// what an uninjected load makes. The revision log is not compared: it holds the time of day.
TEST_F(FailureInjectionTest, ALoadLeavesTheStoreEmptyOrAsFarAsAWholeFile) {
    const std::set<std::string> possible = StoresOfPartialLoads();
    ASSERT_HR(S_OK, Load(folder_ / "load.txt"));
    const std::string loaded = DumpStore(MainInternals::Revisions(*service_));
    ASSERT_FALSE(loaded.empty());

    // Made before arming, so that only the load's own allocations are counted.
    UniqueBstr load_path(OleStringView(tq::PathToOle(folder_ / "load.txt")));
    std::int64_t allocations = tq::test::TryEveryAllocation(
        [&] { return service_->LoadRevisionMappingFiles(load_path.Get()); },
        [&](bool failed) {
            std::string store = DumpStore(MainInternals::Revisions(*service_));
            if (failed) {
                EXPECT_TRUE(possible.count(store) == 1) << store;
            } else {
                EXPECT_EQ(store, loaded);
            }
        });
    EXPECT_GT(allocations, 0);
}

TEST_F(FailureInjectionTest, EveryQueryAnswersOutOfMemoryOrItsAnswer) {
    ASSERT_HR(S_OK, Load(folder_ / "load.txt"));
    tq::test::FakeHost host;
    host.SetSuperClasses("Pump", {"Equipment"});
    host.SetSuperClasses("RotodynamicPump", {"Equipment"});
    host.SetAttribute("Pump", "Impellers", "Impeller");
    host.SetAttribute("Pump", "Drives", "Motor");
    host.SetAttribute("Impeller", "OuterDiameter", "");
    host.SetAttribute("Motor", "RatedPower", "");
    ASSERT_HR(S_OK, service_->Initialise(&host));
    const std::string loaded = DumpStore(MainInternals::Revisions(*service_));

    UniqueBstr pump = tq::test::MakeBstr("Pump");
    UniqueBstr units = tq::test::MakeBstr("Units");
    UniqueBstr millimetres = tq::test::MakeBstr("mm");
    UniqueBstr route = tq::test::MakeBstr("Impellers(2).Diameter");
    UniqueBstr colour = tq::test::MakeBstr("Colour");
    UniqueBstr red = tq::test::MakeBstr("Red");

    struct Query {
        const char* Name;
        std::function<HRESULT(BSTR*)> Call;
    };
    const Query queries[] = {
        {"MapClass", [&](BSTR* out) { return service_->MapClass(pump.Get(), out); }},
        {"MapEnumeration", [&](BSTR* out) { return service_->MapEnumeration(units.Get(), out); }},
        {"MapEnumerationOption",
         [&](BSTR* out) {
             return service_->MapEnumerationOption(units.Get(), millimetres.Get(), out);
         }},
        {"MapRoute", [&](BSTR* out) { return service_->MapRoute(pump.Get(), route.Get(), out); }},
        {"MapRouteOption",
         [&](BSTR* out) {
             return service_->MapRouteOption(pump.Get(), colour.Get(), red.Get(), out);
         }},
    };
    for (const Query& query : queries) {
        SCOPED_TRACE(query.Name);
        UniqueBstr expected;
        ASSERT_HR(S_OK, query.Call(expected.Put()));
        UniqueBstr answer;
        tq::test::TryEveryAllocation([&] { return query.Call(answer.Put()); },
                                     [&](bool failed) {
                                         if (failed) {
                                             EXPECT_EQ(answer.Get(), nullptr);
                                         } else {
                                             EXPECT_EQ(U8(answer.View()), U8(expected.View()));
                                         }
                                         EXPECT_EQ(DumpStore(MainInternals::Revisions(*service_)),
                                                   loaded);
                                     });
    }

    // A script name that cannot be copied takes its place as VT_ERROR E_OUTOFMEMORY, so that
    // the others keep their indexes (class_queries.cpp): a run that hit a failure may then
    // still succeed, with each element either its name or that error.
    SCOPED_TRACE("get_ScriptNames");
    const std::vector<std::string> scripts = [&] {
        SAFEARRAY* names = nullptr;
        EXPECT_HR(S_OK, service_->get_ScriptNames(pump.Get(), &names));
        return Elements(UniqueSafeArray::Adopt(names).Get());
    }();
    ASSERT_FALSE(scripts.empty());
    for (std::int64_t allowed = 0;; ++allowed) {
        SCOPED_TRACE("allocation " + std::to_string(allowed));
        SAFEARRAY* names = nullptr;
        HRESULT hr = S_OK;
        bool failed = false;
        {
            tq::test::AllocationFailureScope failing(allowed);
            hr = service_->get_ScriptNames(pump.Get(), &names);
            failed = tq::test::AllocationFailureHappened();
        }
        TakeCurrentError();
        UniqueSafeArray owned = UniqueSafeArray::Adopt(names);
        EXPECT_EQ(DumpStore(MainInternals::Revisions(*service_)), loaded);
        if (hr != S_OK) {
            EXPECT_TRUE(failed);
            EXPECT_HR(E_OUTOFMEMORY, hr);
            EXPECT_EQ(names, nullptr);
            continue;
        }
        std::vector<std::string> answer = Elements(names);
        ASSERT_EQ(answer.size(), scripts.size());
        for (std::size_t index = 0; index < answer.size(); ++index) {
            if (answer[index] != kOutOfMemoryElement) {
                EXPECT_EQ(answer[index], scripts[index]);
            } else {
                EXPECT_TRUE(failed);
            }
        }
        if (!failed) {
            break;
        }
    }
    ASSERT_HR(S_OK, service_->Initialise(nullptr));
}

// ----- file reads and writes ----------------------------------------------------------------

using tq::test::FileCall;
using tq::test::FileFailureScope;

std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A read error is not the end of a file: the load stops there with the system's code, keeps
// the files read whole before it (none when it is the load file) and writes no log.
TEST_F(FailureInjectionTest, AReadErrorFailsTheLoadAndKeepsTheFilesReadBeforeIt) {
    const std::set<std::string> possible = StoresOfPartialLoads();
    ASSERT_HR(S_OK, Load(folder_ / "load.txt"));
    const std::string loaded = DumpStore(MainInternals::Revisions(*service_));
    const fs::path log = folder_ / "MigrationRevision.log";

    std::set<std::string> seen;
    for (std::int64_t reads = 0;; ++reads) {
        SCOPED_TRACE("read " + std::to_string(reads));
        fs::remove(log);
        HRESULT hr = S_OK;
        bool failed = false;
        {
            FileFailureScope failing(FileCall::Read, reads, EIO);
            hr = Load(folder_ / "load.txt");
            failed = FileFailureScope::Happened();
        }
        const tq::test::ErrorSnapshot error = TakeCurrentError();
        const std::string store = DumpStore(MainInternals::Revisions(*service_));
        if (!failed) {
            EXPECT_HR(S_OK, hr);
            EXPECT_EQ(store, loaded);
            EXPECT_TRUE(fs::exists(log));
            break;
        }
        EXPECT_HR(HRESULT_FROM_WIN32(ERROR_IO_DEVICE), hr);
        EXPECT_NE(error.Description.find("Can't read from file"), std::string::npos)
            << error.Description;
        EXPECT_EQ(error.Source, "TQMigrationSvcs::LoadRevisionMappingFiles");
        EXPECT_TRUE(possible.count(store) == 1) << store;
        EXPECT_NE(store, loaded);
        EXPECT_FALSE(fs::exists(log));
        seen.insert(store);
    }
    // A failure in each file was met: the load file's and each mapping file's but the last
    // leave a store of their own (the last one's leaves the same as the one before).
    EXPECT_EQ(seen.size(), possible.size() - 1);
}

// Enough classes for a log of several buffers, so that writes fail in the middle of the log
// as well as at its close.
std::string ManyClasses() {
    std::string text = "Version \"1\"\n";
    for (int number = 0; number < 2000; ++number) {
        const std::string n = std::to_string(number);
        text.append("Class \"Class").append(n).append("\" MapsTo \"Renamed").append(n);
        text.append("\" { Route \"Size").append(n).append("\" MapsTo \"Length").append(n);
        text.append("\" }\n");
    }
    return text;
}

// A log that cannot be written fails the load with the system's code, after the store has
// taken every file; no log is left, neither what was written before the failure nor the log of
// the load before, and nothing else beside it.
TEST_F(FailureInjectionTest, ALogWriteErrorFailsTheLoadAndKeepsTheStore) {
    scratch_.Write("many_load.txt", "{ FileName \"many\" }");
    scratch_.Write("many.txt", ManyClasses());
    const fs::path load_file = folder_ / "many_load.txt";
    const fs::path log = folder_ / "MigrationRevision.log";
    ASSERT_HR(S_OK, Load(load_file));
    const std::string loaded = DumpStore(MainInternals::Revisions(*service_));
    const std::size_t whole_log = ReadWhole(log).size();
    std::set<std::string> without_log = FolderContents();
    ASSERT_EQ(without_log.erase("MigrationRevision.log"), 1U);

    std::int64_t writes = 0;
    for (;; ++writes) {
        SCOPED_TRACE("write " + std::to_string(writes));
        HRESULT hr = S_OK;
        bool failed = false;
        {
            FileFailureScope failing(FileCall::Write, writes, ENOSPC);
            hr = Load(load_file);
            failed = FileFailureScope::Happened();
        }
        const tq::test::ErrorSnapshot error = TakeCurrentError();
        EXPECT_EQ(DumpStore(MainInternals::Revisions(*service_)), loaded);
        if (!failed) {
            EXPECT_HR(S_OK, hr);
            EXPECT_EQ(ReadWhole(log).size(), whole_log);
            break;
        }
        EXPECT_HR(HRESULT_FROM_WIN32(ERROR_DISK_FULL), hr);
        EXPECT_NE(error.Description.find("Can't write to file"), std::string::npos)
            << error.Description;
        EXPECT_FALSE(fs::exists(log));
        EXPECT_EQ(FolderContents(), without_log);
        // The next run's load finds the log of a load before it, as this one did.
        ASSERT_HR(S_OK, Load(load_file));
    }
    // The log took several writes, the last of them at its close.
    EXPECT_GT(writes, 2);
}

}  // namespace
}  // namespace tq

#endif
