// The markup reader and the example runner on small documents of their own: a document whose
// examples match runs clean, and each kind of drift or malformed markup is reported with what
// the document said and what happened, so that a reader or runner that ran nothing would fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_markup.h"
#include "example_runner.h"
#include "tqmigrate_runner.h"

namespace {

namespace fs = std::filesystem;

// A load file and a mapping file that the documents below share.
constexpr const char* kFiles = R"(
```tqmap file=load.txt
{ FileName "rev1" }
```

```tqmap file=rev1.txt
Version "1"
Class "A" MapsTo "B" { Route "Size" MapsTo "Length" }
```
)";

// Name labels a failure and is also a folder level under folder_, so it must be usable as a folder
// name on the systems the test runs on. Several names contain blanks, which puts the quoting in
// ChangeToFolder to work.
struct Case {
    const char* Name;
    std::string Text;
    // Each must occur in one of the problems, in this order within it; none for a document
    // that must run without any problem.
    std::vector<std::string> Reported;
};

// Runs the examples with the real program through the base fixture's Tqmigrate, so a case covers
// reading the markup, writing the files, quoting the words and comparing the results together.
class DocMarkupTest : public tq::test::TqmigrateFixture {
  protected:
    // Replaces the base fixture's set-up, so a case has no files but those its own document
    // writes.
    void SetUp() override {}

    // The markup problems of the document, then what its examples' runs reported.
    std::vector<std::string> Problems(const Case& test_case) {
        // The label is what messages put before a line number, which is why the expected fragments
        // begin with case.md and a colon.
        const tq::docs::Document document = tq::docs::ReadDocument("case.md", test_case.Text);
        std::vector<std::string> problems = document.Problems;
        for (const tq::docs::Example& example : document.Examples) {
            // RunExample empties the folder it is given, so it gets one of its own below folder_
            // rather than folder_ itself.
            const fs::path folder = folder_ / test_case.Name / example.Name;
            std::vector<std::string> run = tq::docs::RunExample(
                document, example, folder,
                [&](const std::vector<std::string>& arguments, const std::string& input) {
                    // Has to be set before Tqmigrate is called. The program then starts in the
                    // example's folder, where plain names such as load.txt are found.
                    shell_setup_ = tq::docs::ChangeToFolder(folder);
                    return Tqmigrate(tq::docs::QuotedForShell(arguments), input);
                });
            problems.insert(problems.end(), run.begin(), run.end());
        }
        return problems;
    }
};

// Each search starts where the previous fragment ended, so fragments cannot overlap and a repeated
// one must occur twice: B and B are found in "B, B" but not in "B". An empty list gives true,
// which is why the caller handles cases without fragments apart.
bool ContainsInOrder(const std::string& text, const std::vector<std::string>& fragments) {
    std::size_t position = 0;
    for (const std::string& fragment : fragments) {
        position = text.find(fragment, position);
        if (position == std::string::npos) {
            return false;
        }
        position += fragment.size();
    }
    return true;
}

std::string Joined(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) {
        text += problem + "\n";
    }
    return text;
}

