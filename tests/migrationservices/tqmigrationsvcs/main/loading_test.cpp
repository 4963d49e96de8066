// Tests of loading: the files read, the store after every kind of failure, and the revision log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <tqplatform/paths.h>

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#endif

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

// Reads in binary so that the byte order mark and the CRLF line ends of a log reach the
// comparisons unchanged. A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What the files rev1.txt and rev2.txt that most tests below write leave in the store.
const std::string kRevisionOne =
    "revision '1'\n"
    "  class 'A' -> 'B'\n"
    "    route 'x' -> 'y'\n";
// Together with kRevisionOne this forms a whole expected dump: the dump lists revisions in the
// order their files were loaded, so tests concatenate the two in that order.
const std::string kRevisionTwo =
    "revision '2'\n"
    "  class 'B' -> 'C'\n"
    "    route 'x' -> 'y'\n";

// Each test gets a folder and a service of its own. A test writes load.txt and the mapping files
// it names into the folder, loads them through the public method, and then compares the dumped
// store, the log and the thread's error.
class LoadingTest : public ::testing::Test {
  protected:
    // The error is taken and dropped here so that one left on the thread before the test cannot be
    // mistaken for the test's own.
    void SetUp() override {
        service_ = tq::MakeObject<Main>();
        TakeCurrentError();
    }
    void TearDown() override { TakeCurrentError(); }

    void Write(const std::string& name, const std::string& content) {
        scratch_.Write(name, content);
    }
    // Goes through the public entry point with the path as a BSTR. UniqueBstr owns that string
    // until the call has returned.
    HRESULT Load(const fs::path& load_file) {
        UniqueBstr path(OleStringView(tq::PathToOle(load_file)));
        return service_->LoadRevisionMappingFiles(path.Get());
    }
    // The usual case: the list stands in the test's folder, and a listed name such as "rev1" is
    // looked for beside it as rev1.txt.
    HRESULT Load() { return Load(folder_ / "load.txt"); }
    // Reads the service's internal revisions, so that a test also sees what a failed load has left
    // behind.
    std::string Store() const { return DumpStore(MainInternals::Revisions(*service_)); }
    // Tells only that something stands under the log's name. Tests that load repeatedly must
    // remove the log between loads, or an earlier one would answer for the latest.
    bool LogExists() const { return fs::exists(folder_ / "MigrationRevision.log"); }

    tq::test::ScratchFolder scratch_{"tq_loading_"};
    // A reference into scratch_, which must therefore stay declared before it: members are
    // initialised in the order of their declaration.
    const fs::path& folder_ = scratch_.Path();
    ComPtr<Main> service_;
};

TEST_F(LoadingTest, ReadsTheListedFilesInOrderAndWritesTheLog) {
    // The listed names carry no extension; the loader adds ".txt". The list closes with a brace
    // although none opens it, and the load still succeeds.
    Write("load.txt", "FileName \"rev1\" FileName \"rev2\" }");
    Write("rev1.txt", "Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }");
    Write("rev2.txt", "Version \"2\" Class \"B\" MapsTo \"C\" { Route \"x\" MapsTo \"y\" }");
    EXPECT_HR(S_OK, Load());
    EXPECT_EQ(Store(), kRevisionOne + kRevisionTwo);
    EXPECT_TRUE(LogExists());
    EXPECT_FALSE(TakeCurrentError().Present);
}

TEST_F(LoadingTest, ANameIsUsedExactlyAsListed) {
    // Even a name that already ends in ".txt" gets the extension added, so "rev1.txt" is read from
    // rev1.txt.txt. No file named rev1.txt exists here, so a loader that used the listed name as
    // the file name would fail.
    Write("load.txt", "FileName \"rev1.txt\" }");
    Write("rev1.txt.txt", "Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }");
    EXPECT_HR(S_OK, Load());
    EXPECT_EQ(Store(), kRevisionOne);
}

TEST_F(LoadingTest, LoadingAgainForgetsTheFirstLoad) {
    Write("load.txt", "FileName \"rev1\" }");
    Write("rev1.txt", "Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }");
    ASSERT_HR(S_OK, Load());
    // The same file name is used with new content, so this shows both that the file is read again
    // and that revision '1' is dropped rather than kept before revision '9'.
    Write("rev1.txt", "Version \"9\" Class \"P\" MapsTo \"Q\" { Route \"x\" MapsTo \"y\" }");
    ASSERT_HR(S_OK, Load());
    EXPECT_EQ(Store(),
              "revision '9'\n"
              "  class 'P' -> 'Q'\n"
              "    route 'x' -> 'y'\n");
}

