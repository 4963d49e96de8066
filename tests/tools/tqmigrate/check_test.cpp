// The checker's core on files written for each case: the findings' text, and the exit code
// with and without --strict.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <tqplatform/paths.h>

#include "check.h"
#include "scratch_folder.h"
#include "text_scan.h"

namespace {

using tq::check::CheckLoad;
using tq::check::ExitCodeOf;
using tq::check::FindingText;

struct File {
    std::string Name;
    std::string Bytes;
};

struct Case {
    const char* Name;
    // The load file, "load.txt", lists the mapping files in order unless the case gives it.
    std::vector<File> Files;
    // Every finding's text, the folder's path left out; a line that ends with "<any>" matches
    // any line that starts with the text before it (for the system's own messages).
    std::string Expected;
    int ExitCode = 0;
    int StrictExitCode = 0;
};

bool LinesMatch(const std::string& expected, const std::string& actual) {
    std::vector<std::string> want;
    std::vector<std::string> got;
    for (auto [text, lines] : {std::pair{&expected, &want}, std::pair{&actual, &got}}) {
        std::size_t start = 0;
        for (std::size_t end = text->find('\n'); end != std::string::npos;
             start = end + 1, end = text->find('\n', start)) {
            lines->push_back(text->substr(start, end - start));
        }
    }
    if (want.size() != got.size()) {
        return false;
    }
    const std::string any = "<any>";
    for (std::size_t index = 0; index < want.size(); ++index) {
        const std::string& line = want[index];
        if (line.ends_with(any)) {
            if (!got[index].starts_with(line.substr(0, line.size() - any.size()))) {
                return false;
            }
        } else if (line != got[index]) {
            return false;
        }
    }
    return true;
}

class CheckTest : public ::testing::Test {
  protected:
    // The findings' text of the case's files, written into a folder of the case's own, with
    // the folder's path taken out.
    std::string FindingsOf(const Case& test_case, int& exit_code, int& strict_exit_code) {
        const std::filesystem::path folder = scratch_.Path() / std::to_string(++cases_);
        std::filesystem::create_directories(folder);
        bool has_load_file = false;
        std::string listing = "{\n";
        for (const File& file : test_case.Files) {
            std::ofstream(folder / file.Name, std::ios::binary) << file.Bytes;
            if (file.Name == "load.txt") {
                has_load_file = true;
            } else {
                listing += "  FileName \"" + file.Name.substr(0, file.Name.size() - 4) + "\"\n";
            }
        }
        // A case of no files at all has no load file either.
        if (!has_load_file && !test_case.Files.empty()) {
            std::ofstream(folder / "load.txt", std::ios::binary) << listing << "}\n";
        }
        const std::string load_file = tq::Utf16ToUtf8(tq::PathToOle(folder / "load.txt"));
        const std::string prefix = load_file.substr(0, load_file.size() - 8);
        const std::vector<Finding> findings = CheckLoad(load_file);
        exit_code = ExitCodeOf(findings, false);
        strict_exit_code = ExitCodeOf(findings, true);
        std::string text;
        for (const Finding& finding : findings) {
            text += FindingText(finding);
        }
        for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix)) {
            text.erase(at, prefix.size());
        }
        return text;
    }

    void Expect(const std::vector<Case>& cases) {
        for (const Case& test_case : cases) {
            SCOPED_TRACE(test_case.Name);
            int exit_code = -1;
            int strict_exit_code = -1;
            const std::string text = FindingsOf(test_case, exit_code, strict_exit_code);
            EXPECT_TRUE(LinesMatch(test_case.Expected, text)) << text;
            EXPECT_EQ(exit_code, test_case.ExitCode);
            EXPECT_EQ(strict_exit_code, test_case.StrictExitCode);
        }
    }

    tq::test::ScratchFolder scratch_{"check_test_"};
    int cases_ = 0;
};

const char* const kPlainRevision =
    "Version \"1\"\n"
    "Class \"A\" MapsTo \"B\" { Route \"Size\" MapsTo \"Length\" }\n";

