// Running one example of a document: its files written into a fresh folder, its commands run
// there, their output and the files they wrote compared with what the document says.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "doc_markup.h"
#include "tqmigrate_runner.h"

namespace tq::docs {

// Runs tqmigrate in the example's folder with these words after its name (each passed as one
// argument, whatever it holds) and this standard input.
using TqmigrateRun = std::function<tq::test::Outcome(const std::vector<std::string>& arguments,
                                                     const std::string& input)>;

// Runs the example's steps in order in the folder, which is emptied first. Returns what
// differed from the document, each naming the document's line; empty when all matched.
std::vector<std::string> RunExample(const Document& document, const Example& example,
                                    const std::filesystem::path& folder, const TqmigrateRun& run);

// Whether the text matches the expected one, line by line without the blanks that end a line,
// after the placeholders: {folder} is the folder's path and {/} the path separator, as
// tqmigrate writes them, {any} any run of characters within the line, {U+XXXX} and {byte:XX}
// that character and that byte.
bool MatchesExpected(const std::string& expected, const std::string& actual,
                     const std::filesystem::path& folder);

// The words quoted for the shell that RunCommand uses, each one argument of the program.
std::string QuotedForShell(const std::vector<std::string>& words);
// The shell's command that makes the folder the current one, to go before the program.
std::string ChangeToFolder(const std::filesystem::path& folder);

}  // namespace tq::docs
