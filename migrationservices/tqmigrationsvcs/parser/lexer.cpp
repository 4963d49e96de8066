// The character source, the lexer's state machine, keyword tests and token descriptions.
#include "parser/lexer.h"

#include "parser/parse_observer.h"

#include <diagnostics/tqcomexception.h>

#include <algorithm>
#include <bit>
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
    // As CheckResult raises a failed result: the thread's error information below this line.
    TQComException record;
    record.Result = failure;
    GetErrorInfo(0, record.ErrorInfo.Put());
    RaiseAt(record, TQ_HERE);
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
    CToken token;
    ReadToken(token);
    return token;
}

void CLexer::ReadToken(CToken& token) {
    if (PushedCount > 0) {
        // The slot takes the caller's old token, and with it the storage of its text.
        CToken& slot = PushedBack[--PushedCount];
        token.Text.swap(slot.Text);
        token.Kind = slot.Kind;
        token.Line = slot.Line;
        token.StartLine = slot.StartLine;
        token.StartColumn = slot.StartColumn;
        token.KeywordNumber = slot.KeywordNumber;
        return;
    }
    ScanToken(token);
}

void CLexer::SkipToken() {
    ReadToken(Skipped);
}

void CLexer::ScanToken(CToken& token) {
    token.Text.clear();
    token.Kind = TokenKind::None;
    token.KeywordNumber = -1;
    // Where the token begins: set by the character that starts it.
    auto mark_start = [&] {
        token.StartLine = Input->Line();
        token.StartColumn = Input->Column();
    };
    // Between tokens: blanks, braces that open blocks and comments, up to the character that
    // starts a token. Each kind of token is then read by a loop of its own.
    // The end of the text between tokens, or in a comment, is the end of the file. The source
    // stays at the end, so that every later call gives the end of the file again.
    auto end_of_file = [&] {
        token.Kind = TokenKind::EndOfFile;
        token.StartLine = Input->Line();
        token.StartColumn = Input->Column() + 1;
    };
    for (;;) {
        const std::int32_t next = Input->GetChar();
        if (next == CCharacterSource::kEnd) {
            end_of_file();
            break;
        }
        const auto character = static_cast<OLECHAR>(next);
        if (character == kCommentMark) {
            if (!SkipComment()) {
                end_of_file();
                break;
            }
        } else if (IsTerminal(character)) {
            mark_start();
            token.Text.push_back(character);
            token.Kind = TokenKind::SingleCharacterTerminal;
            break;
        } else if (character == kQuoteMark) {
            mark_start();
            ReadQuotedString(token);
            break;
        } else if (IsWhitespace(character) || character == kOpeningBrace) {
            // "{" may open a block anywhere a token could start; it carries nothing. The
            // spaces after it, as a line's indentation, are passed over in a run; any other
            // blank comes back through this branch.
            Input->SkipRun([](OLECHAR unit) noexcept { return unit != ' '; });
        } else {
            mark_start();
            token.Text.push_back(character);
            ReadWord(token.Text);
            token.KeywordNumber = KeywordNumberOf(token.Text);
            token.Kind = token.KeywordNumber >= 0 ? TokenKind::Keyword : TokenKind::Identifier;
            break;
        }
    }

    token.Line = Input->Line();
    if (Observer != nullptr) {
        Observer->OnToken(token);
    }
}

// To the end of the line: true after the line break, false at the end of the text.
bool CLexer::SkipComment() {
    for (;;) {
        const std::int32_t next = Input->GetChar();
        if (next == CCharacterSource::kEnd) {
            return false;
        }
        if (IsLineBreak(static_cast<OLECHAR>(next))) {
            return true;
        }
    }
}

// The rest of a word, appended to `text`: the end of the text completes it as it stands.
void CLexer::ReadWord(OleString& text) {
    for (;;) {
        // The characters that end no word go in a run; the one after it is read below.
        Input->AppendRun(text, [this](OLECHAR unit) noexcept {
            return unit == kQuoteMark || IsWhitespace(unit) || IsTerminal(unit);
        });
        const std::int32_t next = Input->GetChar();
        if (next == CCharacterSource::kEnd) {
            return;
        }
        const auto character = static_cast<OLECHAR>(next);
        if (character == kQuoteMark || IsTerminal(character)) {
            Input->UngetChar(character);
            return;
        }
        if (IsWhitespace(character)) {
            // Not put back: a word followed by a line break carries the line after it.
            return;
        }
        text.push_back(character);
    }
}

