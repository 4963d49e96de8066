// Tests of the lexer: token kinds, texts and lines, the put-back stacks and descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "allocation_failure.h"
#include "diagnostics/tqcomexception.h"
#include "tqplatform/bstr.h"
#include "parser/lexer.h"
#include "string_reader.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::StringReader;
using tq::test::U8;

std::string KindName(TokenKind kind) {
    switch (kind) {
        case TokenKind::None:
            return "none";
        case TokenKind::EndOfFile:
            return "eof";
        case TokenKind::SingleCharacterTerminal:
            return "term";
        case TokenKind::Keyword:
            return "kw";
        case TokenKind::Identifier:
            return "id";
        case TokenKind::QuotedString:
            return "qs";
    }
    return "?";
}

// kind:text@line, with a line feed in a text shown as \n.
std::string Show(const CToken& token) {
    std::string text;
    for (char character : U8(token.Text)) {
        text += character == '\n' ? std::string("\\n") : std::string(1, character);
    }
    return KindName(token.Kind) + ":" + text + "@" + std::to_string(token.Line);
}

// Every token up to and including the first end of file, joined by blanks, with the keywords
// of revision mapping files.
std::string Tokens(const OLECHAR* text, const OLECHAR* terminals = OLESTR("")) {
    StringReader reader{OleStringView(text)};
    CCharacterSource source(&reader);
    CLexer lexer(source, kMappingFileKeywords, terminals);
    std::string shown;
    for (int count = 0; count < 100; ++count) {
        const CToken token = lexer.NextToken();
        shown += (shown.empty() ? "" : " ") + Show(token);
        if (token.Kind == TokenKind::EndOfFile) {
            return shown;
        }
    }
    return shown + " ...no end of file";
}

struct TokenCase {
    const OLECHAR* Text;
    const char* Expected;
};

const TokenCase kTokenCases[] = {
    {OLESTR(""), "eof:@1"},
    {OLESTR("CLASS Class class Classes"), "kw:CLASS@1 kw:Class@1 kw:class@1 id:Classes@1 eof:@1"},
    {OLESTR("mapsTo ofclass Route2"), "kw:mapsTo@1 kw:ofclass@1 id:Route2@1 eof:@1"},
    {OLESTR("Class{ {Class"), "id:Class{@1 kw:Class@1 eof:@1"},
    {OLESTR("{{\"a\"{Route{"), "qs:a@1 id:Route{@1 eof:@1"},
    {OLESTR("Size\"x\""), "id:Size@1 qs:x@1 eof:@1"},
    {OLESTR("Foo\nBar Baz"), "id:Foo@2 id:Bar@2 id:Baz@2 eof:@2"},
    {OLESTR("Foo Bar\n"), "id:Foo@1 id:Bar@2 eof:@2"},
    {OLESTR("A\rB\r\nC"), "id:A@2 id:B@3 id:C@4 eof:@4"},
    {OLESTR("a\tb\vc\fd"), "id:a@1 id:b@1 id:c@1 id:d@1 eof:@1"},
    {OLESTR("\"a\\\"b\" \"c\\\\d\" \"\\x\""), "qs:a\"b@1 qs:c\\d@1 qs:x@1 eof:@1"},
    {OLESTR("\"x[\"y\"]z\" w"), "qs:x[\"y\"]z@1 id:w@1 eof:@1"},
    {OLESTR("\"[[x]\"y"), "qs:[[x]@1 id:y@1 eof:@1"},
    {OLESTR("\"a\\[\" b"), "qs:a[@1 id:b@1 eof:@1"},
    {OLESTR("\"\" \"}\""), "qs:@1 qs:}@1 eof:@1"},
    {OLESTR("\"a\nb\" c"), "qs:a\\nb@2 id:c@2 eof:@2"},
    {OLESTR("\"abc"), "none:abc@1 eof:@1"},
    {OLESTR("\"ab\\"), "none:ab@1 eof:@1"},
    {OLESTR("\"x[\"y"), "none:x[\"y@1 eof:@1"},
    {OLESTR("! a comment \"x\nFoo ! trailing"), "id:Foo@2 eof:@2"},
    {OLESTR("!\n!\n"), "eof:@3"},
    {OLESTR("Foo!bar [a]\\b"), "id:Foo!bar@1 id:[a]\\b@1 eof:@1"},
    {OLESTR(" } "), "id:}@1 eof:@1"},
    {OLESTR("}x }\"y\""), "id:}x@1 id:}@1 qs:y@1 eof:@1"},
};

