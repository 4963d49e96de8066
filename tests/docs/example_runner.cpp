// Running an example: files written, commands run through the shell, output and files compared
// with the document line by line, with the placeholders for what differs between machines.
#include "example_runner.h"

#include <fstream>
#include <system_error>
#include <variant>

#include <tqplatform/oletext.h>
#include <tqplatform/paths.h>

namespace tq::docs {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAny = "{any}";
// The mark in UTF-8. Compare drops it from the start of a file, so a document need not show it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Editors drop the blanks at the ends of a document's lines, so neither side keeps them.
std::string WithoutTrailingBlanks(std::string line) {
    // For a line of nothing but blanks the search returns npos, and npos + 1 wraps to 0, so the
    // whole line is erased. An empty line takes the same path.
    line.erase(line.find_last_not_of(" \t") + 1);
    return line;
}

// Gives one piece more than there are line breaks: "a\n" becomes "a" and "", and an empty text one
// empty piece. MatchesExpected relies on this to tell "a\n" from "a", as the number of pieces then
// differs.
std::vector<std::string> SplitKeepingLast(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The search goes on after the inserted value, so a value that contains the placeholder itself is
// not replaced again and the loop ends.
void ReplaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

// Whether the line matches a pattern whose only wildcard is {any}: the literal pieces between
// them in order, the first at the start and the last at the end.
bool LineMatches(const std::string& pattern, const std::string& line) {
    // With n wildcards there are n + 1 pieces, some of them possibly empty: "{any}a{any}b" gives
    // "", "a" and "b".
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at = pattern.find(kAny); at != std::string::npos;
         at = pattern.find(kAny, start)) {
        pieces.push_back(pattern.substr(start, at - start));
        start = at + kAny.size();
    }
    pieces.push_back(pattern.substr(start));
    if (pieces.size() == 1) {
        return pattern == line;
    }
    const std::string& first = pieces.front();
    const std::string& last = pieces.back();
    // The length comes first: it keeps the subtraction below from wrapping and the first and last
    // pieces from sharing characters. For "x {any} y" the pieces need 2 + 2 characters, so "x y"
    // with 3 is refused although it starts and ends rightly.
    if (line.size() < first.size() + last.size() || line.compare(0, first.size(), first) != 0 ||
        line.compare(line.size() - last.size(), last.size(), last) != 0) {
        return false;
    }
    std::size_t position = first.size();
    const std::size_t limit = line.size() - last.size();
    // Taking the leftmost place for each middle piece is enough, as it leaves the most room for
    // those after it. For "{any}a{any}b" and "xayab" the limit is 4; "a" is found at 1 and ends at
    // 2, so the line matches.
    for (std::size_t index = 1; index + 1 < pieces.size(); ++index) {
        const std::size_t found = line.find(pieces[index], position);
        // A middle piece must end before the last one starts; without the limit both could claim
        // the same characters.
        if (found == std::string::npos || found + pieces[index].size() > limit) {
            return false;
        }
        position = found + pieces[index].size();
    }
    return true;
}

std::string Indented(const std::string& text) {
    if (text.empty()) {
        return "    (nothing)\n";
    }
    std::string out;
    for (const std::string& line : SplitKeepingLast(text)) {
        out += "    " + line + "\n";
    }
    // The text's own last line break leaves an empty last piece, which says nothing.
    if (text.back() == '\n') {
        // The five characters are the four blanks and the line break added for the empty piece:
        // "B\n" first becomes two indented lines, of which the second is cut off again.
        out.resize(out.size() - 5);
    }
    return out;
}

// The expected text is shown as the document has it, with its placeholders, so it can be found
// there again.
std::string Difference(const std::string& what, const std::string& expected,
                       const std::string& actual) {
    return "  " + what + " differs\n  expected:\n" + Indented(expected) + "  actual:\n" +
           Indented(actual);
}

// Serves for one run. The document, the example and the run function are held by reference and
// must outlive it; Go moves the collected problems out at its end.
class ExampleRun {
  public:
    ExampleRun(const Document& document, const Example& example, fs::path folder,
               const TqmigrateRun& run)
        : TheDocument(document), TheExample(example), Folder(std::move(folder)), Run(run) {}

    std::vector<std::string> Go() {
        std::error_code ignored;
        // A failure to remove the old folder is passed over, while create_directories, called
        // without an error code, throws when it fails.
        fs::remove_all(Folder, ignored);
        fs::create_directories(Folder);
        // The order is that of the document: a command sees the files of the blocks before it, and
        // an expected file is compared as it stands at that point, before later commands can
        // change it.
        for (const Step& step : TheExample.Steps) {
            if (const auto* file = std::get_if<FileStep>(&step.What)) {
                Write(*file);
            } else if (const auto* command = std::get_if<CommandStep>(&step.What)) {
                RunCommand(step.Line, *command);
            } else {
                Compare(step.Line, std::get<ExpectFileStep>(step.What));
            }
        }
        // A member is not moved by a plain return, so without std::move the list would be copied.
        return std::move(Problems);
    }

  private:
    void Problem(int line, const std::string& heading, const std::string& details) {
        Problems.push_back(TheDocument.Label + ":" + std::to_string(line) + ": example " +
                           TheExample.Name + ": " + heading + "\n" + details);
    }

    void Write(const FileStep& file) {
        const fs::path path = Folder / tq::PathFromUtf8(file.Name);
        // The name may contain folders, which have to exist before the file can be opened.
        fs::create_directories(path.parent_path());
        // Binary, so the bytes arrive as the document's encoding and newline options made them;
        // text mode on Windows would turn each "\n" into "\r\n".
        std::ofstream out(path, std::ios::binary);
        out.write(file.Bytes.data(), static_cast<std::streamsize>(file.Bytes.size()));
    }