// A load stops at its first failure. Files loaded before it stay in the store, and the file that
// fails adds nothing: with an error in rev2 only revision '1' remains, although the version name
// "2" had already been read. The cases share one service, so the third also shows that a load
// clears what the second left, namely both revisions, even when it then fails.
TEST_F(LoadingTest, EachFailureLeavesTheStoreAsFarAsItGot) {
    struct Case {
        const char* Name;
        const char* LoadFile;
        const char* Second;  // rev2.txt, or null for none
        HRESULT Expected;
        std::string StoreAfter;
        const char* FirstLine;  // the first error line of the chain
    };
    const Case cases[] = {
        {"empty load file", "", nullptr, static_cast<HRESULT>(0x80040200), "",
         "<TQError Desc=\"Syntax Error at keyword  on Line 1  was expecting keyword FileName\" "
         "HR=\"0x80040200\" />"},
        {"a listed file is missing", "FileName \"rev1\" FileName \"rev2\" FileName \"rev3\" }",
         "Version \"2\" Class \"B\" MapsTo \"C\" { Route \"x\" MapsTo \"y\" }",
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), kRevisionOne + kRevisionTwo, nullptr},
        {"syntax error in the second file",
         "FileName \"rev1\" FileName \"rev2\" FileName \"rev1\" }",
         "Version \"2\"\nClass \"B\" MapsTo \"C\" }", static_cast<HRESULT>(0x80040200),
         kRevisionOne,
         "<TQError Desc=\"Syntax Error in file rev2\nat keyword } on Line 2  was expecting keyword "
         "Route\" HR=\"0x80040200\" />"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        // Files of the previous case must go first. A leftover rev2.txt could be read where a case
        // wants none, and a leftover log would make LogExists true without this load having
        // written one. Removing a file that does not exist is no error.
        fs::remove(folder_ / "rev2.txt");
        fs::remove(folder_ / "MigrationRevision.log");
        Write("load.txt", test_case.LoadFile);
        Write("rev1.txt", "Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }");
        if (test_case.Second != nullptr) {
            Write("rev2.txt", test_case.Second);
        }
        EXPECT_HR(test_case.Expected, Load());
        EXPECT_EQ(Store(), test_case.StoreAfter);
        EXPECT_FALSE(LogExists());
        // Taking the error also clears it for the next case, so it is taken once and kept in a
        // snapshot for both checks.
        tq::test::ErrorSnapshot error = TakeCurrentError();
        EXPECT_EQ(error.Source, "TQMigrationSvcs::LoadRevisionMappingFiles");
        if (test_case.FirstLine != nullptr) {
            // Entries of the chain are separated by CRLF, while a syntax error's own text may hold
            // a bare LF after the file name. Cutting at CRLF therefore keeps such a message whole.
            std::string first_line = error.Description.substr(0, error.Description.find("\r\n"));
            EXPECT_EQ(first_line, test_case.FirstLine);
        }
    }
}