TEST(LexerTest, TokensOfTexts) {
    for (const TokenCase& test_case : kTokenCases) {
        SCOPED_TRACE(U8(test_case.Text));
        EXPECT_EQ(Tokens(test_case.Text), test_case.Expected);
    }
}

// Where each token starts, as line:column, up to and including the end of the file.
std::string StartsOf(const OLECHAR* text) {
    StringReader reader{OleStringView(text)};
    CCharacterSource source(&reader);
    CLexer lexer(source, kMappingFileKeywords);
    std::string shown;
    for (int count = 0; count < 100; ++count) {
        const CToken token = lexer.NextToken();
        shown += (shown.empty() ? "" : " ") + std::to_string(token.StartLine) + ":" +
                 std::to_string(token.StartColumn);
        if (token.Kind == TokenKind::EndOfFile) {
            break;
        }
    }
    return shown;
}

// The place where a token starts is its first character's, whatever line its Line names: a
// word that ends its line is counted on the next one, but starts on its own.
const TokenCase kStartCases[] = {
    {OLESTR(""), "1:1"},
    {OLESTR("Foo"), "1:1 1:4"},
    {OLESTR("  Foo Bar"), "1:3 1:7 1:10"},
    {OLESTR("Foo\nBar"), "1:1 2:1 2:4"},
    {OLESTR("Foo\n  Bar\n"), "1:1 2:3 3:1"},
    {OLESTR("\"a b\" c"), "1:1 1:7 1:8"},
    {OLESTR("\"a\nbc\" d"), "1:1 2:5 2:6"},
    {OLESTR("x\"y\""), "1:1 1:2 1:5"},
    {OLESTR("{ {Class"), "1:4 1:9"},
    {OLESTR("! comment\n\tFoo"), "2:2 2:5"},
    {OLESTR("A\r\nB\rC"), "1:1 3:1 4:1 4:2"},
    // A surrogate pair is one character.
    {OLESTR("\xD83D\xDE00 x"), "1:1 1:3 1:4"},
};

TEST(LexerTest, EachTokenKnowsWhereItStarts) {
    for (const TokenCase& test_case : kStartCases) {
        SCOPED_TRACE(U8(test_case.Text));
        EXPECT_EQ(StartsOf(test_case.Text), test_case.Expected);
    }
}

// U+FFFF, the last unit of the plane, is a character that a file may hold, not the end of the
// text: each text reads the same with it in place of "#" as with two other characters that
// mean nothing to the lexer either.
const TokenCase kStandInCases[] = {
    {OLESTR("a # b"), "id:a@1 id:#@1 id:b@1 eof:@1"},
    {OLESTR("#"), "id:#@1 eof:@1"},
    {OLESTR("Class# #Class"), "id:Class#@1 id:#Class@1 eof:@1"},
    {OLESTR("x#\"y\""), "id:x#@1 qs:y@1 eof:@1"},
    {OLESTR("\"a#b\" c"), "qs:a#b@1 id:c@1 eof:@1"},
    {OLESTR("\"a\\#\" c"), "qs:a#@1 id:c@1 eof:@1"},
    {OLESTR("\"x[#\"y\"]\" w"), "qs:x[#\"y\"]@1 id:w@1 eof:@1"},
    {OLESTR("\"a#"), "none:a#@1 eof:@1"},
    {OLESTR("! a # comment\nFoo #\n"), "id:Foo@2 id:#@3 eof:@3"},
    {OLESTR("!#\nFoo"), "id:Foo@2 eof:@2"},
};

