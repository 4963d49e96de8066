// Loads among files that someone else who can write to the folder has prepared: listed files
// that are no regular files (a FIFO, a link to /dev/zero), which must fail the load at once
// rather than block it or fill the memory.
//
// POSIX only: FIFOs, links to devices and the failure injection of the platform's files exist
// there. A regression that blocks on a FIFO is caught by the test's TIMEOUT.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <tqplatform/paths.h>

#include "file_failure.h"
#include "main/main.h"
#include "scratch_folder.h"
#include "store_dump.h"
#include "test_support.h"

namespace tq {
namespace {

namespace fs = std::filesystem;
using tq::test::DumpStore;
using tq::test::FileCall;
using tq::test::FileFailureScope;
using tq::test::TakeCurrentError;
using tq::test::U8;

constexpr const char* kLogName = "MigrationRevision.log";
constexpr const char* kLoadList = "{ FileName \"rev\" }";
constexpr const char* kMapping =
    "Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }";

class HostileFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service_ = tq::MakeObject<Main>();
        TakeCurrentError();
    }
    void TearDown() override { TakeCurrentError(); }

    HRESULT Load(const fs::path& load_file) {
        UniqueBstr path(OleStringView(tq::PathToOle(load_file)));
        return service_->LoadRevisionMappingFiles(path.Get());
    }
    std::string Store() const { return DumpStore(MainInternals::Revisions(*service_)); }

    tq::test::ScratchFolder scratch_{"tq_hostile_files_"};
    const fs::path& folder_ = scratch_.Path();
    ComPtr<Main> service_;
};

// A FIFO would block the load on its open for ever, and a link to /dev/zero makes one endless
// token: a listed file that is no regular file fails the load at once with the reader's usual
// chain and its own code. A link to a regular file is read as the file.
TEST_F(HostileFilesTest, AListedFileThatIsNoRegularFileFailsTheLoad) {
    auto make_fifo = [](const fs::path& path, const std::string&) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << errno;
    };
    auto link_to_dev_zero = [](const fs::path& path, const std::string&) {
        fs::create_symlink("/dev/zero", path);
    };
    auto make_folder = [](const fs::path& path, const std::string&) { fs::create_directory(path); };
    auto link_to_a_file = [](const fs::path& path, const std::string& content) {
        const fs::path real = path.parent_path() / ("real_" + path.filename().string());
        std::ofstream(real, std::ios::binary) << content;
        fs::create_symlink(real, path);
    };
    const std::string loaded =
        "revision '1'\n"
        "  class 'A' -> 'B'\n"
        "    route 'x' -> 'y'\n";
    const struct {
        const char* Name;
        const char* Replaced;  // load.txt or rev.txt
        std::function<void(const fs::path&, const std::string&)> Make;
        HRESULT Expected;
        const char* CodeText;
    } cases[] = {
        {"a FIFO as the load file", "load.txt", make_fifo, HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE),
         "0x800700de"},
        {"a FIFO as a mapping file", "rev.txt", make_fifo, HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE),
         "0x800700de"},
        {"a link to /dev/zero as the load file", "load.txt", link_to_dev_zero,
         HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE), "0x800700de"},
        {"a link to /dev/zero as a mapping file", "rev.txt", link_to_dev_zero,
         HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE), "0x800700de"},
        {"a folder as a mapping file", "rev.txt", make_folder,
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "E_ACCESSDENIED"},
        {"a link to a regular file as the load file", "load.txt", link_to_a_file, S_OK, nullptr},
        {"a link to a regular file as a mapping file", "rev.txt", link_to_a_file, S_OK, nullptr},
    };
    int number = 0;
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        const fs::path folder = folder_ / std::to_string(++number);
        fs::create_directory(folder);
        const std::string load_list = kLoadList;
        const std::string mapping = kMapping;
        const fs::path replaced = folder / test_case.Replaced;
        if (std::string(test_case.Replaced) != "load.txt") {
            std::ofstream(folder / "load.txt", std::ios::binary) << load_list;
        }
        if (std::string(test_case.Replaced) != "rev.txt") {
            std::ofstream(folder / "rev.txt", std::ios::binary) << mapping;
        }
        test_case.Make(replaced,
                       std::string(test_case.Replaced) == "load.txt" ? load_list : mapping);

        HRESULT hr = S_OK;
        {
            // Should a file of endless text be read after all, the read failing after some
            // megabytes ends the load instead of the memory.
            FileFailureScope endless(FileCall::Read, 100, EIO);
            hr = Load(folder / "load.txt");
        }
        EXPECT_HR(test_case.Expected, hr);
        const tq::test::ErrorSnapshot error = TakeCurrentError();
        if (SUCCEEDED(test_case.Expected)) {
            EXPECT_EQ(Store(), loaded);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / kLogName)));
            continue;
        }
        const std::string line = "<TQError Desc=\"Unable to open file " +
                                 U8(tq::PathToOle(replaced)) + "\" HR=\"" + test_case.CodeText +
                                 "\" />";
        EXPECT_EQ(error.Description.substr(0, error.Description.find("\r\n")), line)
            << error.Description;
        EXPECT_EQ(error.Source, "TQMigrationSvcs::LoadRevisionMappingFiles");
        EXPECT_EQ(Store(), "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / kLogName)));
    }
}

}  // namespace
}  // namespace tq

#endif
