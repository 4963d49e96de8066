// The character source, the lexer's state machine, keyword tests and token descriptions.
#include "parser/lexer.h"

#include "parser/parse_observer.h"

#include <diagnostics/tqcomexception.h>

#include <algorithm>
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

std::int32_t CCharacterSource::GetCharBeyondBlock() {
    if (!PushedBack.empty()) {
        const OLECHAR character = PushedBack.back();
        PushedBack.pop_back();
        if (PushedBack.empty()) {
            Limit = Filled;
        }
        Count(character);
        return character;
    }
    // A failure is raised where the text stops, after every character read before it; the
    // next call asks the reader again, which fails again: a file that cannot be read on must
    // not pass for a shorter one.
    if (FAILED(HeldFailure)) {
        RaiseHeldFailure();
    }
    ReadBlock();
    if (Next < Limit) {
        return GetChar();
    }
    if (FAILED(HeldFailure)) {
        RaiseHeldFailure();
    }
    // A reader that delivers nothing, without failing, is at the end. It is asked again on
    // every call, as a reader that reports the end may still have more.
    return kEnd;
}

void CCharacterSource::ReadBlock() {
    LONG read = 0;
    const HRESULT result = Reader->ReadAvailableChars(Units + kPutBackRoom, kBlockUnits, &read);
    Next = kPutBackRoom;
    Filled = kPutBackRoom + (read > 0 ? std::min(static_cast<std::size_t>(read), kBlockUnits) : 0);
    Limit = Filled;
    if (FAILED(result)) {
        // The thread's error information is the reader's chain: kept with the failure, so
        // that what runs before it is raised cannot take its place.
        HeldFailure = result;
        GetErrorInfo(0, HeldErrorInfo.Put());
    }
}

void CCharacterSource::RaiseHeldFailure() {
    const HRESULT failure = std::exchange(HeldFailure, S_OK);
    const ComPtr<IErrorInfo> chain = std::move(HeldErrorInfo);
    if (chain) {
        SetErrorInfo(0, chain.Get());
    }
    TQComException record;
    CheckResult(record, failure, TQ_HERE);
    // CheckResult raises every failure; this is never reached.
    throw record;
}

void CCharacterSource::UngetChar(OLECHAR character) {
    if (Next > 0) {
        Units[--Next] = character;
    } else {
        PushedBack.push_back(character);
        Limit = 0;
    }
    CountOff(character);
}

OleString CCharacterSource::Unread() const {
    OleString unread(PushedBack.rbegin(), PushedBack.rend());
    unread.append(Units + Next, Units + Filled);
    return unread;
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

const CToken& CLexer::PeekToken() {
    if (PushedBack.empty()) {
        PushedBack.push_back(NextToken());
    }
    return PushedBack.back();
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
