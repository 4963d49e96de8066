// The checker's core: one load's files read with the component's own load steps, lexer and
// parser, with an observer attached, and every finding about them. No process state: the
// command, the tests and the fuzzer call it alike.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tqplatform/oletext.h>

#include "classmapping/revision_mapping.h"
#include "findings.h"
#include "parser/lexicon.h"

namespace tq::check {

// One token of a file as the component's lexer reads it, where it starts.
struct TokenPlace {
    OleString Text;
    TokenKind Kind = TokenKind::None;
    int Line = 0;
    int Column = 0;
};

// A file of the load: the load file, or one listed mapping file.
struct CheckedFile {
    // As the user would type it: the load file as given, a mapping file beside it.
    std::string Path;
    // As the load reads it: the load file's absolute path, the mapping file's beside it.
    OleString ReadPath;
    // The name that the load file lists (mapping files only).
    OleString ListedName;
    // Where the load file lists it (mapping files only).
    FindingLocation Listing;
    // Every token of the whole file, the end of the file last; empty when it cannot be read.
    std::vector<TokenPlace> Tokens;
    // The line of the end of the file (one after a final line break), and the last line that
    // holds a character that is no line break (the end's line when there is none).
    int EndLine = 1;
    int LastLine = 1;
    bool Readable = false;
};

// What one reading of a load's files gives: the files in the load's order (mapping files by
// their number in the list), the store as the files left it, and the findings made while
// reading. Files after one the load fails on are read on, each against the store as it stood,
// as if the failing file had been left out.
struct LoadReading {
    CheckedFile LoadFile;
    std::vector<CheckedFile> MappingFiles;
    CRevisionStore Store;
    std::vector<Finding> Findings;
    // The error that the load itself fails on, when it fails on a file.
    std::optional<Finding> LoadFailure;
};

// The load file's path as the load is given it: absolute, so that its folder is known, and
// without "." and ".." steps.
std::filesystem::path AbsoluteLoadFile(const std::string& load_file_as_given);

LoadReading ReadLoad(const std::string& load_file_as_given);

// The place of a record's statement: its file and line, and the column of the first keyword on
// that line that is one of `keywords` (the record's origin holds no column).
FindingLocation OriginPlace(const LoadReading& reading, const SourceOrigin& origin,
                            std::span<const MappingKeyword> keywords);

// A listed mapping file's path as the user would type it: beside the load file as given.
std::string ShownMappingFilePath(const std::string& load_file_as_given, OleStringView listed_name);

// Findings from the store that a reading left, with the reading's files to locate them in.
// Names that only Unicode case folding makes equal: in one revision, and along the renames.
std::vector<Finding> NameFoldingFindings(const LoadReading& reading);

// Files in the load's order, each file's findings by line and column; stable otherwise.
void SortInFileOrder(std::vector<Finding>& findings, const LoadReading& reading);

// More findings about what a reading gave, such as the checks against class models.
using FindingSource = std::function<std::vector<Finding>(const LoadReading&)>;

// Every finding of the load and of each further source, in file order.
std::vector<Finding> CheckLoad(const std::string& load_file_as_given,
                               const std::vector<FindingSource>& more = {});

const char* SeverityWord(Severity level) noexcept;
// "PATH:LINE:COLUMN", leaving out a line or column of 0.
std::string LocationText(const FindingLocation& where);
// The finding's line and a note line for each related location, each ending with "\n".
std::string FindingText(const Finding& finding);

// 0 without errors, 1 with one; with `strict`, warnings count as errors.
int ExitCodeOf(const std::vector<Finding>& findings, bool strict) noexcept;

}  // namespace tq::check
