// The message and the raise of a syntax error.
#include "parser/syntax_error.h"

namespace tq {

OleString ExpectingKeyword(const OLECHAR* spelling) {
    OleString expectation = OLESTR("keyword ");
    expectation += spelling;
    return expectation;
}

namespace {

// An error chain is a 0-terminated text, which a U+0000 in the quoted token would cut short:
// each one is written as \0.
void AppendWithNulsShown(OleString& message, OleStringView text) {
    for (const OLECHAR character : text) {
        if (character == OLECHAR{0}) {
            message += OLESTR("\\0");
        } else {
            message.push_back(character);
        }
    }
}

}  // namespace

OleString SyntaxErrorMessage(const CNameString* file, const CToken& token, TokenKind described_as,
                             OleStringView expectation) {
    OleString message = OLESTR("Syntax Error ");
    if (file != nullptr) {
        message += OLESTR("in file ");
        message += file->View();
        message += OLESTR("\n");
    }
    message += OLESTR("at ");
    AppendWithNulsShown(message, token.DescribeAs(described_as));
    message += OLESTR(" was expecting ");
    message += expectation;
    return message;
}

void RaiseSyntaxError(const SourceLocation& location, const CNameString* file, const CToken& token,
                      TokenKind described_as, OleStringView expectation) {
    const OleString message = SyntaxErrorMessage(file, token, described_as, expectation);
    TQComException record;
    // A syntax error is a first cause: error information that an earlier call left on the
    // thread has nothing to do with it and is not chained below it.
    SetErrorInfo(0, nullptr);
    RaiseCodeAt(record, location, kSyntaxError, message);
}

}  // namespace tq