// What a mapping file does with U+FFFF, the last unit of the plane, wherever it stands: it is
// read as a character like any other, never as the end of the text. Each case is loaded with
// U+FFFF in place of "#", and with two other characters that mean nothing to the language
// either, and each gives the same: a quoted name keeps it, a comment passes over it, and where
// a token is due it is a word like any unknown one.
TEST_F(LoadingTest, TheLastUnitOfThePlaneIsReadAsACharacterLikeAnyOther) {
    // The two forms differ only where the dump escapes a character: U+0001 is one byte in the file
    // and in messages, but the four characters \x01 in the dump.
    struct StandIn {
        const char* Name;
        const char* InFile;  // in UTF-8, as the file holds it and messages show it
        const char* Dumped;  // as the store's dump shows it
    };
    const StandIn stand_ins[] = {
        {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {"U+FFFE", "\xEF\xBF\xBE", "\xEF\xBF\xBE"},
        {"U+0001", "\x01", "\\x01"},
    };
    // File, StoreAfter and FirstLine are templates in which each "#" is replaced before use. A
    // null FirstLine marks a load that succeeds, and so also decides whether a log and an error
    // are expected.
    struct Case {
        const char* Name;
        const char* File;  // rev1.txt
        HRESULT Expected;
        const char* StoreAfter;
        const char* FirstLine;  // the first error line of the chain, for a failed load
    };
    // The failing cases expect an empty store because rev1.txt is the only file listed and a file
    // with a syntax error adds nothing, not even a class that was complete before the error. In
    // the escaped case the backslash is dropped and the character after it kept, so x\# is stored
    // as x#.
    const Case cases[] = {
        {"in a quoted name",
         "Version \"1\" Class \"A#\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }\n"
         "Class \"C\" MapsTo \"D\" { Route \"x\" MapsTo \"y\" }",
         S_OK,
         "revision '1'\n"
         "  class 'A#' -> 'B'\n"
         "    route 'x' -> 'y'\n"
         "  class 'C' -> 'D'\n"
         "    route 'x' -> 'y'\n",
         nullptr},
        {"escaped in a quoted name",
         "Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\\#\" MapsTo \"y\" "
         "Route \"z\" MapsTo \"w\" }",
         S_OK,
         "revision '1'\n"
         "  class 'A' -> 'B'\n"
         "    route 'x#' -> 'y'\n"
         "    route 'z' -> 'w'\n",
         nullptr},
        {"in the version name", R"(Version "2#" Enum "E" MapsTo "F" })", S_OK,
         "revision '2#'\n"
         "  enum 'E' -> 'F'\n",
         nullptr},
        {"in a comment",
         "Version \"1\"\n! renamed # below\nClass \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }",
         S_OK, kRevisionOne.c_str(), nullptr},
        {"ending a comment",
         "Version \"1\" !#\nClass \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }", S_OK,
         kRevisionOne.c_str(), nullptr},
        // A word that starts no statement ends the parse quietly, whatever its characters.
        {"between statements",
         "Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }\n# "
         "Class \"C\" MapsTo \"D\" { Route \"x\" MapsTo \"y\" }",
         S_OK, kRevisionOne.c_str(), nullptr},
        {"between the routes of a class",
         "Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" # "
         "Route \"z\" MapsTo \"w\" }",
         static_cast<HRESULT>(0x80040200), "",
         "<TQError Desc=\"Syntax Error in file rev1\nat keyword # on Line 1  was expecting "
         "keyword Route\" HR=\"0x80040200\" />"},
        {"between the enumerations of a block",
         "Version \"1\"\nEnum \"E\" MapsTo \"F\" # Enum \"G\" MapsTo \"H\" }",
         static_cast<HRESULT>(0x80040200), "",
         "<TQError Desc=\"Syntax Error in file rev1\nat keyword # on Line 2  was expecting "
         "keyword Enum\" HR=\"0x80040200\" />"},
        {"where a name is due", R"(Version "1" Class "A" MapsTo # { Route "x" MapsTo "y" })",
         static_cast<HRESULT>(0x80040200), "",
         "<TQError Desc=\"Syntax Error in file rev1\nat indentifier # on Line 1  was expecting a "
         "symbol\" HR=\"0x80040200\" />"},
        {"glued to a keyword", R"(Version "1" Class "A" MapsTo "B" { Route# "x" MapsTo "y" })",
         static_cast<HRESULT>(0x80040200), "",
         "<TQError Desc=\"Syntax Error in file rev1\nat keyword Route# on Line 1  was expecting "
         "keyword Route\" HR=\"0x80040200\" />"},
    };
    const auto with = [](const char* text, const char* stand_in) {
        return tq::test::ReplaceEvery(text, '#', stand_in);
    };
    Write("load.txt", "FileName \"rev1\" }");
    for (const StandIn& stand_in : stand_ins) {
        for (const Case& test_case : cases) {
            SCOPED_TRACE(std::string(test_case.Name) + " with " + stand_in.Name);
            fs::remove(folder_ / "MigrationRevision.log");
            Write("rev1.txt", with(test_case.File, stand_in.InFile));
            EXPECT_HR(test_case.Expected, Load());
            EXPECT_EQ(Store(), with(test_case.StoreAfter, stand_in.Dumped));
            // The log is written exactly when the load succeeds, which is why the one from the
            // previous round is removed above.
            EXPECT_EQ(LogExists(), test_case.FirstLine == nullptr);
            const tq::test::ErrorSnapshot error = TakeCurrentError();
            if (test_case.FirstLine != nullptr) {
                EXPECT_EQ(error.Description.substr(0, error.Description.find("\r\n")),
                          with(test_case.FirstLine, stand_in.InFile));
            } else {
                EXPECT_FALSE(error.Present) << error.Description;
            }
        }
    }
}

// A name passes to the system as a 0-terminated path, which a U+0000 would cut short: without
// the ".txt" after it, and naming any file. Such an entry fails the load before any listed
// file is read, as a syntax error that shows the name with its U+0000 as \0.
TEST_F(LoadingTest, ANameHoldingANulFailsTheLoadBeforeAnyFileIsRead) {
    using std::string_literals::operator""s;
    // The s suffix is needed: it builds the string with its full length, whereas a plain literal
    // would be cut at the \0 and the file would end in the middle of the name.
    Write("load.txt", "FileName \"rev1\"\nFileName \"secret.conf\0\" }"s);
    Write("rev1.txt", R"(Version "1" Class "A" MapsTo "B" { Route "x" MapsTo "y" })");
    // This file stands where the name would lead if it were cut at its U+0000. Were it read,
    // revision 'S' would appear in the store.
    Write("secret.conf", R"(Version "S" Class "P" MapsTo "Q" { Route "x" MapsTo "y" })");
    EXPECT_HR(static_cast<HRESULT>(0x80040200), Load());
    // rev1 is valid and listed first, so the empty store shows that the whole list is checked
    // before the first mapping file is loaded.
    EXPECT_EQ(Store(), "");
    EXPECT_FALSE(LogExists());
    const std::string line =
        "<TQError Desc=\"Syntax Error at quoted string secret.conf\\0 on Line 2  was expecting a "
        "symbol without U+0000\" HR=\"0x80040200\" />";
    const tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Source, "TQMigrationSvcs::LoadRevisionMappingFiles");
    EXPECT_EQ(error.Description, line + "\r\n" + line);
}

