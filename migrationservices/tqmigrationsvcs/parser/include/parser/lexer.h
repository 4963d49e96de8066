// Tokens, the character source over an open reader, and the lexer that both file kinds share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <tqplatform/comptr.h>
#include <tqplatform/oletext.h>
#include <tqxmlutils/tqxmlutils.h>

#include "parser/lexicon.h"

namespace tq {

struct CToken {
    // A quoted string's text is without its quotes and with its escapes resolved; a keyword
    // keeps the letter case of the file.
    OleString Text;
    TokenKind Kind = TokenKind::None;
    std::int32_t Line = 0;
    // Where the token's first character stands (the opening quote of a quoted string), the
    // column counted in characters from 1; for the end of the file, the place after the last
    // character. Syntax errors quote Line; tools that point at the token use these.
    std::int32_t StartLine = 0;
    std::int32_t StartColumn = 0;
    // For a keyword that the lexer read, its place in the lexer's table of keywords, so that
    // the parser knows which keyword it is without comparing the text again; -1 for any
    // other token, and for a token made elsewhere.
    std::int32_t KeywordNumber = -1;

    // "<kind word> <text> on Line <line> ", as syntax errors quote the token.
    OleString Describe() const;
    // The same with the word of another kind: a token that stands where a keyword was due is
    // quoted as a keyword, whatever it is.
    OleString DescribeAs(TokenKind kind) const;
};

// The characters of one open file, with characters put back and a count of line breaks. They
// are read from the reader in blocks and served from the block, so that a character costs no
// call of the reader; what the parse never reaches stays unread in the block.
class ParseObserver;

class CCharacterSource {
  public:
    // What GetChar gives once the text is exhausted. It is no unit: every unit from U+0000 to
    // U+FFFF is a character that a file may hold, so the end lies outside their range.
    static constexpr std::int32_t kEnd = -1;
    // How many units one call of the reader is asked for.
    static constexpr std::size_t kBlockUnits = 4096;

    // The reader stays its creator's, to close and release after the parse.
    explicit CCharacterSource(itqXMLFileReader* reader) noexcept : Reader(reader) {}
    CCharacterSource(const CCharacterSource&) = delete;
    CCharacterSource& operator=(const CCharacterSource&) = delete;

    // The character put back last, else the next one of the reader, as a value from 0 to
    // 0xFFFF; kEnd once the reader has no more. A plain integer rather than an optional unit,
    // since the lexer asks for every character of a file: an integer comes back in a register,
    // where an optional unit cost the whole parse about 5% more instructions.
    // Every CR and every LF read counts one line, also when it is read again. A reader that
    // fails (a read error) raises its failure as a TQComException, with its error chain, once
    // every character that it delivered before the failure has been read.
    std::int32_t GetChar() {
        if (Next < Limit) {
            const OLECHAR character = Units[Next++];
            Count(character);
            return character;
        }
        return GetCharBeyondBlock();
    }
    // A CR or LF put back is counted off, so that reading it again counts it once.
    void UngetChar(OLECHAR character);
    // Reads on, appending to `text`, the characters up to the first for which stops(character)
    // holds, as GetChar would read them one at a time; it ends early at a line break, the
    // second half of a surrogate pair, where the block ends or where a character put back
    // waits, so the caller reads on with GetChar. Each character of the run is one column.
    template <class Stops>
    void AppendRun(OleString& text, Stops stops) {
        const std::size_t end = RunEnd(stops);
        // By pointer and count: the append of a range of iterators goes through a general
        // replace that cost the parse about 7% more instructions.
        text.append(Units + Next, end - Next);
        TakeRun(end);
    }
    // The same run, passed over without its text.
    template <class Stops>
    void SkipRun(Stops stops) {
        TakeRun(RunEnd(stops));
    }

    std::int32_t Line() const noexcept { return CurrentLine; }
    // The column of the character read last on the current line, in characters (a surrogate
    // pair is one), from 1; 0 before the line's first character.
    std::int32_t Column() const noexcept { return CurrentColumn; }

    // The units taken from the reader, or put back, that GetChar has not given yet, in the
    // order in which it would give them: the reader's rest of the text follows them.
    OleString Unread() const;

  private:
    // Room before a block for characters put back right after it was read.
    static constexpr std::size_t kPutBackRoom = 16;

    // Where a run from Next ends: at the first unit for which stops(unit) holds, a line break,
    // the second half of a surrogate pair or the block's end (at once while put-back
    // characters wait, as Limit is then 0).
    template <class Stops>
    std::size_t RunEnd(Stops stops) const {
        std::size_t end = Next;
        while (end < Limit && !stops(Units[end]) && Units[end] != 0x0D && Units[end] != 0x0A &&
               (Units[end] < 0xDC00 || Units[end] > 0xDFFF)) {
            ++end;
        }
        return end;
    }
    // Reads the run up to `end`, a column each.
    void TakeRun(std::size_t end) noexcept {
        CurrentColumn += static_cast<std::int32_t>(end - Next);
        Next = end;
    }

