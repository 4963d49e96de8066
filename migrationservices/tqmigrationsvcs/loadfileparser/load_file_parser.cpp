// The grammar of load files: FileName entries with quoted names, closed by "}".
#include "loadfileparser/load_file_parser.h"

#include "parser/parse_observer.h"
#include "parser/syntax_error.h"

namespace tq {

namespace {

constexpr OLECHAR kNul = 0;

constexpr const OLECHAR* kExpectingNameWithoutNul = OLESTR("a symbol without U+0000");

}  // namespace

CLoadFileParser::CLoadFileParser(CCharacterSource& input) : CLexer(input, kLoadFileKeywords) {}

void CLoadFileParser::Parse(CNameList& names) {
    const OLECHAR* file_name = kLoadFileKeywords[0].Spelling;
    auto fail_at = [&](const SourceLocation& location, const CToken& token, TokenKind described_as,
                       OleStringView expectation) {
        if (Observer != nullptr) {
            Observer->OnSyntaxError(token, expectation);
        }
        RaiseSyntaxError(location, nullptr, token, described_as, expectation);
    };
    do {
        const CToken keyword = NextToken();
        if (!HasKind(keyword.Kind, TokenKind::Keyword) ||
            !tq::EqualsIgnoringAsciiCase(keyword.Text, file_name) || !IsKeyword(keyword.Text)) {
            // Whatever stands where the keyword was due is quoted as a keyword; the end of
            // the text among them, since the closing brace is required.
            fail_at(TQ_HERE, keyword, TokenKind::Keyword, ExpectingKeyword(file_name));
        }
        const CToken name = NextToken();
        if (!HasKind(name.Kind, TokenKind::QuotedString)) {
            fail_at(TQ_HERE, name, name.Kind, kExpectingSymbol);
        }
        if (name.Text.find(kNul) != OleString::npos) {
            // The name becomes a path that the system reads up to its first U+0000: it would
            // open another file than the one listed, without the ".txt" that follows the name.
            fail_at(TQ_HERE, name, name.Kind, kExpectingNameWithoutNul);
        }
        names.Append(CNameString(OleStringView(name.Text)));
        if (Observer != nullptr) {
            Observer->OnListedName(name);
        }
    } while (!IsClosingBrace(PeekToken()));
}

}  // namespace tq