TEST_F(DocMarkupTest, ReportsWhatDiffersFromTheDocument) {
    const std::string example = "<!-- example: one -->\n" + std::string(kFiles);
    // A rule of the revision log, as a line of its own.
    const std::string rule = std::string(67, '-') + "\n";
    // The first case must stay clean, which shows that the placeholders and the written log are
    // accepted. The others each bring in one deviation: in the exit code case, for instance, the
    // output B is right, so the difference to report is 0 against 3.
    const Case cases[] = {
        {"matching",
         example +
             "```console\n$ tqmigrate query load.txt class A\nB\n"
             "$ tqmigrate query load.txt route A Size\nLength\n"
             "$ tqmigrate load load.txt\nloaded {folder}{/}load.txt\n"
             "revision log: {any}MigrationRevision.log\n"
             "summary: files 1, {any}\n"
             "$ tqmigrate query load.txt class\n[stderr]\n{any}\n{any}\n[exit 2]\n```\n"
             "```text expect=MigrationRevision.log\nMigration Revision Output {any}\n" +
             rule + "\n" + rule + "\nVersionName 1\n" + rule + "\nClass Mappings Count 1\n" + rule +
             "\nClass Name A\nMaps To B\n" + rule + "\nRoute Mappings Count 1\n" + rule +
             "\nRoute Size\nMapsTo Length\nOfClass \n\n" + rule + "\n```\n",
         {}},
        {"differing output",
         example + "```console\n$ tqmigrate query load.txt class A\nC\n```\n",
         {"case.md:", "example one: $ tqmigrate query load.txt class A", "standard output differs",
          "expected:\n    C\n", "actual:\n    B\n"}},
        {"differing exit code",
         example + "```console\n$ tqmigrate query load.txt class A\nB\n[exit 3]\n```\n",
         {"exit code 0, expected 3"}},
        {"standard error not in the document",
         example + "```console\n$ tqmigrate query load.txt colour A\n[exit 2]\n```\n",
         {"standard error differs", "expected:\n    (nothing)\n", "actual:\n    "}},
        {"a file that differs",
         example + "```console\n$ tqmigrate load load.txt\n{any}\n{any}\n```\n"
                   "```text expect=MigrationRevision.log\nMigration Revision Input {any}\n```\n",
         {"MigrationRevision.log", "the file differs", "Migration Revision Input {any}"}},
        {"a file block that no command reads",
         example + "```json file=model.json\n{}\n```\n"
                   "```console\n$ tqmigrate query load.txt class A\nB\n```\n",
         {"case.md:11: no command of example one after it reads model.json"}},
        {"a document without an example", kFiles, {"case.md:1: the document has no example"}},
        {"output before the first command",
         example + "```console\nB\n$ tqmigrate query load.txt class A\n```\n",
         {"output before the first \"$ tqmigrate ...\" line"}},
        {"an unquoted shell character",
         example + "```console\n$ tqmigrate query load.txt route A Items(1)\n```\n",
         {"quote the word Items(1)"}},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        const std::vector<std::string> problems = Problems(test_case);
        // Without fragments the case demands silence. Going on to the search below would accept
        // any problem at all, since an empty list is contained in every text.
        if (test_case.Reported.empty()) {
            EXPECT_TRUE(problems.empty()) << Joined(problems);
            continue;
        }
        // One problem must hold the whole list of fragments; a list spread over two problems does
        // not count. Further problems beside it are accepted.
        bool reported = false;
        for (const std::string& problem : problems) {
            reported = reported || ContainsInOrder(problem, test_case.Reported);
        }
        EXPECT_TRUE(reported) << Joined(problems);
    }
}