TEST_F(LoadingTest, ASyntaxErrorChainsNothingThatAnEarlierCallLeftBehind) {
    Write("load.txt", "FileName rev1 }");
    // The foreign error is set after the test's files are written and directly before the load.
    // The description is then compared as a whole, so one further entry in the chain would fail
    // the test.
    tq::test::SetForeignError(OLESTR("Stale error from an earlier call"), OLESTR("Host"));
    EXPECT_HR(static_cast<HRESULT>(0x80040200), Load());
    const std::string line =
        "<TQError Desc=\"Syntax Error at indentifier rev1 on Line 1  was expecting a symbol\" "
        "HR=\"0x80040200\" />";
    EXPECT_EQ(TakeCurrentError().Description, line + "\r\n" + line);
}

TEST_F(LoadingTest, AMissingLoadFileGivesTheSystemsCodeAndTheReadersMessage) {
    const fs::path missing = folder_ / "missing.txt";
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), Load(missing));
    // The expected number follows from the code: HRESULT_FROM_WIN32 puts 0x8007 in the upper half
    // and the system's code, here 2, in the lower, which gives 0x80070002. The message shows the
    // full path as it was passed in.
    const std::string line = "<TQError Desc=\"Unable to open file " + U8(tq::PathToOle(missing)) +
                             "\" HR=\"0x80070002\" />";
    tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Description, line + "\r\n" + line);
    EXPECT_EQ(error.Source, "TQMigrationSvcs::LoadRevisionMappingFiles");
    EXPECT_EQ(Store(), "");
}

