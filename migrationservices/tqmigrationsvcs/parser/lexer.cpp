// The character source, the lexer's state machine, keyword tests and token descriptions.
#include "parser/lexer.h"

#include "parser/parse_observer.h"

#include <diagnostics/tqcomexception.h>

#include <string>
#include <utility>

namespace tq {

namespace {

constexpr OLECHAR kCarriageReturn = 0x0D;
constexpr OLECHAR kLineFeed = 0x0A;

bool IsLineBreak(OLECHAR character) noexcept {
    return character == kCarriageReturn || character == kLineFeed;
}

// The second half of a surrogate pair, which shares the column of the first.
bool IsLowSurrogate(OLECHAR character) noexcept {
    return character >= 0xDC00 && character <= 0xDFFF;
}

bool IsWhitespace(OLECHAR character) noexcept {
    return character == ' ' || (character >= 0x09 && character <= 0x0D);
}

OLECHAR ToUpperAscii(OLECHAR character) noexcept {
    return character >= 'a' && character <= 'z' ? static_cast<OLECHAR>(character - 'a' + 'A')
                                                : character;
}

const OLECHAR* WordOf(TokenKind kind) noexcept {
    for (const TokenKindWord& entry : kTokenKindWords) {
        if (entry.Kind == kind) {
            return entry.Word;
        }
    }
    return OLESTR("");
}

void AppendDecimal(OleString& text, std::int32_t value) {
    for (char digit : std::to_string(value)) {
        text.push_back(static_cast<OLECHAR>(digit));
    }
}

enum class State : std::uint8_t { Start, Identifier, QuotedString, Escape, Comment };

}  // namespace

OleString CToken::Describe() const {
    return DescribeAs(Kind);
}

OleString CToken::DescribeAs(TokenKind kind) const {
    OleString text = WordOf(kind);
    text += OLESTR(" ");
    text += Text;
    text += OLESTR(" on Line ");
    AppendDecimal(text, Line);
    text += OLESTR(" ");
    return text;
}

std::int32_t CCharacterSource::GetChar() {
    OLECHAR character = 0;
    if (!PushedBack.empty()) {
        character = PushedBack.back();
        PushedBack.pop_back();
    } else {
        // A reader that fails ends the parse with its failure: the rest of the file is unread,
        // not absent. The reader is asked even when it reports the end, since a failed read
        // reports the end too; one that delivers nothing, without failing, is at the end.
        LONG read = 0;
        const HRESULT result = Reader->ReadChars(&character, 1, &read);
        if (FAILED(result)) {
            TQComException record;
            CheckResult(record, result, TQ_HERE);
        }
        if (read < 1) {
            return kEnd;
        }
    }
    Count(character);
    return character;
}

void CCharacterSource::UngetChar(OLECHAR character) {
    PushedBack.push_back(character);
    CountOff(character);
}

void CCharacterSource::Count(OLECHAR character) noexcept {
    if (IsLineBreak(character)) {
        ++CurrentLine;
        ColumnBeforeBreak = CurrentColumn;
        CurrentColumn = 0;
    } else if (!IsLowSurrogate(character)) {
        ++CurrentColumn;
    }
}

// Only the character read last is ever put back, so one remembered column is enough.
void CCharacterSource::CountOff(OLECHAR character) noexcept {
    if (IsLineBreak(character)) {
        --CurrentLine;
        CurrentColumn = ColumnBeforeBreak;
    } else if (!IsLowSurrogate(character)) {
        --CurrentColumn;
    }
}

CToken CLexer::NextToken() {
    if (!PushedBack.empty()) {
        CToken token = std::move(PushedBack.back());
        PushedBack.pop_back();
        return token;
    }

    CToken token;
    State state = State::Start;
    // Where the token begins: set by the character that starts it.
    auto mark_start = [&] {
        token.StartLine = Input->Line();
        token.StartColumn = Input->Column();
    };
    bool inside_brackets = false;
    bool complete = false;
    while (!complete) {
        const std::int32_t next = Input->GetChar();
        if (next == CCharacterSource::kEnd) {
            // The end of the text completes a word as it stands and leaves a quoted string cut
            // short with the kind None; anywhere else it is the end of the file. The source
            // stays at the end, so that every later call gives the end of the file again.
            if (state == State::Start || state == State::Comment) {
                token.Kind = TokenKind::EndOfFile;
                token.StartLine = Input->Line();
                token.StartColumn = Input->Column() + 1;
            }
            break;
        }
        const auto character = static_cast<OLECHAR>(next);
        switch (state) {
            case State::Start:
                if (character == kCommentMark) {
                    state = State::Comment;
                } else if (Terminals.find(character) != OleStringView::npos) {
                    mark_start();
                    token.Text.push_back(character);
                    token.Kind = TokenKind::SingleCharacterTerminal;
                    complete = true;
                } else if (character == kQuoteMark) {
                    mark_start();
                    state = State::QuotedString;
                } else if (IsWhitespace(character) || character == kOpeningBrace) {
                    // "{" may open a block anywhere a token could start; it carries nothing.
                } else {
                    mark_start();
                    token.Text.push_back(character);
                    token.Kind = TokenKind::Identifier;
                    state = State::Identifier;
                }
                break;
            case State::Identifier:
                if (character == kQuoteMark || Terminals.find(character) != OleStringView::npos) {
                    Input->UngetChar(character);
                    complete = true;
                } else if (IsWhitespace(character)) {
                    // Not put back: a word followed by a line break carries the line after it.
                    complete = true;
                } else {
                    token.Text.push_back(character);
                }
                break;
            case State::QuotedString:
                if (character == kEscapeMark) {
                    state = State::Escape;
                } else if (character == kQuoteMark && !inside_brackets) {
                    token.Kind = TokenKind::QuotedString;
                    complete = true;
                } else {
                    // Quotes between "[" and "]" belong to an index such as Slots["x"].
                    if (character == kIndexOpening) {
                        inside_brackets = true;
                    } else if (character == kIndexClosing) {
                        inside_brackets = false;
                    }
                    token.Text.push_back(character);
                }
                break;
            case State::Escape:
                token.Text.push_back(character);
                state = State::QuotedString;
                break;
            case State::Comment:
                if (IsLineBreak(character)) {
                    state = State::Start;
                }
                break;
        }
    }

    if (token.Kind == TokenKind::Identifier && IsKeyword(token.Text)) {
        token.Kind = TokenKind::Keyword;
    }
    token.Line = Input->Line();
    if (Observer != nullptr) {
        Observer->OnToken(token);
    }
    return token;
}

CToken CLexer::PeekToken() {
    CToken token = NextToken();
    PushBack(token);
    return token;
}

void CLexer::PushBack(const CToken& token) {
    PushedBack.push_back(token);
}

bool CLexer::IsKeyword(OleStringView text) const noexcept {
    for (const KeywordSpelling& keyword : Keywords) {
        const OleStringView upper = keyword.Upper;
        if (upper.size() != text.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t index = 0; index < text.size() && same; ++index) {
            same = ToUpperAscii(text[index]) == upper[index];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

bool IsClosingBrace(const CToken& token) noexcept {
    return token.Text.size() == 1 && token.Text[0] == kClosingBrace;
}

}  // namespace tq