TEST_F(CheckTest, WhatTheLoadFailsOn) {
    Expect({
        {"clean files", {{"rev1.txt", kPlainRevision}}, "", 0, 0},
        {"a misspelt keyword inside a statement",
         {{"rev1.txt", "Version \"1\"\nClass \"A\" MapsTo \"B\" { Rout \"x\" MapsTo \"y\" }\n"}},
         "rev1.txt:2:24: error: expected the keyword Route, found the word Rout (is Rout a "
         "misspelling of Route?) [syntax-error]\n",
         1,
         1},
        {"a word where a quoted name was due",
         {{"rev1.txt", "Version \"1\"\nClass \"A\" MapsTo \"B\" {\n  Route Size MapsTo \"y\" }\n"},
          {"rev2.txt", kPlainRevision}},
         "rev1.txt:3:9: error: expected a quoted name, found the word Size [syntax-error]\n"
         "rev1.txt:3:9: note: the load itself stops at this error; the files after it are checked "
         "as if this one were left out\n",
         1,
         1},
        {"the load file's closing brace",
         {{"load.txt", "{ FileName \"rev1\"\n"}, {"rev1.txt", kPlainRevision}},
         "load.txt:2:1: error: the load file's closing brace is missing: expected the keyword "
         "FileName or \"}\", found the end of the file [syntax-error]\n"
         "load.txt:2:1: note: the load itself stops at this error and reads no mapping file; the "
         "files listed before it are checked as if the list ended here\n",
         1,
         1},
        {"a class's closing brace",
         {{"rev1.txt", "Version \"1\"\nClass \"A\" MapsTo \"B\" {\n"}},
         "rev1.txt:3:1: error: expected the keyword Route, found the end of the file (is a closing "
         "\"}\" missing?) [syntax-error]\n",
         1,
         1},
        {"a listed file that is missing",
         {{"load.txt", "{ FileName \"rev1\" }"}},
         "load.txt:1:12: error: cannot read the mapping file rev1.txt listed here: <any>\n",
         1,
         1},
        {"lower-case option list",
         {{"rev1.txt",
           "Version \"1\"\nClass \"A\" MapsTo \"B\" { Route \"C\" MapsTo \"D\"\n"
           "  option \"x\" MapsTo \"y\" }\n"}},
         "rev1.txt:3:3: error: expected the keyword Route, found the keyword option (Option is "
         "read only when written exactly Option, not option) [syntax-error]\n",
         1,
         1},
    });
}