TEST_F(LoadingTest, APathWithoutASeparatorIsRefusedAfterTheLoadFileIsRead) {
    Write("load.txt", "FileName \"rev1\" }");
    Write("rev1.txt", "Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }");
    const fs::path previous = fs::current_path();
    // With the folder as the working directory the bare name "load.txt" can be opened. Otherwise
    // the load would fail with file not found and never reach the refusal under test. rev1.txt
    // exists as well, so a missing mapping file cannot be the reason either.
    fs::current_path(folder_);
    // What an earlier call left on the thread is no part of the chain.
    tq::test::SetForeignError(OLESTR("Stale error from an earlier call"), OLESTR("Host"));
    HRESULT hr = Load(fs::path("load.txt"));
    // The working directory belongs to the whole process, so it is restored before the result is
    // checked.
    fs::current_path(previous);
    EXPECT_HR(E_INVALIDARG, hr);
    const std::string chain = TakeCurrentError().Description;
    EXPECT_NE(chain.find("HR=\"E_INVALIDARG\""), std::string::npos) << chain;
    EXPECT_EQ(chain.find("Stale"), std::string::npos) << chain;
    EXPECT_EQ(Store(), "");
    EXPECT_FALSE(LogExists());
    // Set again because the first one is gone after the load and TakeCurrentError above. A null
    // path is refused with a message of its own.
    tq::test::SetForeignError(OLESTR("Stale error from an earlier call"), OLESTR("Host"));
    EXPECT_HR(E_INVALIDARG, service_->LoadRevisionMappingFiles(nullptr));
    const std::string line = "<TQError Desc=\"No filename provided\" HR=\"E_INVALIDARG\" />";
    EXPECT_EQ(TakeCurrentError().Description, line + "\r\n" + line);
}

TEST_F(LoadingTest, ALogThatCannotBeCreatedFailsTheLoadButKeepsTheStore) {
    Write("load.txt", "FileName \"rev1\" }");
    Write("rev1.txt", "Version \"1\" Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" }");
    // A folder takes the log's name, and the one inside it keeps it from being empty, so that it
    // cannot be cleared away by a simple remove.
    fs::create_directories(folder_ / "MigrationRevision.log" / "in the way");
    HRESULT hr = Load();
    EXPECT_TRUE(FAILED(hr));
    // The log is written after the mapping files have been loaded, so its failure comes too late
    // to affect the store.
    EXPECT_EQ(Store(), kRevisionOne);
    tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_NE(error.Description.find("<TQError Desc=\"Unable to open log file\""),
              std::string::npos)
        << error.Description;
}

TEST_F(LoadingTest, TheLogListsEveryMappingInItsLayout) {
    Write("load.txt", "FileName \"rev\" }");
    Write("rev.txt",
          "Version \"V2\"\n"
          "Class \"A\" MapsTo \"B\" { Route \"r1\" MapsTo \"r2\" OfClass \"A\" }\n"
          "{ Enum \"E\" MapsTo \"F\" { Option \"o1\" MapsTo \"o2\" } }\n");
    ASSERT_HR(S_OK, Load());
    // Each rule is followed by an empty line, so it ends in two CRLFs.
    const std::string rule =
        "-------------------------------------------------------------------\r\n\r\n";
    // Each list is preceded by its count, and the blocks follow the nesting of the mapping file:
    // revision, classes with their routes, then enumerations with their options.
    const std::string expected_rest =
        rule + rule + "VersionName V2\r\n" + rule + "Class Mappings Count 1\r\n" + rule +
        "Class Name A\r\nMaps To B\r\n" + rule + "Route Mappings Count 1\r\n" + rule +
        "Route r1\r\nMapsTo r2\r\nOfClass A\r\n\r\n" + rule + "Enumeration Mappings Count 1\r\n" +
        rule + "Enum Name E\r\nMaps To F\r\nOption Mappings Count 1\r\n" + rule +
        "Option o1\r\nMapsTo o2\r\n\r\n";
    const std::string log = ReadBytes(folder_ / "MigrationRevision.log");
    // The log starts with the UTF-8 byte order mark. The escape \xBF ends before the "M" only
    // because that is no hexadecimal digit; a heading starting with a letter from A to F would be
    // drawn into it.
    const std::string head = "\xEF\xBB\xBFMigration Revision Output ";
    ASSERT_EQ(log.substr(0, head.size()), head);
    std::size_t first_line_end = log.find("\r\n");
    // Must end the test on failure: npos + 2 wraps round to 1, and the comparison below would then
    // run on a meaningless part of the log.
    ASSERT_NE(first_line_end, std::string::npos);
    EXPECT_GT(first_line_end, head.size());  // a date and time stand there
    EXPECT_EQ(log.substr(first_line_end + 2), expected_rest);
}