TEST(LexerTest, TheLastUnitOfThePlaneIsACharacterLikeAnyOther) {
    const OLECHAR stand_ins[] = {0xFFFF, 0xFFFE, 0x0001};
    for (const OLECHAR stand_in : stand_ins) {
        const std::string shown = U8(OleStringView(&stand_in, 1));
        for (const TokenCase& test_case : kStandInCases) {
            OleString text(test_case.Text);
            std::replace(text.begin(), text.end(), OLECHAR('#'), stand_in);
            SCOPED_TRACE(U8(text));
            EXPECT_EQ(Tokens(text.c_str()), tq::test::ReplaceEvery(test_case.Expected, '#', shown));
        }
    }
}

// No parser of this system gives terminals; the lexer still supports them.
const TokenCase kTerminalCases[] = {
    {OLESTR("a=b;"), "id:a@1 term:=@1 id:b@1 term:;@1 eof:@1"},
    {OLESTR("= \"x=y\""), "term:=@1 qs:x=y@1 eof:@1"},
    // The line break ends the word and is put back, so the word keeps its own line.
    {OLESTR("a\nb"), "id:a@1 term:\\n@2 id:b@2 eof:@2"},
};

TEST(LexerTest, SingleCharacterTerminals) {
    for (const TokenCase& test_case : kTerminalCases) {
        SCOPED_TRACE(U8(test_case.Text));
        EXPECT_EQ(Tokens(test_case.Text, OLESTR("=;\n")), test_case.Expected);
    }
}

TEST(LexerTest, EmptyTextGivesEndOfFileOnLineOneOnEveryCall) {
    StringReader reader{OleStringView()};
    CCharacterSource source(&reader);
    CLexer lexer(source, {});
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(Show(lexer.NextToken()), "eof:@1");
    }
}

// How a caller takes the tokens: each way must give every token as NextToken gives it.
enum class TakeBy {
    NextToken,
    // ReadToken into one token, again and again: its text's storage serves every token.
    ReadIntoOne,
    // PeekToken before each ReadToken into one token, as the parser looks ahead.
    PeekThenRead,
    // PeekToken, the peeked token put back once more on top, then ReadToken twice: the put-back
    // slots are used over and over.
    PeekPushBackRead,
};

// kind:text@line line:column of each token to the first end of file, taken the given way.
std::string TokensTakenBy(const OLECHAR* text, TakeBy take_by) {
    StringReader reader{OleStringView(text)};
    CCharacterSource source(&reader);
    CLexer lexer(source, kMappingFileKeywords);
    // What a token held before must leave no trace in the next one read into it.
    CToken reused{OLESTR("a text longer than any of the cases' tokens"), TokenKind::QuotedString,
                  99, 98, 97};
    std::string shown;
    for (int count = 0; count < 100; ++count) {
        switch (take_by) {
            case TakeBy::NextToken:
                reused = lexer.NextToken();
                break;
            case TakeBy::ReadIntoOne:
                lexer.ReadToken(reused);
                break;
            case TakeBy::PeekThenRead:
                lexer.PeekToken();
                lexer.ReadToken(reused);
                break;
            case TakeBy::PeekPushBackRead: {
                lexer.PushBack(lexer.PeekToken());
                lexer.ReadToken(reused);
                const std::string first = Show(reused);
                lexer.ReadToken(reused);
                if (Show(reused) != first) {
                    return "put back " + first + " read again as " + Show(reused);
                }
                break;
            }
        }
        shown += (shown.empty() ? "" : " ") + Show(reused) + " " +
                 std::to_string(reused.StartLine) + ":" + std::to_string(reused.StartColumn);
        if (reused.Kind == TokenKind::EndOfFile) {
            return shown;
        }
    }
    return shown + " ...no end of file";
}