TEST_F(CheckTest, WhereAParseEndsQuietly) {
    Expect({
        {"a misspelt keyword at the top",
         {{"rev1.txt",
           std::string(kPlainRevision) +
               "Clas \"Belt\" MapsTo \"Strap\" { Route "
               "\"a\" MapsTo \"b\" }\nClass \"C\" MapsTo \"D\" { Route \"a\" MapsTo \"b\" }\n"}},
         "rev1.txt:3:1: warning: the word Clas starts no statement: did you mean Class? The load "
         "stops reading the file here without an error, so the rest is not read: 2 lines (lines 3 "
         "to 4) holding 1 statement [misspelt-keyword]\n",
         0,
         1},
        {"a hash",
         {{"rev1.txt", std::string(kPlainRevision) + "# the rest\n"}},
         "rev1.txt:3:1: warning: \"#\" does not start a comment: comments start with \"!\" and run "
         "to the end of the line. The load stops reading the file here without an error, so the "
         "rest is not read: 1 line (line 3) holding no statement [hash-comment]\n",
         0,
         1},
        {"two slashes",
         {{"rev1.txt", std::string(kPlainRevision) + "  // the rest\n\n"}},
         "rev1.txt:3:3: warning: \"//\" does not start a comment: comments start with \"!\" and "
         "run to the end of the line. The load stops reading the file here without an error, so "
         "the rest is not read: 2 lines (lines 3 to 4) holding no statement [slash-comment]\n",
         0,
         1},
        {"a second version",
         {{"rev1.txt", std::string(kPlainRevision) + "Version \"2\"\n" + kPlainRevision +
                           R"(Enum "E" MapsTo "F" })"}},
         "rev1.txt:3:1: warning: a second Version statement: a file has one version, and a Version "
         "after the first starts no statement; put another version's statements into a file of "
         "their own. The load stops reading the file here without an error, so the rest is not "
         "read: 4 lines (lines 3 to 6) holding 4 statements [second-version]\n",
         0,
         1},
        {"the version in capitals",
         {{"rev1.txt", "VERSION \"1\"\nClass \"A\" MapsTo \"B\" { Route \"a\" MapsTo \"b\" }\n"}},
         "rev1.txt:1:1: warning: the first word must be written exactly Version, not VERSION: "
         "spelled otherwise it starts no statement, and nothing of the file is read. The load "
         "stops reading the file here without an error, so the rest is not read: 2 lines (lines 1 "
         "to 2) holding 2 statements [version-spelling]\n",
         0,
         1},
        {"a statement before the version",
         {{"rev1.txt", "! no version\nClass \"A\" MapsTo \"B\" { Route \"a\" MapsTo \"b\" }\n"}},
         "rev1.txt:2:1: warning: this Class statement comes before any Version statement: a file "
         "begins with Version \"NAME\", and without one nothing of the file is read. The load "
         "stops reading the file here without an error, so the rest is not read: 1 line (line 2) "
         "holding 1 statement [statement-before-version]\n",
         0,
         1},
        {"a stray brace",
         {{"rev1.txt", std::string(kPlainRevision) + "}\n"}},
         "rev1.txt:3:1: warning: this \"}\" closes nothing: every list before it has been closed. "
         "The load stops reading the file here without an error, so the rest is not read: 1 line "
         "(line 3) holding no statement [stray-brace]\n",
         0,
         1},
        {"a keyword out of place",
         {{"rev1.txt", std::string(kPlainRevision) + "Route \"a\" MapsTo \"b\"\n"}},
         "rev1.txt:3:1: warning: the keyword Route starts no statement: at the top of a file stand "
         "only Class, Script and Enum statements after the one Version (Route belongs inside a "
         "Class statement's braces). The load stops reading the file here without an error, so the "
         "rest is not read: 1 line (line 3) holding no statement [misplaced-keyword]\n",
         0,
         1},
        {"an empty file",
         {{"rev1.txt", ""}},
         "rev1.txt:1:1: warning: the file has no Version statement and no other statement: it adds "
         "nothing to the load [no-version]\n",
         0,
         1},
    });
}

TEST_F(CheckTest, StatementsSetAside) {
    Expect({
        {"a class mapped twice",
         {{"rev1.txt", std::string(kPlainRevision) +
                           "Class \"a\" MapsTo \"C\" { Route \"x\" MapsTo \"y\" }\n"}},
         "rev1.txt:3:1: warning: the class \"a\" of version \"1\" is mapped to \"B\" already; this "
         "statement maps it to \"C\" and is set aside, with all its routes [duplicate-class]\n"
         "rev1.txt:2:1: note: the mapping that stays\n",
         0,
         1},
        {"a route and an option mapped twice, across files",
         {{"rev1.txt",
           "Version \"1\"\nClass \"A\" MapsTo \"B\" {\n  Route \"Size\" MapsTo \"Length\"\n  Route "
           "\"Colour\" MapsTo \"Colour\" { Option \"Red\" MapsTo \"Crimson\" }\n}\n"},
          {"rev1b.txt",
           "Version \"1\"\nClass \"A\" MapsTo \"B\" {\n  Route \"Size\" MapsTo \"Extent\"\n  Route "
           "\"Colour\" MapsTo \"Colour\" { Option \"Red\" MapsTo \"Scarlet\" }\n}\n"}},
         "rev1b.txt:1:1: note: the version \"1\" was declared before: this file's statements are "
         "merged into that revision [version-merged]\n"
         "rev1.txt:1:1: note: the version is first declared here\n"
         "rev1b.txt:3:3: warning: the route \"Size\" of the class \"A\" is mapped to \"Length\" "
         "already; this clause maps it to \"Extent\" and is set aside [duplicate-route]\n"
         "rev1.txt:3:3: note: the mapping that stays\n"
         "rev1b.txt:4:36: warning: the option \"Red\" of the route \"Colour\" of the class \"A\" "
         "is mapped to \"Crimson\" already; this clause maps it to \"Scarlet\" and is set aside "
         "[option-conflict]\n"
         "rev1.txt:4:36: note: the mapping that stays\n",
         0,
         1},
        {"an enumeration mapped twice",
         {{"rev1.txt", std::string(kPlainRevision) +
                           "{ Enum \"E\" MapsTo \"F\"\n  Enum \"E\" MapsTo \"G\" }\n"}},
         "rev1.txt:4:3: warning: the enumeration \"E\" of version \"1\" is mapped to \"F\" "
         "already; this statement maps it to \"G\" and is set aside, with its options "
         "[duplicate-enum]\n"
         "rev1.txt:3:3: note: the mapping that stays\n",
         0,
         1},
    });
}

