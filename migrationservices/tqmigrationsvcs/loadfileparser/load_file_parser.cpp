// The grammar of load files: FileName entries with quoted names, closed by "}".
#include "loadfileparser/load_file_parser.h"

#include "parser/syntax_error.h"

namespace tq {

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
        names.Append(CNameString(OleStringView(name.Text)));
    } while (!IsClosingBrace(PeekToken()));
}

}  // namespace tq