TEST(LexerTest, TokensReadIntoOneTokenAreTheTokensNextTokenGives) {
    std::vector<const OLECHAR*> texts;
    for (const TokenCase& test_case : kTokenCases) {
        texts.push_back(test_case.Text);
    }
    for (const TokenCase& test_case : kStartCases) {
        texts.push_back(test_case.Text);
    }
    for (const TokenCase& test_case : kStandInCases) {
        texts.push_back(test_case.Text);
    }
    for (const OLECHAR* text : texts) {
        SCOPED_TRACE(U8(text));
        const std::string expected = TokensTakenBy(text, TakeBy::NextToken);
        for (TakeBy take_by :
             {TakeBy::ReadIntoOne, TakeBy::PeekThenRead, TakeBy::PeekPushBackRead}) {
            SCOPED_TRACE(static_cast<int>(take_by));
            EXPECT_EQ(TokensTakenBy(text, take_by), expected);
        }
    }
}

TEST(LexerTest, SkipTokenDropsTheTokenPeekedOrTheNextOne) {
    StringReader reader{OleStringView(OLESTR("A \"long quoted text\" B C"))};
    CCharacterSource source(&reader);
    CLexer lexer(source, {});
    EXPECT_EQ(Show(lexer.PeekToken()), "id:A@1");
    lexer.SkipToken();
    lexer.SkipToken();
    EXPECT_EQ(Show(lexer.NextToken()), "id:B@1");
    lexer.PushBack(CToken{OLESTR("X"), TokenKind::Identifier, 3});
    lexer.SkipToken();
    EXPECT_EQ(Show(lexer.NextToken()), "id:C@1");
    EXPECT_EQ(Show(lexer.NextToken()), "eof:@1");
}

TEST(LexerTest, TokenPutBackKeepsTheLineItWasReadOn) {
    StringReader reader{OleStringView(OLESTR("A\n\n\nB\n"))};
    CCharacterSource source(&reader);
    CLexer lexer(source, {});
    const CToken first = lexer.NextToken();
    EXPECT_EQ(Show(lexer.NextToken()), "id:B@5");
    lexer.PushBack(first);
    EXPECT_EQ(Show(lexer.NextToken()), "id:A@2");
    EXPECT_EQ(Show(lexer.NextToken()), "eof:@5");
}

TEST(LexerTest, TokensPutBackComeBackLastFirst) {
    StringReader reader{OleStringView(OLESTR("C"))};
    CCharacterSource source(&reader);
    CLexer lexer(source, {});
    lexer.PushBack(CToken{OLESTR("A"), TokenKind::Identifier, 7});
    lexer.PushBack(CToken{OLESTR("B"), TokenKind::QuotedString, 9});
    EXPECT_EQ(Show(lexer.PeekToken()), "qs:B@9");
    EXPECT_EQ(Show(lexer.NextToken()), "qs:B@9");
    EXPECT_EQ(Show(lexer.NextToken()), "id:A@7");
    EXPECT_EQ(Show(lexer.PeekToken()), "id:C@1");
    EXPECT_EQ(Show(lexer.NextToken()), "id:C@1");
    EXPECT_EQ(Show(lexer.NextToken()), "eof:@1");
}

TEST(LexerTest, CharactersPutBackAreReadAgainAndCountTheirLineOnce) {
    StringReader reader{OleStringView(OLESTR("x\ny"))};
    CCharacterSource source(&reader);
    EXPECT_EQ(source.GetChar(), OLECHAR('x'));
    EXPECT_EQ(source.GetChar(), OLECHAR('\n'));
    EXPECT_EQ(source.Line(), 2);
    source.UngetChar('\n');
    source.UngetChar('q');
    EXPECT_EQ(source.Line(), 1);
    EXPECT_EQ(source.GetChar(), OLECHAR('q'));
    EXPECT_EQ(source.GetChar(), OLECHAR('\n'));
    EXPECT_EQ(source.Line(), 2);
    EXPECT_EQ(source.GetChar(), OLECHAR('y'));
    EXPECT_EQ(source.GetChar(), CCharacterSource::kEnd);
    EXPECT_EQ(source.GetChar(), CCharacterSource::kEnd);
    EXPECT_EQ(source.Line(), 2);
}

