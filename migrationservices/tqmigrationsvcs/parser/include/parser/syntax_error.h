// The syntax errors of both mapping file kinds: their one message shape and their raise.
#pragma once

#include <diagnostics/tqcomexception.h>

#include "classmapping/name_string.h"
#include "parser/lexer.h"

namespace tq {

inline constexpr HRESULT kSyntaxError = static_cast<HRESULT>(0x80040200);

inline constexpr const OLECHAR* kExpectingSymbol = OLESTR("a symbol");

// "keyword " and the keyword as the parser spells it.
OleString ExpectingKeyword(const OLECHAR* spelling);

// "Syntax Error at <token> was expecting <expectation>", or, when the file is named,
// "Syntax Error in file <file>\nat <token> was expecting <expectation>"; the token is
// described with the word of the kind given.
OleString SyntaxErrorMessage(const CNameString* file, const CToken& token, TokenKind described_as,
                             OleStringView expectation);

// Raises 0x80040200 with the message on a record of its own: the parsers have no frame, and
// the calling operation's frame adopts the error and adds its own layer. Text taken from the
// file is never read as a format.
[[noreturn]] void RaiseSyntaxError(const SourceLocation& location, const CNameString* file,
                                   const CToken& token, TokenKind described_as,
                                   OleStringView expectation);

}  // namespace tq
