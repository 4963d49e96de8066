// Loads among files that someone else who can write to the folder has prepared: a link planted
// at the revision log's name, and listed files that are no regular files (a FIFO, a link to
// /dev/zero). The log must never be written through a link, nothing of a failed log may stand
// under its name, and a file that is no regular file must fail the load at once rather than
// block it or fill the memory.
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
#include <iterator>
#include <set>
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
constexpr const char* kMapping = R"(Version "1" Class "A" MapsTo "B" { Route "x" MapsTo "y" })";

std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The log without its first line, which holds the time of the load.
std::string LogAfterItsTime(const fs::path& path) {
    const std::string log = ReadWhole(path);
    const std::size_t first_line_end = log.find("\r\n");
    return first_line_end == std::string::npos ? std::string() : log.substr(first_line_end + 2);
}

// Enough classes for a log of several buffers, so that a write fails before the close.
std::string ManyClasses() {
    std::string text = "Version \"1\"\n";
    for (int number = 0; number < 2000; ++number) {
        const std::string n = std::to_string(number);
        text.append("Class \"C").append(n).append("\" MapsTo \"D").append(n);
        text.append("\" { Route \"x\" MapsTo \"y\" }\n");
    }
    return text;
}

// Runs an action at the first write of a file's text from now on, while that file is being
// written; one at a time.
class FirstWriteAction {
  public:
    explicit FirstWriteAction(std::function<void()> action) {
        Pending() = std::move(action);
        tq::test_hooks::SetFileFailure(&RunAtFirstWrite);
    }
    FirstWriteAction(const FirstWriteAction&) = delete;
    FirstWriteAction& operator=(const FirstWriteAction&) = delete;
    ~FirstWriteAction() {
        tq::test_hooks::SetFileFailure(nullptr);
        Pending() = nullptr;
    }

  private:
    static std::function<void()>& Pending() noexcept {
        static std::function<void()> pending;
        return pending;
    }
    static int RunAtFirstWrite(FileCall call) noexcept {
        if (call == FileCall::Write && Pending()) {
            std::function<void()> action = std::move(Pending());
            Pending() = nullptr;
            action();
        }
        return 0;
    }
};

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

    static std::set<std::string> FolderContents(const fs::path& folder) {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    tq::test::ScratchFolder scratch_{"tq_hostile_files_"};
    const fs::path& folder_ = scratch_.Path();
    // Where a planted link points: a file of another folder that the load must not touch.
    tq::test::ScratchFolder elsewhere_{"tq_hostile_files_elsewhere_"};
    ComPtr<Main> service_;
};

// The link is replaced by the log, whether it was there before the load or put there while the
// log was being written; the file it points to keeps its content.
TEST_F(HostileFilesTest, ALinkAtTheLogsNameIsReplacedNeverFollowed) {
    scratch_.Write("load.txt", kLoadList);
    scratch_.Write("rev.txt", kMapping);
    const fs::path log = folder_ / kLogName;
    ASSERT_HR(S_OK, Load(folder_ / "load.txt"));
    const std::string expected_log = LogAfterItsTime(log);
    ASSERT_FALSE(expected_log.empty());

    const fs::path target = elsewhere_.Path() / "precious.txt";
    elsewhere_.Write("precious.txt", "someone else's data");
    auto plant_link = [&] {
        std::error_code ignored;
        fs::remove(log, ignored);
        fs::create_symlink(target, log, ignored);
    };
    const struct {
        const char* Name;
        bool WhileWritten;
    } cases[] = {
        {"put there before the load", false},
        {"put there while the log is written", true},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        if (test_case.WhileWritten) {
            FirstWriteAction planting(plant_link);
            EXPECT_HR(S_OK, Load(folder_ / "load.txt"));
        } else {
            plant_link();
            ASSERT_TRUE(fs::is_symlink(fs::symlink_status(log)));
            EXPECT_HR(S_OK, Load(folder_ / "load.txt"));
        }
        EXPECT_EQ(ReadWhole(target), "someone else's data");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
        EXPECT_EQ(LogAfterItsTime(log), expected_log);
        EXPECT_EQ(FolderContents(folder_),
                  (std::set<std::string>{"load.txt", "rev.txt", kLogName}));
    }
}

// The log is written beside its name and takes it only when whole: after a load the folder
// holds the log and nothing more, and after a failed log neither what was written of it nor the
// log of an earlier load, which would claim to describe this one.
TEST_F(HostileFilesTest, NoOtherFileStaysBesideTheLogAndNothingOfAFailedOne) {
    const struct {
        const char* Name;
        std::string Mapping;
        bool FailFirstWrite;
        HRESULT Expected;
    } cases[] = {
        {"the log written", kMapping, false, S_OK},
        // A small log is written out only at its close.
        {"the close failing", kMapping, true, HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
        {"a write failing before the close", ManyClasses(), true,
         HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        scratch_.Write("load.txt", kLoadList);
        scratch_.Write("rev.txt", test_case.Mapping);
        // The log of an earlier load stands there.
        ASSERT_HR(S_OK, Load(folder_ / "load.txt"));
        ASSERT_TRUE(fs::exists(folder_ / kLogName));

        {
            FileFailureScope failing(FileCall::Write, test_case.FailFirstWrite ? 0 : -1, ENOSPC);
            EXPECT_HR(test_case.Expected, Load(folder_ / "load.txt"));
        }
        const std::string description = TakeCurrentError().Description;
        if (FAILED(test_case.Expected)) {
            EXPECT_NE(description.find("Can't write to file"), std::string::npos) << description;
            EXPECT_EQ(FolderContents(folder_), (std::set<std::string>{"load.txt", "rev.txt"}));
        } else {
            EXPECT_EQ(FolderContents(folder_),
                      (std::set<std::string>{"load.txt", "rev.txt", kLogName}));
        }
    }
}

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

        {
            // Should a file of endless text be read after all, the read failing after some
            // megabytes ends the load instead of the memory.
            FileFailureScope endless(FileCall::Read, 100, EIO);
            EXPECT_HR(test_case.Expected, Load(folder / "load.txt"));
        }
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