// The end of the text is the source's state, never a unit: every unit, U+FFFF included, is
// delivered as it is, also when it is put back, and only after the last one does the end come.
TEST(LexerTest, EveryUnitIsACharacterAndTheEndComesOnlyAfterTheLast) {
    const OLECHAR text[] = {0xFFFF, 0x0000, 0xFFFF, 'z'};
    StringReader reader{OleStringView(text, std::size(text))};
    CCharacterSource source(&reader);
    for (const OLECHAR unit : text) {
        EXPECT_EQ(source.GetChar(), unit);
    }
    EXPECT_EQ(source.GetChar(), CCharacterSource::kEnd);
    source.UngetChar(0xFFFF);
    EXPECT_EQ(source.GetChar(), OLECHAR(0xFFFF));
    EXPECT_EQ(source.GetChar(), CCharacterSource::kEnd);
}

// The rest of a file that cannot be read is not an end of the text: the token being read
// fails with the reader's failure.
TEST(LexerTest, AReadFailureRaisesTheReadersFailure) {
    StringReader reader{OleStringView(OLESTR("Foo Bar"))};
    reader.FailFrom(5);
    CCharacterSource source(&reader);
    CLexer lexer(source, {});
    EXPECT_EQ(Show(lexer.NextToken()), "id:Foo@1");
    try {
        lexer.NextToken();
        ADD_FAILURE() << "the failing read was taken for the end of the text";
    } catch (const TQComException& failure) {
        EXPECT_HR(E_FAIL, failure.Result);
    }
    tq::test::TakeCurrentError();
}

// The source reads blocks of kBlockUnits; a reader that delivers one unit a call makes it read
// as a source of single units does. Whatever the blocks, the tokens, their places, the place
// of the end and a read failure must be the same.
constexpr std::size_t kBlock = CCharacterSource::kBlockUnits;

// Words of "w" and blanks up to `length` units, then the tail: the tail starts at `length`.
OleString PaddedTo(std::size_t length, OleStringView tail) {
    OleString text;
    while (text.size() < length) {
        text.push_back(text.size() % 4 == 3 ? OLECHAR(' ') : OLECHAR('w'));
    }
    text.push_back(OLECHAR(' '));
    text.resize(length, OLECHAR(' '));
    text += tail;
    return text;
}

// Every token with its line, start and the source's place after it, then the place of the
// end or the failure that stopped the reading, with the failure's code and chain.
std::string LexWhole(StringReader& reader) {
    CCharacterSource source(&reader);
    CLexer lexer(source, kMappingFileKeywords);
    std::string shown;
    tq::test::TakeCurrentError();
    try {
        for (int count = 0; count < 20000; ++count) {
            const CToken token = lexer.NextToken();
            shown += Show(token) + "[" + std::to_string(token.StartLine) + ":" +
                     std::to_string(token.StartColumn) + "/" + std::to_string(source.Line()) + ":" +
                     std::to_string(source.Column()) + "] ";
            if (token.Kind == TokenKind::EndOfFile) {
                return shown;
            }
        }
    } catch (const TQComException& failure) {
        UniqueBstr description;
        if (failure.ErrorInfo) {
            failure.ErrorInfo->GetDescription(description.Put());
        }
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(failure.Result));
        shown += std::string("failed ") + code + " at " + std::to_string(source.Line()) + ":" +
                 std::to_string(source.Column()) + " " + U8(description.View()) +
                 " thread: " + tq::test::TakeCurrentError().Description;
    }
    return shown;
}

struct BlockCase {
    const char* Name;
    OleString Text;
    std::size_t FailFrom = std::numeric_limits<std::size_t>::max();
};

