// The grammar of load files: FileName entries with quoted names, closed by "}".
#include "loadfileparser/load_file_parser.h"

#include "parser/syntax_error.h"

namespace tq {

namespace {

constexpr OLECHAR kNul = 0;

constexpr const OLECHAR* kExpectingNameWithoutNul = OLESTR("a symbol without U+0000");

// The name token as a message can quote it: an error chain is a 0-terminated text, which the
// name's own U+0000 would cut short, so each one is written as \0.
CToken WithNulsShown(const CToken& name) {
    CToken shown{OleString(), name.Kind, name.Line};
    for (const OLECHAR character : name.Text) {
        if (character == kNul) {
            shown.Text += OLESTR("\\0");
        } else {
            shown.Text.push_back(character);
        }
    }
    return shown;
}

}  // namespace

CLoadFileParser::CLoadFileParser(CCharacterSource& input) : CLexer(input, kLoadFileKeywords) {}

void CLoadFileParser::Parse(CNameList& names) {
    const OLECHAR* file_name = kLoadFileKeywords[0].Spelling;
    do {
        const CToken keyword = NextToken();
        if (!HasKind(keyword.Kind, TokenKind::Keyword) ||
            !tq::EqualsIgnoringAsciiCase(keyword.Text, file_name) || !IsKeyword(keyword.Text)) {
            // Whatever stands where the keyword was due is quoted as a keyword; the end of
            // the text among them, since the closing brace is required.
            RaiseSyntaxError(TQ_HERE, nullptr, keyword, TokenKind::Keyword,
                             ExpectingKeyword(file_name));
        }
        const CToken name = NextToken();
        if (!HasKind(name.Kind, TokenKind::QuotedString)) {
            RaiseSyntaxError(TQ_HERE, nullptr, name, name.Kind, kExpectingSymbol);
        }
        if (name.Text.find(kNul) != OleString::npos) {
            // The name becomes a path that the system reads up to its first U+0000: it would
            // open another file than the one listed, without the ".txt" that follows the name.
            RaiseSyntaxError(TQ_HERE, nullptr, WithNulsShown(name), name.Kind,
                             kExpectingNameWithoutNul);
        }
        names.Append(CNameString(OleStringView(name.Text)));
    } while (!IsClosingBrace(PeekToken()));
}

}  // namespace tq