    void RunCommand(int line, const CommandStep& command) {
        std::string input;
        if (!command.InputFile.empty()) {
            const fs::path path = Folder / tq::PathFromUtf8(command.InputFile);
            // A missing input is reported by itself and the command is not run, because its output
            // would then differ for a reason that the message does not show.
            if (!fs::exists(path)) {
                Problem(line, "$ " + command.Line,
                        "  its standard input " + command.InputFile + " does not exist\n");
                return;
            }
            input = tq::test::ReadWhole(path);
        }
        const tq::test::Outcome outcome = Run(command.Arguments, input);
        // The differences in output, error output and exit code are gathered into one problem
        // under the command's line, so a first mismatch does not hide the others.
        std::string details;
        if (!MatchesExpected(command.ExpectedOut, outcome.Out, Folder)) {
            details += Difference("standard output", command.ExpectedOut, outcome.Out);
        }
        if (!MatchesExpected(command.ExpectedErr, outcome.Err, Folder)) {
            details += Difference("standard error", command.ExpectedErr, outcome.Err);
        }
        if (outcome.ExitCode != command.ExpectedExit) {
            details += "  exit code " + std::to_string(outcome.ExitCode) + ", expected " +
                       std::to_string(command.ExpectedExit) + "\n";
        }
        if (!details.empty()) {
            Problem(line, "$ " + command.Line, details);
        }
    }

    void Compare(int line, const ExpectFileStep& expect) {
        const fs::path path = Folder / tq::PathFromUtf8(expect.Name);
        if (!fs::is_regular_file(path)) {
            Problem(line, expect.Name, "  the file does not exist\n");
            return;
        }
        std::string text = tq::test::WithPlainLineEnds(tq::test::ReadWhole(path));
        // Searching backwards from position 0 can only match at the very start, so a mark further
        // on in the file stays and counts as a difference.
        if (text.rfind(kByteOrderMark, 0) == 0) {
            text.erase(0, kByteOrderMark.size());
        }
        if (!MatchesExpected(expect.Expected, text, Folder)) {
            Problem(line, expect.Name, Difference("the file", expect.Expected, text));
        }
    }

    const Document& TheDocument;
    const Example& TheExample;
    const fs::path Folder;
    const TqmigrateRun& Run;
    std::vector<std::string> Problems;
};

}  // namespace

std::vector<std::string> RunExample(const Document& document, const Example& example,
                                    const fs::path& folder, const TqmigrateRun& run) {
    return ExampleRun(document, example, folder, run).Go();
}

bool MatchesExpected(const std::string& expected, const std::string& actual,
                     const fs::path& folder) {
    // The order matters: characters and bytes are decoded in the document's text alone, before the
    // folder's path is inserted, so nothing in the path is decoded. {any} is left in place for
    // LineMatches.
    std::string pattern = WithCharacters(expected);
    ReplaceAll(pattern, "{folder}", tq::test::Text(folder));
    ReplaceAll(pattern, "{/}", tq::Utf16ToUtf8(OleString(1, tq::kDirectorySeparator)));
    const std::vector<std::string> expected_lines = SplitKeepingLast(pattern);
    const std::vector<std::string> actual_lines = SplitKeepingLast(actual);
    // Comparing the counts first keeps {any} from standing for a line break and makes the shared
    // index below valid for both lists.
    if (expected_lines.size() != actual_lines.size()) {
        return false;
    }
    for (std::size_t index = 0; index < expected_lines.size(); ++index) {
        if (!LineMatches(WithoutTrailingBlanks(expected_lines[index]),
                         WithoutTrailingBlanks(actual_lines[index]))) {
            return false;
        }
    }
    return true;
}

// The shells differ in quoting and in changing folders: sh takes single quotes, in which
// nothing is special; cmd.exe double quotes, and its cd changes the drive only with /d.
std::string QuotedForShell(const std::vector<std::string>& words) {
    std::string quoted;
    for (const std::string& word : words) {
        // The text is empty only before the first word, since even an empty word adds its two
        // quotes.
        quoted += quoted.empty() ? "" : " ";
#if defined(_WIN32)
        // As the program's runtime splits its command line: a quote is escaped by a
        // backslash, and the backslashes before a quote, or before the closing one, doubled.
        quoted += "\"";
        std::size_t backslashes = 0;
        for (const char character : word) {
            // Backslashes are held back until the next character is known, as it decides their
            // number.
            if (character == '\\') {
                ++backslashes;
                continue;
            }
            // One backslash before a quote gives 2 * 1 + 1 = 3 backslashes and the quote; before
            // another character it stays one.
            quoted += std::string(character == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            quoted += character;
            backslashes = 0;
        }
        // Those at the word's end stand before the closing quote, which a single one would escape:
        // a word ending in one backslash ends in two here.
        quoted += std::string(2 * backslashes, '\\') + "\"";
#else
        quoted += "'";
        for (const char character : word) {
            // A single quote cannot be escaped inside single quotes, so the quoting is closed, an
            // escaped quote added and the quoting opened again: it's becomes 'it'\''s'.
            quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
        }
        quoted += "'";
#endif
    }
    return quoted;
}

// The command ends in "&&", so the program does not start in the wrong folder when changing to it
// fails.
std::string ChangeToFolder(const fs::path& folder) {
#if defined(_WIN32)
    return "cd /d \"" + tq::test::Text(folder) + "\" && ";
#else
    return "cd " + QuotedForShell({tq::test::Text(folder)}) + " && ";
#endif
}

}  // namespace tq::docs