std::vector<BlockCase> BlockCases() {
    const OleString long_word(2 * kBlock + 7, OLECHAR('L'));
    OleString long_quoted = OLESTR("\"");
    for (std::size_t index = 0; index < kBlock + 100; ++index) {
        long_quoted.push_back(index % 50 == 49 ? OLECHAR('\n') : OLECHAR('q'));
    }
    long_quoted += OLESTR("\" after");
    const OLECHAR pair[] = {0xD83D, 0xDE00, 0};
    std::vector<BlockCase> cases = {
        {"a CR LF split over the boundary", PaddedTo(kBlock - 1, OLESTR("\r\nnext \r\n"))},
        {"a line feed first in a block", PaddedTo(kBlock, OLESTR("\nnext"))},
        {"a surrogate pair split over the boundary in a word",
         PaddedTo(kBlock - 2, OleString(OLESTR("x")) + pair + OLESTR("y z"))},
        {"a surrogate pair split over the boundary in a quoted string",
         PaddedTo(kBlock - 2, OleString(OLESTR("\"")) + pair + OLESTR("\" z"))},
        {"a word put back from the quote that ends it, first in a block",
         PaddedTo(kBlock - 3, OLESTR("abc\"q\" z"))},
        {"a word put back from the quote that ends it, last in a block",
         PaddedTo(kBlock - 4, OLESTR("abc\"q\" z"))},
        {"a word longer than two blocks", long_word + OLESTR(" after")},
        {"a quoted string longer than a block, with line breaks", PaddedTo(10, long_quoted)},
        {"the end at the end of a block, after a word", PaddedTo(kBlock - 3, OLESTR("end"))},
        {"the end at the end of two blocks, after a blank", PaddedTo(2 * kBlock - 1, OLESTR(" "))},
        {"the end inside a quoted string at the boundary", PaddedTo(kBlock - 3, OLESTR("\"ab"))},
    };
    for (const std::size_t at :
         {std::size_t{0}, std::size_t{7}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock}) {
        cases.push_back({"a read failure", PaddedTo(2 * kBlock + 50, OLESTR("tail")), at});
    }
    return cases;
}

TEST(CharacterSourceTest, BlocksGiveWhatSingleUnitsGive) {
    for (const BlockCase& test_case : BlockCases()) {
        SCOPED_TRACE(std::string(test_case.Name) + " from " + std::to_string(test_case.FailFrom));
        StringReader one_at_a_time{test_case.Text};
        one_at_a_time.DeliverAtMost(1);
        StringReader in_blocks{test_case.Text};
        if (test_case.FailFrom != std::numeric_limits<std::size_t>::max()) {
            one_at_a_time.FailFrom(test_case.FailFrom);
            one_at_a_time.FailWithTheUnitsBefore();
            in_blocks.FailFrom(test_case.FailFrom);
            in_blocks.FailWithTheUnitsBefore();
        }
        const std::string expected = LexWhole(one_at_a_time);
        EXPECT_EQ(LexWhole(in_blocks), expected);
        if (test_case.FailFrom != std::numeric_limits<std::size_t>::max()) {
            // Every character before the failure was read: the failure came at the last
            // line, after the chain of the reader.
            EXPECT_NE(expected.find("failed 0x80004005"), std::string::npos);
            EXPECT_NE(expected.find("Can't read from file"), std::string::npos);
        } else {
            EXPECT_NE(expected.find("eof:"), std::string::npos);
        }
    }
}

// Characters put back right after a block was read go before it, more of them than the room
// kept for them included; reading them again gives them and their columns as before. (Only
// the last line break read may be put back: the source keeps one column from before a break.)
TEST(CharacterSourceTest, CharactersPutBackAcrossABlockBoundaryAreReadAgain) {
    const OleString text =
        PaddedTo(kBlock - 20, OLESTR("ab\ncdef ghijklmnop qrstuvwxyz0123456789"));
    StringReader reader{text};
    CCharacterSource source(&reader);
    for (std::size_t index = 0; index < kBlock - 20 + 3; ++index) {
        source.GetChar();
    }
    struct Place {
        std::int32_t Character;
        std::int32_t Line;
        std::int32_t Column;
    };
    std::vector<Place> first;
    for (std::size_t index = 0; index < 32; ++index) {
        const std::int32_t character = source.GetChar();
        first.push_back({character, source.Line(), source.Column()});
    }
    for (std::size_t index = first.size(); index-- > 0;) {
        source.UngetChar(static_cast<OLECHAR>(first[index].Character));
    }
    for (const Place& place : first) {
        EXPECT_EQ(source.GetChar(), place.Character);
        EXPECT_EQ(source.Line(), place.Line);
        EXPECT_EQ(source.Column(), place.Column);
    }
    EXPECT_EQ(source.Line(), 2);
    EXPECT_EQ(U8(source.Unread()), U8(text.substr(kBlock + 15)));
}