TEST_F(LoadingTest, TheLogWritesDuplicatesScriptsAbsentNamesAndLongNamesWhole) {
    // Long enough that a line cut at some shorter fixed length would show in the comparison.
    const std::string long_name(1500, 'n');
    Write("load.txt", "FileName \"rev\" }");
    // The script comes first, so "Only" is entered before "A" and heads the class list. The second
    // route "x" and the second class "A" repeat names already taken and are kept as duplicates.
    Write("rev.txt",
          "Version \"1\"\n"
          "Script \"S\" AppliesTo { \"Only\" }\n"
          "Class \"A\" MapsTo \"B\" { Route \"x\" MapsTo \"y\" Route \"x\" MapsTo \"z\" }\n"
          "Class \"A\" MapsTo \"C\" { Route \"" +
              long_name + "\" MapsTo \"w\" }\n");
    ASSERT_HR(S_OK, Load());
    const std::string rule =
        "-------------------------------------------------------------------\r\n\r\n";
    // Duplicates are counted apart from the first entries: the class count of 2 stands for "Only"
    // and the first "A", and the route count of 1 for the first "x". With no routes to list under
    // "Only", two rules stand back to back.
    const std::string expected_rest =
        rule + rule + "VersionName 1\r\n" + rule + "Class Mappings Count 2\r\n" + rule +
        // The class that only a script named has no new name: an empty value.
        "Class Name Only\r\nMaps To \r\n" + rule + "Route Mappings Count 0\r\n" + rule + rule +
        "Scripts Count 1\r\nScript Name S\r\n" + rule + "Class Name A\r\nMaps To B\r\n" + rule +
        "Route Mappings Count 1\r\n" + rule + "Route x\r\nMapsTo y\r\nOfClass \r\n\r\n" + rule +
        "Duplicate Route Mappings Count 1\r\n\r\nRoute x\r\nMapsTo z\r\nOfClass \r\n\r\n" + rule +
        "Duplicate Class Mappings Count 1\r\n" + rule + "Class Name A\r\nMaps To C\r\n" + rule +
        "Route Mappings Count 1\r\n" + rule + "Route " + long_name +
        "\r\nMapsTo w\r\nOfClass \r\n\r\n" + rule;
    const std::string log = ReadBytes(folder_ / "MigrationRevision.log");
    std::size_t first_line_end = log.find("\r\n");
    ASSERT_NE(first_line_end, std::string::npos);
    EXPECT_EQ(log.substr(first_line_end + 2), expected_rest);
}

#if !defined(_WIN32)
// The file size limit reached: a line that cannot be written fails the load with the system's
// code for it, and the writer is given up so that the next load starts the log afresh.
TEST_F(LoadingTest, ALogLineThatCannotBeWrittenFailsTheLoad) {
    // The log must outgrow the limit set below. The name lines alone, such as "Class Name C0" and
    // "Maps To D" with their line ends, take at least 26 bytes a class, so 3000 classes need over
    // 78000 bytes against a limit of 16384.
    std::string classes;
    for (int index = 0; index < 3000; ++index) {
        classes +=
            "Class \"C" + std::to_string(index) + "\" MapsTo \"D\" { Route \"x\" MapsTo \"y\" }\n";
    }
    Write("load.txt", "FileName \"rev\" }");
    // Written before the limit is lowered, since this file is itself larger than 16 KiB.
    Write("rev.txt", "Version \"1\"\n" + classes);

    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Only the soft limit is lowered. The hard one stays as it was, so the process may raise the
    // soft limit again without special rights.
    small.rlim_cur = rlim_t{16} * 1024;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the service can report.
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    HRESULT hr = Load();
    // The limit and the handler apply to the whole process, so both are restored before the
    // checks, whose own output might go to a file.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    // ERROR_FILE_TOO_LARGE is 223, or 0xdf, which gives the 0x800700df expected in the message
    // below.
    EXPECT_HR(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), hr);
    // The mappings are complete although the load failed, since only the log was cut off.
    EXPECT_EQ(MainInternals::Revisions(*service_)[0].ClassMappings.size(), 3000U);
    tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Source, "TQMigrationSvcs::LoadRevisionMappingFiles");
    EXPECT_NE(error.Description.find("<TQError Desc=\"Can't write to file\" HR=\"0x800700df\" />"),
              std::string::npos)
        << error.Description;

    // Nothing of the failed log is held on to: the next load writes a whole new one.
    EXPECT_HR(S_OK, Load());
    // small still holds the lowered limit of 16384 bytes. A log larger than that is one the failed
    // load could not have written.
    EXPECT_GT(fs::file_size(folder_ / "MigrationRevision.log"), small.rlim_cur);
}
#endif

}  // namespace

}  // namespace tq
