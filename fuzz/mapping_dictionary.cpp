// Writes the fuzzers' dictionary, mapping.dict, from the lexicon the parsers read with: every
// keyword of both file kinds as the parsers spell it, in upper case and in lower case, and
// each character that the lexer gives a meaning of its own. A keyword added to lexicon.h
// reaches the fuzzers with the next build. A few texts that other layers give a meaning are
// listed below by hand. Usage: mapping_dictionary <output file>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include <tqplatform/oletext.h>

#include "parser/lexicon.h"

// The harness names the component's types as the component does.
using namespace tq;  // NOLINT(google-build-using-namespace)

namespace {

struct Entry {
    const char* Name;
    std::string_view Value;
};

// Texts that the lexicon does not hold: what the file reader decodes, the route syntax that
// the route queries split, the separator and file names of load_mapping_files_fuzzer, and two
// units that the lexer reads as characters like any other: U+0000, which a listed name may not
// hold, and U+FFFF, which is no end of the text.
constexpr Entry kTextsOfOtherLayers[] = {
    {"crlf", "\r\n"},         {"bom", "\xEF\xBB\xBF"},  {"index_open", "("},
    {"index_close", ")"},     {"pattern_index", "(*)"}, {"step", "."},
    {"separator", "\n@@@\n"}, {"file_one", "\"m1\""},   {"file_two", "\"m2\""},
    {"file_three", "\"m3\""}, {"nul", {"\0", 1}},       {"last_unit", "\xEF\xBF\xBF"},
};

// A value as libFuzzer's dictionary reads it: in quotes, with quotes, backslashes and every
// byte that is not printable ASCII escaped.
std::string Quoted(std::string_view value) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string text = "\"";
    for (const char character : value) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            text += '\\';
            text += character;
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += character;
        } else {
            text += "\\x";
            text += kDigits[byte >> 4U];
            text += kDigits[byte & 0xFU];
        }
    }
    return text + "\"";
}

std::string Lower(std::string text) {
    for (char& character : text) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return text;
}

void WriteEntry(std::ofstream& out, const std::string& name, std::string_view value) {
    out << name << '=' << Quoted(value) << '\n';
}

void WriteKeywords(std::ofstream& out, std::span<const KeywordSpelling> keywords) {
    for (const KeywordSpelling& keyword : keywords) {
        const std::string spelling = tq::Utf16ToUtf8(keyword.Spelling);
        const std::string name = "kw_" + Lower(spelling);
        WriteEntry(out, name, spelling);
        WriteEntry(out, name + "_upper", tq::Utf16ToUtf8(keyword.Upper));
        WriteEntry(out, name + "_lower", Lower(spelling));
    }
}

void WriteMark(std::ofstream& out, const char* name, OLECHAR mark) {
    WriteEntry(out, name, tq::Utf16ToUtf8(OleStringView(&mark, 1)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mapping_dictionary <output file>\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "# Generated from parser/lexicon.h by fuzz/mapping_dictionary.cpp at build time.\n";
    WriteKeywords(out, kMappingFileKeywords);
    WriteKeywords(out, kLoadFileKeywords);
    WriteMark(out, "comment", kCommentMark);
    WriteMark(out, "quote", kQuoteMark);
    WriteMark(out, "open_brace", kOpeningBrace);
    WriteMark(out, "close_brace", kClosingBrace);
    WriteMark(out, "bracket_open", kIndexOpening);
    WriteMark(out, "bracket_close", kIndexClosing);
    const OLECHAR escaped_quote[] = {kEscapeMark, kQuoteMark};
    WriteEntry(out, "escaped_quote", tq::Utf16ToUtf8(OleStringView(escaped_quote, 2)));
    for (const Entry& entry : kTextsOfOtherLayers) {
        WriteEntry(out, entry.Name, entry.Value);
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "mapping_dictionary: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