// Each token of the text as kind:text#number, the number of the keyword it is or -1.
std::string KeywordNumbersOf(const OLECHAR* text) {
    StringReader reader{OleStringView(text)};
    CCharacterSource source(&reader);
    CLexer lexer(source, kMappingFileKeywords);
    std::string shown;
    CToken token;
    do {
        lexer.ReadToken(token);
        shown += (shown.empty() ? "" : " ") + KindName(token.Kind) + ":" + U8(token.Text) + "#" +
                 std::to_string(token.KeywordNumber);
    } while (token.Kind != TokenKind::EndOfFile);
    return shown;
}

const TokenCase kKeywordNumberCases[] = {
    {OLESTR("Version version SCRIPT AppliesTo"),
     "kw:Version#0 kw:version#0 kw:SCRIPT#1 kw:AppliesTo#2 eof:#-1"},
    {OLESTR("class SuperClasses mapsto OfClass"),
     "kw:class#3 kw:SuperClasses#4 kw:mapsto#5 kw:OfClass#6 eof:#-1"},
    {OLESTR("Route ENUM option"), "kw:Route#7 kw:ENUM#8 kw:option#9 eof:#-1"},
    // A word of a keyword's length that is none, a quoted keyword and a longer word: no number.
    {OLESTR("Rout3 \"Class\" Classes }"), "id:Rout3#-1 qs:Class#-1 id:Classes#-1 id:}#-1 eof:#-1"},
    // A token read into a token that held a keyword loses its number.
    {OLESTR("Class \"x"), "kw:Class#3 none:x#-1 eof:#-1"},
};

TEST(LexerTest, AKeywordReadCarriesItsNumberInTheTable) {
    for (const TokenCase& test_case : kKeywordNumberCases) {
        SCOPED_TRACE(U8(test_case.Text));
        EXPECT_EQ(KeywordNumbersOf(test_case.Text), test_case.Expected);
    }
}

TEST(LexerTest, KeywordsMatchWholeWordsInAnyLetterCase) {
    StringReader reader{OleStringView()};
    CCharacterSource source(&reader);
    CLexer lexer(source, kMappingFileKeywords);
    EXPECT_TRUE(lexer.IsKeyword(OLESTR("appliesTo")));
    EXPECT_TRUE(lexer.IsKeyword(OLESTR("OPTION")));
    EXPECT_FALSE(lexer.IsKeyword(OLESTR("Options")));
    EXPECT_FALSE(lexer.IsKeyword(OLESTR("Opt")));
    EXPECT_FALSE(lexer.IsKeyword(OLESTR("")));
    // Only ASCII letters are folded.
    EXPECT_FALSE(lexer.IsKeyword(OLESTR("\x00C9NUM")));
}

// Keywords are found by their length in a small table; a table of more words, or a word of
// more units than that index holds, is found all the same.
TEST(LexerTest, KeywordsOfLargeTablesAndLongWordsAreFound) {
    constexpr int kWords = 40;
    std::vector<OleString> uppers;
    uppers.reserve(kWords);
    for (int number = 0; number < kWords; ++number) {
        uppers.push_back(OLESTR("WORD") + OleString(static_cast<std::size_t>(number), 'X'));
    }
    std::vector<KeywordSpelling> many;
    many.reserve(uppers.size());
    for (const OleString& upper : uppers) {
        many.push_back({upper, upper.c_str()});
    }
    StringReader reader{OleStringView()};
    CCharacterSource source(&reader);
    const CLexer large(source, many);
    EXPECT_TRUE(large.IsKeyword(OLESTR("word")));
    EXPECT_TRUE(large.IsKeyword(OleString(OLESTR("word")) + OleString(39, 'x')));
    EXPECT_FALSE(large.IsKeyword(OleString(OLESTR("word")) + OleString(40, 'x')));
    const KeywordSpelling few[] = {{uppers[0], uppers[0].c_str()},
                                   {uppers[35], uppers[35].c_str()}};
    const CLexer small(source, few);
    EXPECT_TRUE(small.IsKeyword(OleString(OLESTR("Word")) + OleString(35, 'X')));
    EXPECT_FALSE(small.IsKeyword(OleString(OLESTR("Word")) + OleString(34, 'X')));
    EXPECT_TRUE(small.IsKeyword(OLESTR("WorD")));
}