TEST_F(CheckTest, TheLoadFilesList) {
    Expect({
        {"a file listed twice, with a path, with extensions",
         {{"load.txt",
           "{\n  FileName \"rev1\"\n  FileName \"rev1\"\n  FileName \"sub/rev2\"\n  FileName "
           "\"rev3.txt\"\n  FileName \"rev4.0\"\n}\n"},
          {"rev1.txt", kPlainRevision}},
         "load.txt:3:12: warning: \"rev1\" is listed a second time: the load reads the file again, "
         "and its statements meet their own copies [file-listed-twice]\n"
         "load.txt:2:12: note: first listed here\n"
         "load.txt:4:12: warning: the listed name \"sub/rev2\" holds a path separator: a listed "
         "name is a file name without a folder, and the file lies in the load file's own folder "
         "[listed-name-path]\n"
         "load.txt:4:12: error: cannot read the mapping file sub/rev2.txt listed here: <any>\n"
         "load.txt:4:12: note: the load itself stops at this error; the files after it are checked "
         "as if this one were left out\n"
         "load.txt:5:12: warning: the listed name \"rev3.txt\" has the extension \".txt\": the "
         "load adds \".txt\" itself, so it opens \"rev3.txt.txt\"; list the name without \".txt\" "
         "[listed-name-extension]\n"
         "load.txt:5:12: error: cannot read the mapping file rev3.txt.txt listed here: <any>\n"
         "load.txt:6:12: warning: the listed name \"rev4.0\" has the extension \".0\": the load "
         "adds \".txt\" itself after it and opens \"rev4.0.txt\" [listed-name-extension]\n"
         "load.txt:6:12: error: cannot read the mapping file rev4.0.txt listed here: <any>\n"
         "rev1.txt:1:1: note: the version \"1\" was declared before: this file's statements are "
         "merged into that revision [version-merged]\n"
         "rev1.txt:1:1: note: the version is first declared here\n",
         1,
         1},
        {"text after the closing brace",
         {{"load.txt", "{ FileName \"rev1\" }\nFileName \"rev2\"\n"}, {"rev1.txt", kPlainRevision}},
         "load.txt:2:1: warning: the load file's list ends at its closing brace: what follows it "
         "is not read [after-closing-brace]\n",
         0,
         1},
        {"a load file that is missing",
         {},
         "load.txt: error: cannot read the load file: <any>\n",
         1,
         1},
        {"an empty list",
         {{"load.txt", "{ }"}},
         "load.txt:1:3: error: expected the keyword FileName, found a closing brace \"}\" "
         "[syntax-error]\n",
         1,
         1},
    });
}