    std::int32_t GetCharBeyondBlock();
    // Reads the next block; a failure is kept to be raised once the block is used up.
    void ReadBlock();
    [[noreturn]] void RaiseHeldFailure();

    void Count(OLECHAR character) noexcept {
        if (character == 0x0D || character == 0x0A) {
            ++CurrentLine;
            ColumnBeforeBreak = CurrentColumn;
            CurrentColumn = 0;
        } else if (character < 0xDC00 || character > 0xDFFF) {
            // The second half of a surrogate pair shares the column of the first.
            ++CurrentColumn;
        }
    }
    void CountOff(OLECHAR character) noexcept;

    itqXMLFileReader* Reader;
    // Units[Next, Filled) are the block's characters not read yet; characters put back go
    // before Next, and only once no room is left there onto PushedBack, which then comes first.
    OLECHAR Units[kPutBackRoom + kBlockUnits] = {};
    std::size_t Next = kPutBackRoom;
    std::size_t Filled = kPutBackRoom;
    // Filled, or 0 while PushedBack holds characters, so that GetChar's one test covers both.
    std::size_t Limit = kPutBackRoom;
    std::vector<OLECHAR> PushedBack;
    // The failure of the read that filled the block, with the error information it left.
    HRESULT HeldFailure = S_OK;
    ComPtr<IErrorInfo> HeldErrorInfo;
    std::int32_t CurrentLine = 1;
    std::int32_t CurrentColumn = 0;
    // The column at the end of the line before, for a line break that is put back.
    std::int32_t ColumnBeforeBreak = 0;
};

class CLexer {
  public:
    // The words that are keywords come from a table of lexicon.h: one file kind's keywords,
    // compared by their upper-case forms. Each character of the terminals is a token of its
    // own; neither file kind has any. The source, the table and the terminals stay their
    // creator's and must outlive the lexer.
    CLexer(CCharacterSource& input, std::span<const KeywordSpelling> keywords,
           OleStringView terminals = {}) noexcept;

    // A token put back comes first, unchanged; otherwise the next token of the source. Once
    // the text is exhausted, every call gives an end-of-file token.
    CToken NextToken();
    // The same token into `token`, whose text keeps its storage: a caller that reads into the
    // same token again and again allocates only when a text outgrows every one before it.
    void ReadToken(CToken& token);
    // Reads the next token and drops it, as NextToken would give it.
    void SkipToken();
    // The next token, left to be read again: the token held to be read next, valid until the
    // next call that reads or puts back a token.
    const CToken& PeekToken();
    void PushBack(const CToken& token);
    // Whether the text, with a-z raised to A-Z, is one of the keywords.
    bool IsKeyword(OleStringView text) const noexcept { return KeywordNumberOf(text) >= 0; }
    // Which keyword the text is, as its place in the table; -1 if none.
    std::int32_t KeywordNumberOf(OleStringView text) const noexcept;

    // Told of every token as it is first read from the source; null unless a tool attached
    // one. It must outlive the lexer.
    ParseObserver* Observer = nullptr;

  private:
    // Up to this many keywords, each shorter than KeywordsOfLength's size, are found by their
    // length; a larger table is searched whole.
    static constexpr std::size_t kIndexedKeywords = 32;

    // In the header, so that the test inlines where it stands in the scanning loops: most
    // file kinds have no terminals at all.
    bool IsTerminal(OLECHAR character) const noexcept {
        return !Terminals.empty() && Terminals.find(character) != OleStringView::npos;
    }
    // The next token of the source into `token`, told to the observer.
    void ScanToken(CToken& token);
    bool SkipComment();
    void ReadWord(OleString& text);
    void ReadQuotedString(CToken& token);

    CCharacterSource* Input;
    std::span<const KeywordSpelling> Keywords;
    OleStringView Terminals;
    // Bit i of entry n: keyword i has n units.
    std::array<std::uint32_t, 32> KeywordsOfLength{};
    bool KeywordsIndexed = false;
    // PushedBack[0, PushedCount) are the tokens put back, the last one read first; the slots
    // beyond stay, with the storage of their texts, for the next tokens put back.
    std::vector<CToken> PushedBack;
    std::size_t PushedCount = 0;
    // Where SkipToken reads a token that it drops, its text's storage kept.
    CToken Skipped;
};

// The closing brace of both file kinds: any token whose text is exactly "}", whatever its
// kind, so that a quoted "}" closes a list too.
bool IsClosingBrace(const CToken& token) noexcept;

}  // namespace tq