// Each file kind gives the lexer the keyword table of its own language, and only those words
// are keywords.
TEST(LexerTest, OnlyTheWordsOfTheTableGivenAreKeywords) {
    StringReader reader{OleStringView()};
    CCharacterSource source(&reader);
    const CLexer load_file(source, kLoadFileKeywords);
    EXPECT_TRUE(load_file.IsKeyword(OLESTR("fileName")));
    EXPECT_FALSE(load_file.IsKeyword(OLESTR("Class")));
    const CLexer mapping_file(source, kMappingFileKeywords);
    EXPECT_FALSE(mapping_file.IsKeyword(OLESTR("FileName")));
    for (const KeywordSpelling& keyword : kMappingFileKeywords) {
        SCOPED_TRACE(U8(keyword.Spelling));
        EXPECT_TRUE(mapping_file.IsKeyword(keyword.Spelling));
        EXPECT_TRUE(mapping_file.IsKeyword(keyword.Upper));
    }
    const CLexer none(source, {});
    EXPECT_FALSE(none.IsKeyword(OLESTR("Class")));
}

struct DescribeCase {
    CToken Token;
    const char* Expected = nullptr;
};

TEST(TokenTest, DescriptionsAsSyntaxErrorsQuoteThem) {
    const DescribeCase cases[] = {
        {{OLESTR("Foo"), TokenKind::Identifier, 3}, "indentifier Foo on Line 3 "},
        {{OLESTR(""), TokenKind::EndOfFile, 12}, "end of file  on Line 12 "},
        {{OLESTR("abc"), TokenKind::None, 2}, " abc on Line 2 "},
        {{OLESTR("Class"), TokenKind::Keyword, 1}, "keyword Class on Line 1 "},
        {{OLESTR("a b"), TokenKind::QuotedString, 4}, "quoted string a b on Line 4 "},
        {{OLESTR("="), TokenKind::SingleCharacterTerminal, 5},
         "single character terminal = on Line 5 "},
        {{OLESTR("%s%d%%"), TokenKind::Identifier, 6}, "indentifier %s%d%% on Line 6 "},
    };
    for (const DescribeCase& test_case : cases) {
        SCOPED_TRACE(test_case.Expected);
        EXPECT_EQ(U8(test_case.Token.Describe()), test_case.Expected);
    }
    const CToken end{OLESTR(""), TokenKind::EndOfFile, 5};
    EXPECT_EQ(U8(end.DescribeAs(TokenKind::Keyword)), "keyword  on Line 5 ");
}

TEST(LexerTest, MemoryExhaustionWhileATokenGrowsPropagates) {
    // A word over several blocks, so that its text grows more than once; each allocation the
    // read makes fails in turn, until a read makes none that fails.
    const OleString long_word(3 * CCharacterSource::kBlockUnits + 5, OLECHAR('w'));
    int failed_reads = 0;
    for (std::int64_t allowed = 0;; ++allowed) {
        SCOPED_TRACE("allocation " + std::to_string(allowed));
        StringReader reader{OleStringView(long_word)};
        CCharacterSource source(&reader);
        CLexer lexer(source, {});
        bool raised = false;
        bool failure_happened = false;
        CToken token;
        {
            tq::test::AllocationFailureScope scope(allowed);
            try {
                lexer.ReadToken(token);
            } catch (const std::bad_alloc&) {
                raised = true;
            }
            failure_happened = tq::test::AllocationFailureHappened();
        }
        EXPECT_EQ(raised, failure_happened);
        if (!failure_happened) {
            EXPECT_EQ(token.Text, long_word);
            break;
        }
        ++failed_reads;
        ASSERT_LT(allowed, 100);
    }
    // The text needs the heap at least once.
    EXPECT_GE(failed_reads, 1);
}

}  // namespace

}  // namespace tq