// Checks the parsed steps alone, without running a program, so the file names and commands need
// not make sense to tqmigrate.
TEST(DocMarkup, ReadsFilesCommandsAndExpectations) {
    const tq::docs::Document document = tq::docs::ReadDocument(
        "case.md",
        "Text before.\n<!-- example: first -->\n"
        "```tqmap file=rev1.txt newline=crlf\nVersion \"1\"\n{U+FFFF}{byte:E9}\n```\n"
        "```tqmap file=wide.txt encoding=utf-16le\n{U+FEFF}A\n```\n"
        "```console\n$ tqmigrate query 'load file.txt' \"route\" A\"B\"C < rev1.txt\nout\n"
        "[stderr]\nerr\n[exit 3]\n$ tqmigrate load wide.txt\n```\n");
    // Asserts rather than expects, here and for the counts below, because the indexing that
    // follows needs the elements to exist.
    ASSERT_TRUE(document.Problems.empty()) << Joined(document.Problems);
    ASSERT_EQ(document.Examples.size(), 1U);
    const tq::docs::Example& example = document.Examples[0];
    EXPECT_EQ(example.Name, "first");
    EXPECT_EQ(example.Line, 2);
    // Two file blocks and one console block make four steps, since each command of a console block
    // is a step of its own.
    ASSERT_EQ(example.Steps.size(), 4U);

    const auto& file = std::get<tq::docs::FileStep>(example.Steps[0].What);
    // A file step carries the line of its opening fence, while a command step, checked below,
    // carries the line of its "$": 11, not the fence's 10.
    EXPECT_EQ(example.Steps[0].Line, 3);
    EXPECT_EQ(file.Name, "rev1.txt");
    // newline=crlf applies to both lines of the block. U+FFFF becomes its three UTF-8 bytes, while
    // {byte:E9} stays a single byte, although the result is not valid UTF-8.
    EXPECT_EQ(file.Bytes, "Version \"1\"\r\n\xEF\xBF\xBF\xE9\r\n");
    const auto& wide = std::get<tq::docs::FileStep>(example.Steps[1].What);
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    // The literal is split after \xFE because the A that follows is a hexadecimal digit and would
    // be read as part of the escape.
    EXPECT_EQ(wide.Bytes, std::string("\xFF\xFE"
                                      "A\0\n\0",
                                      6));

    const auto& command = std::get<tq::docs::CommandStep>(example.Steps[2].What);
    EXPECT_EQ(example.Steps[2].Line, 11);
    // Quotes group and then disappear: the blank stays inside load file.txt, and A"B"C joins to
    // ABC. The redirection is not among the arguments but goes to InputFile.
    EXPECT_EQ(command.Arguments,
              (std::vector<std::string>{"query", "load file.txt", "route", "ABC"}));
    EXPECT_EQ(command.InputFile, "rev1.txt");
    EXPECT_EQ(command.ExpectedOut, "out\n");
    EXPECT_EQ(command.ExpectedErr, "err\n");
    EXPECT_EQ(command.ExpectedExit, 3);
    const auto& second = std::get<tq::docs::CommandStep>(example.Steps[3].What);
    EXPECT_EQ(second.Arguments, (std::vector<std::string>{"load", "wide.txt"}));
    // The first command's output, its [stderr] part and its exit code end at the next "$" line.
    // Nothing carries over, and a command without an [exit] line expects 0.
    EXPECT_EQ(second.ExpectedOut, "");
    EXPECT_EQ(second.ExpectedExit, 0);
}

TEST(DocMarkup, MatchesPlaceholders) {
    const fs::path folder = fs::path("base") / "example";
    const std::string folder_text = tq::test::Text(folder);
    struct Match {
        const char* Expected;
        std::string Actual;
        bool Matches;
    };
    // The blanks around {any} are literal: "x {any} y" needs both, so "x  y" matches with nothing
    // between them and "x y" does not. {any} also stays within its line, so "one" and "two" on
    // separate lines do not match a single one.
    const Match matches[] = {
        {"a\n", "a\n", true},
        {"a\n", "a", false},
        {"a\n", "a\nb\n", false},
        {"a\nb\n", "a \nb\t\n", true},
        {"a  \n", "a\n", true},
        {"a b\n", "ab\n", false},
        {"x {any} y\n", "x  y\n", true},
        {"x {any} y\n", "x lots of text y\n", true},
        {"x {any} y\n", "x y\n", false},
        {"{any}\n", "one\n", true},
        {"{any}\n", "one\ntwo\n", false},
        {"{any}a{any}b\n", "xaybz\n", false},
        {"{any}a{any}b\n", "xayab\n", true},
        {"{folder}{/}load.txt\n", tq::test::Text(folder / "load.txt") + "\n", true},
        {"{folder}{/}load.txt\n", folder_text + "\n", false},
        {"Caf{U+00E9}\n", "Caf\xC3\xA9\n", true},
    };
    for (const Match& match : matches) {
        SCOPED_TRACE(match.Expected);
        EXPECT_EQ(tq::docs::MatchesExpected(match.Expected, match.Actual, folder), match.Matches)
            << match.Actual;
    }
}

}  // namespace