// The rest of a quoted string after its opening quote, its text to the token's; the end of the text
// leaves it cut short with the kind None.
void CLexer::ReadQuotedString(CToken& token) {
    OleString& text = token.Text;
    bool inside_brackets = false;
    for (;;) {
        // The characters that mean nothing here go in a run; each other one is read below.
        Input->AppendRun(text, [](OLECHAR character) noexcept {
            return character == kEscapeMark || character == kQuoteMark ||
                   character == kIndexOpening || character == kIndexClosing;
        });
        std::int32_t next = Input->GetChar();
        if (next == CCharacterSource::kEnd) {
            return;
        }
        auto character = static_cast<OLECHAR>(next);
        if (character == kEscapeMark) {
            // The next character as it is.
            next = Input->GetChar();
            if (next == CCharacterSource::kEnd) {
                return;
            }
            text.push_back(static_cast<OLECHAR>(next));
            continue;
        }
        if (character == kQuoteMark && !inside_brackets) {
            token.Kind = TokenKind::QuotedString;
            return;
        }
        // Quotes between "[" and "]" belong to an index such as Slots["x"].
        if (character == kIndexOpening) {
            inside_brackets = true;
        } else if (character == kIndexClosing) {
            inside_brackets = false;
        }
        text.push_back(character);
    }
}

const CToken& CLexer::PeekToken() {
    if (PushedCount == 0) {
        if (PushedBack.empty()) {
            PushedBack.emplace_back();
        }
        // Counted only once it is read whole: a read that fails leaves nothing put back.
        ScanToken(PushedBack.front());
        PushedCount = 1;
    }
    return PushedBack[PushedCount - 1];
}

void CLexer::PushBack(const CToken& token) {
    if (PushedCount < PushedBack.size()) {
        PushedBack[PushedCount] = token;
    } else {
        PushedBack.push_back(token);
    }
    ++PushedCount;
}

CLexer::CLexer(CCharacterSource& input, std::span<const KeywordSpelling> keywords,
               OleStringView terminals) noexcept
    : Input(&input), Keywords(keywords), Terminals(terminals) {
    if (Keywords.size() > kIndexedKeywords) {
        return;
    }
    for (std::size_t index = 0; index < Keywords.size(); ++index) {
        const std::size_t length = Keywords[index].Upper.size();
        if (length >= KeywordsOfLength.size()) {
            return;
        }
        KeywordsOfLength[length] |= std::uint32_t{1} << index;
    }
    KeywordsIndexed = true;
}

std::int32_t CLexer::KeywordNumberOf(OleStringView text) const noexcept {
    auto same_as = [&text](OleStringView upper) noexcept {
        if (upper.size() != text.size()) {
            return false;
        }
        return std::equal(
            text.begin(), text.end(), upper.begin(),
            [](OLECHAR unit, OLECHAR raised) { return ToUpperAscii(unit) == raised; });
    };
    if (!KeywordsIndexed) {
        for (std::size_t index = 0; index < Keywords.size(); ++index) {
            if (same_as(Keywords[index].Upper)) {
                return static_cast<std::int32_t>(index);
            }
        }
        return -1;
    }
    if (text.size() >= KeywordsOfLength.size()) {
        return -1;
    }
    // Only the few keywords of the word's length are compared.
    for (std::uint32_t candidates = KeywordsOfLength[text.size()]; candidates != 0;
         candidates &= candidates - 1) {
        const int index = std::countr_zero(candidates);
        if (same_as(Keywords[static_cast<std::size_t>(index)].Upper)) {
            return index;
        }
    }
    return -1;
}

bool IsClosingBrace(const CToken& token) noexcept {
    return token.Text.size() == 1 && token.Text[0] == kClosingBrace;
}

}  // namespace tq