TEST_F(CheckTest, RouteTexts) {
    Expect({
        {"brackets, empty steps and wildcards",
         {{"rev1.txt",
           "Version \"1\"\nClass \"A\" MapsTo \"B\" {\n"
           "  Route \"Items(3.Size\" MapsTo \"Size)\"\n"
           "  Route \"Slots[Red]].Size\" MapsTo \"Slots(Red]\"\n"
           "  Route \"A..B\" MapsTo \".A\"\n"
           "  Route \"Exact\" MapsTo \"B.\"\n"
           "  Route \"Items(*).X\" MapsTo \"Entries.X\"\n"
           "  Route \"Items(*).Parts(*)\" MapsTo \"Entries(*).X\"\n"
           "  Route \"Items(*).Y\" MapsTo \"Entries(*).Y\"\n"
           "  Route \"Empty\" MapsTo \"\"\n"
           "  Route \"\" MapsTo \"\"\n"
           "}\n"}},
         "rev1.txt:3:3: warning: the route text \"Items(3.Size\" has unbalanced brackets: the "
         "\"(\" at character 6 is never closed by \")\" [route-unbalanced]\n"
         "rev1.txt:3:3: warning: the MapsTo text \"Size)\" has unbalanced brackets: a \")\" at "
         "character 5 closes no \"(\" [route-unbalanced]\n"
         "rev1.txt:4:3: warning: the route text \"Slots[Red]].Size\" has unbalanced brackets: a "
         "\"]\" at character 11 closes no \"[\" [route-unbalanced]\n"
         "rev1.txt:4:3: warning: the MapsTo text \"Slots(Red]\" has unbalanced brackets: a \"]\" "
         "at character 10 closes the \"(\" of character 6 [route-unbalanced]\n"
         "rev1.txt:5:3: warning: the route text \"A..B\" has an empty step: \"..\" at character 2 "
         "leaves a step empty [route-empty-step]\n"
         "rev1.txt:5:3: warning: the MapsTo text \".A\" has an empty step: it starts with \".\", "
         "before any step [route-empty-step]\n"
         "rev1.txt:6:3: warning: the MapsTo text \"B.\" has an empty step: it ends with \".\", "
         "after its last step [route-empty-step]\n"
         "rev1.txt:7:3: warning: a wildcard (*) stands on one side only: the route \"Items(*).X\" "
         "has one, its MapsTo \"Entries.X\" none; a pattern carries each index matched by a "
         "wildcard to the wildcard of the same place on the other side [route-wildcard-mismatch]\n"
         "rev1.txt:8:3: warning: the route \"Items(*).Parts(*)\" has 2 wildcards (*), its MapsTo "
         "\"Entries(*).X\" 1; each wildcard of the route needs one on the other side "
         "[route-wildcard-mismatch]\n"
         "rev1.txt:10:3: warning: a route mapping with an empty text maps nothing: this Route "
         "clause of the class \"A\" is ignored, its OfClass and options with it [empty-route]\n",
         0,
         1},
    });
}

TEST_F(CheckTest, TextTheReaderReplaces) {
    Expect({
        {"bytes that are no UTF-8, after a byte order mark and line breaks of each kind",
         {{"rev1.txt",
           "\xEF\xBB\xBFVersion \"1\"\r\nClass \"A\xFF\" MapsTo \"B\" {\r"
           "  Route \"\xC3\xA9\xE2\x82\" MapsTo \"\xF0\x9F\x98\x80\xC0\xAF\" }\n"}},
         "rev1.txt:2:9: warning: the bytes FF are not valid UTF-8: the component reads them as "
         "U+FFFD, the replacement character, and no name with them matches what the host asks for "
         "[invalid-utf8]\n"
         "rev1.txt:3:11: warning: the bytes E2 82 are not valid UTF-8: the component reads them as "
         "U+FFFD, the replacement character, and no name with them matches what the host asks for "
         "[invalid-utf8]\n"
         "rev1.txt:3:23: warning: the bytes C0 are not valid UTF-8: the component reads them as "
         "U+FFFD, the replacement character, and no name with them matches what the host asks for "
         "[invalid-utf8]\n"
         "rev1.txt:3:24: warning: the bytes AF are not valid UTF-8: the component reads them as "
         "U+FFFD, the replacement character, and no name with them matches what the host asks for "
         "[invalid-utf8]\n",
         0,
         1},
        {"UTF-16 text",
         {{"rev1.txt", std::string("\xFF\xFEV\0e\0r\0s\0i\0o\0n\0 \0\"\0\xFF\0\"\0", 24)}},
         "",
         0,
         0},
    });
}

