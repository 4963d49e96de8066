// The markup of runnable examples in the documents of docs/: what one document's examples are,
// read from its Markdown text. docs/README.md describes the markup for the people who write it.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tq::docs {

// A fenced block with a file=NAME attribute: NAME written into the example's folder.
struct FileStep {
    std::string Name;
    std::string Bytes;  // exactly as written to the file, placeholders and encoding applied
    std::string Text;   // as the document shows it, which names the files it lists
};

// One "$ tqmigrate ..." line of a console block and what it is expected to do.
struct CommandStep {
    std::string Line;                    // as written after "$ "
    std::vector<std::string> Arguments;  // the words after "tqmigrate", quotes removed
    std::string InputFile;               // the FILE of "< FILE"; empty without one
    std::string ExpectedOut;             // each line ends with "\n"; placeholders unresolved
    std::string ExpectedErr;
    int ExpectedExit = 0;
};

// A fenced block with an expect=NAME attribute: what the file NAME holds at that point.
struct ExpectFileStep {
    std::string Name;
    std::string Expected;  // placeholders unresolved
};

struct Step {
    int Line = 0;  // of the block's opening fence, or of the command
    std::variant<FileStep, CommandStep, ExpectFileStep> What;
};

struct Example {
    std::string Name;
    int Line = 0;  // of its marker
    std::vector<Step> Steps;
};

struct Document {
    std::string Label;  // how messages name the document, such as docs/mapping-language.md
    std::vector<Example> Examples;
    // What is wrong with the markup, each as "<label>:<line>: <what>"; a document with
    // problems fails, whatever its examples do.
    std::vector<std::string> Problems;
};

// Reads the examples of one document. Besides malformed markup, the problems name a
// document without examples, an example without commands and a file block that no later
// command of its example reads.
Document ReadDocument(std::string label, std::string_view text);

// The text with the placeholders that stand for characters and bytes replaced: {U+XXXX} by
// the character's UTF-8 bytes, {byte:XX} by that byte.
std::string WithCharacters(std::string_view text);

}  // namespace tq::docs