TEST_F(CheckTest, NamesEqualOnlyUnderUnicodeCaseFolding) {
    Expect({
        {"classes of one revision and enumerations",
         {{"rev1.txt",
           "Version \"1\"\nClass \"CAF\xC3\x89\" MapsTo \"X\" { Route \"a\" MapsTo \"b\" }\n"
           "Class \"Caf\xC3\xA9\" MapsTo \"Y\" { Route \"a\" MapsTo \"b\" }\n"
           "{ Enum \"\xCE\xA3\xCE\x99\xCE\x93\xCE\x9C\xCE\x91\" MapsTo \"S\" Enum "
           "\"\xCF\x83\xCE\xB9\xCE\xB3\xCE\xBC\xCE\xB1\" MapsTo \"T\" }\n"}},
         "rev1.txt:3:1: warning: the class \"Café\" and the class \"CAFÉ\" of version \"1\" differ "
         "only in letter case: the component takes only A-Z and a-z for the same letters, so to it "
         "these are different names [case-folding]\n"
         "rev1.txt:2:1: note: the other class\n"
         "rev1.txt:4:3: warning: the enumeration \"σιγμα\" and the enumeration \"ΣΙΓΜΑ\" of "
         "version \"1\" differ only in letter case: the component takes only A-Z and a-z for the "
         "same letters, so to it these are different names [case-folding]\n"
         "rev1.txt:4:3: note: the other enumeration\n",
         0,
         1},
        {"a chain of renames",
         {{"rev1.txt",
           "Version \"1\"\nClass \"A\" MapsTo \"\xD0\x91\xD0\x90\xD0\x9A\" { Route \"a\" MapsTo "
           "\"b\" }\n"},
          {"rev2.txt",
           "Version \"2\"\nClass \"\xD0\xB1\xD0\xB0\xD0\xBA\" MapsTo \"C\" { Route \"a\" MapsTo "
           "\"b\" }\n"}},
         "rev2.txt:2:1: warning: the class \"бак\" of version \"2\" does not continue the rename "
         "to \"БАК\" of version \"1\": the component takes only A-Z and a-z for the same letters, "
         "so to it these are different names [case-folding]\n"
         "rev1.txt:2:1: note: the earlier rename\n",
         0,
         1},
        {"letters that A-Z folding makes equal already",
         {{"rev1.txt", "Version \"1\"\nClass \"A\" MapsTo \"PUMP\" { Route \"a\" MapsTo \"b\" }\n"},
          {"rev2.txt",
           "Version \"2\"\nClass \"pump\" MapsTo \"C\" { Route \"a\" MapsTo \"b\" }\n"}},
         "",
         0,
         0},
    });
}

TEST(CaseFoldingTest, EachScriptsCapitalsFoldToTheirSmallLetters) {
    struct Pair {
        char32_t Capital;
        char32_t Small;
    };
    const Pair pairs[] = {
        {U'A', U'a'},           {U'\u00C9', U'\u00E9'}, {U'\u00DE', U'\u00FE'},
        {U'\u0100', U'\u0101'}, {U'\u0139', U'\u013A'}, {U'\u0178', U'\u00FF'},
        {U'\u017F', U's'},      {U'\u0391', U'\u03B1'}, {U'\u03A3', U'\u03C3'},
        {U'\u03C2', U'\u03C3'}, {U'\u0386', U'\u03AC'}, {U'\u0401', U'\u0451'},
        {U'\u0416', U'\u0436'}, {U'\u0460', U'\u0461'}, {U'\u04C1', U'\u04C2'},
        {U'\u212A', U'k'},      {U'\u00E9', U'\u00E9'}, {U'\u00D7', U'\u00D7'},
        {U'\u00DF', U'\u00DF'}, {U'1', U'1'},
    };
    for (const Pair& pair : pairs) {
        EXPECT_EQ(static_cast<std::uint32_t>(tq::check::FoldCase(pair.Capital)),
                  static_cast<std::uint32_t>(pair.Small))
            << std::hex << static_cast<std::uint32_t>(pair.Capital);
    }
}

}  // namespace
