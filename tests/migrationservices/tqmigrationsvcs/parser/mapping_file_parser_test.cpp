// Tests of the mapping file parser: what files add, where parses end, the syntax errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "allocation_failure.h"
#include "diagnostics/method_frame.h"
#include "parser/mapping_file_parser.h"
#include "store_builder.h"
#include "store_dump.h"
#include "string_reader.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::DumpStore;
using tq::test::StringReader;
using tq::test::U8;

// What one parse left behind. Store and Error exclude each other: a returned parse fills Store, a
// raised syntax error fills Error, and Unread is filled either way. An empty Store alone does not
// tell the two apart, because a file that adds nothing to an empty store also dumps as "", so the
// tests check Error beside it.
struct Outcome {
    std::string Store;   // the parser's store after Parse, when it returned
    std::string Error;   // the description of the syntax error, when one was raised
    std::string Unread;  // what the reader still holds
};

// Runs one parse from text to Outcome, so that the tests state only texts and expected strings.
// The defaults give an empty store and the listed name Rev1, which is the name the expected
// messages quote. Only TQComException is turned into an Outcome; an exception of another type
// leaves this function and fails the test that called it.
Outcome Parse(OleStringView text, const CRevisionStore& store = {},
              const OLECHAR* listed_name = OLESTR("Rev1")) {
    // The source is given the reader's address, so the reader is declared first and outlives it.
    // Both stay in scope to the end of the function because the unread rest is collected from the
    // two of them after the parse.
    StringReader reader{text};
    CCharacterSource source(&reader);
    // The parameter is const, so the parser is handed a local copy. The result is read from the
    // parser's own Revisions below, not from this variable.
    CRevisionStore merged = store;
    CMappingFileParser parser(source, merged);
    // Must be set before Parse, since a syntax error puts this name into its text as "Syntax Error
    // in file Rev1".
    parser.ListedName = CNameString(listed_name);
    // A raise on a fresh record chains whatever error the thread holds below its line.
    tq::test::TakeCurrentError();
    Outcome outcome;
    try {
        parser.Parse();
        // Reached only when Parse returns. After a raise the dump is skipped and Store keeps its
        // initial "", which the error tests rely on.
        outcome.Store = DumpStore(parser.Revisions);
    } catch (const TQComException& error) {
        // The literal does not fit a signed 32-bit value and so has an unsigned type; the cast
        // makes it comparable with the HRESULT in the exception. It is the same code that
        // ErrorLine writes into the HR attribute.
        EXPECT_HR(static_cast<HRESULT>(0x80040200), error.Result);
        UniqueBstr description;
        // Without an error object the description is left unfilled, and the comparison of Error
        // with the expected line then reports the mismatch instead of the test crashing on a null
        // pointer.
        if (error.ErrorInfo) {
            error.ErrorInfo->GetDescription(description.Put());
        }
        outcome.Error = U8(description.View());
        // The text has been copied into the outcome by now, so the thread's error can be dropped.
        // Left in place, it would be chained below the next error raised on this thread.
        tq::test::TakeCurrentError();
    }
    // The source reads ahead in blocks: what it holds unread comes before the reader's rest.
    outcome.Unread = U8(source.Unread() + reader.Remaining());
    return outcome;
}

// The one error line of a syntax error raised on a fresh record; quotes in a message reach
// the caller as apostrophes.
std::string ErrorLine(const std::string& message) {
    // Works on a copy and changes only double quotes; line feeds, percent signs and backslashes
    // stay as they are. A token x"y in a message therefore comes out as x'y, while the line feed
    // after the file name remains a real one inside Desc.
    std::string desc = message;
    for (char& character : desc) {
        if (character == '"') {
            character = '\'';
        }
    }
    // Each raw string ends at its first parenthesis followed by a quote, so the first piece is the
    // opening of the element up to and including the quote that starts Desc, and the second begins
    // with the quote that closes it.
    return R"(<TQError Desc=")" + desc + R"(" HR="0x80040200" />)";
}

// A mapping file's text and the dump expected of the store after parsing it into an empty store.
// An empty Store means that not even a revision was recorded.
struct StoreCase {
    const OLECHAR* Text;
    const char* Store;
};

// Dump lines are indented by nesting: a revision at 0, its classes and enums at 2, routes, scripts
// and enum options at 4, route options at 6. Letter case decides between merge and duplicate in
// the last cases: class "a" to "b" after "A" to "B" matches without regard to case, so the entry
// is merged and now shows 'b', whereas "A" to "C" names another target and is filed as a duplicate
// carrying its own superclasses and routes.
const StoreCase kStoreCases[] = {
    {OLESTR(""), ""},
    {OLESTR("! only comments\n  \t\n! and blanks"), ""},
    {OLESTR("Version \"V1\""), "revision 'V1'\n"},
    {OLESTR("Version \"V1\" ! trailing comment"), "revision 'V1'\n"},
    {OLESTR("Version \"\""), "revision ''\n"},
    // The VERSION statement is recognised only when spelled exactly so.
    {OLESTR("VERSION \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" }"), ""},
    {OLESTR("version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" }"), ""},
    // Statements before any VERSION have no revision to go into.
    {OLESTR("Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" }"), ""},
    {OLESTR("Script \"S\" AppliesTo \"X\" }"), ""},
    {OLESTR("Enum \"E\" MapsTo \"F\" }"), ""},
    {OLESTR("Class \"A\" MapsTo \"B\" } malformed"), ""},
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" }"),
     "revision 'V1'\n"
     "  class 'A' -> 'B'\n"
     "    route 'r' -> 's'\n"},
    {OLESTR("Version \"V1\"\nclass \"A\" mapsto \"B\" {\n ROUTE \"r\" MAPSTO \"s\"\n}\n"),
     "revision 'V1'\n"
     "  class 'A' -> 'B'\n"
     "    route 'r' -> 's'\n"},
    {OLESTR("{ Version \"V1\" { Class \"A\" MapsTo \"\" { Route \"r\" MapsTo \"s\" } }"),
     "revision 'V1'\n"
     "  class 'A' -> 'A'\n"
     "    route 'r' -> 's'\n"},
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" SuperClasses \"S\" \"T\" } "
            "Route \"r\" MapsTo \"s\" Route \"x\" MapsTo \"y\" }"),
     "revision 'V1'\n"
     "  class 'A' -> 'B' superclasses 'S' 'T'\n"
     "    route 'r' -> 's'\n"
     "    route 'x' -> 'y'\n"},
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" OfClass \"C\" }"),
     "revision 'V1'\n"
     "  class 'A' -> 'B'\n"
     "    route 'r' -> 's' of class 'C'\n"},
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" OFCLASS \"C\" }"),
     "revision 'V1'\n"
     "  class 'A' -> 'B'\n"
     "    route 'r' -> 's' of class 'C'\n"},
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" ofclass \"C\" }"),
     "revision 'V1'\n"
     "  class 'A' -> 'B'\n"
     "    route 'r' -> 's' of class 'C'\n"},
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" OfClass \"C\" "
            "Option \"o\" MapsTo \"p\" Option \"q\" MapsTo \"w\" } }"),
     "revision 'V1'\n"
     "  class 'A' -> 'B'\n"
     "    route 'r' -> 's' of class 'C'\n"
     "      option 'o' -> 'p'\n"
     "      option 'q' -> 'w'\n"},
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" "
            "Option \"o\" MapsTo \"p\" } Route \"x\" MapsTo \"y\" }"),
     "revision 'V1'\n"
     "  class 'A' -> 'B'\n"
     "    route 'r' -> 's'\n"
     "      option 'o' -> 'p'\n"
     "    route 'x' -> 'y'\n"},
    // An empty route or new route records nothing; the clause after it is read as usual.
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"\" MapsTo \"s\" "
            "Route \"r\" MapsTo \"\" Route \"x\" MapsTo \"y\" }"),
     "revision 'V1'\n"
     "  class 'A' -> 'B'\n"
     "    route 'x' -> 'y'\n"},
    {OLESTR("Version \"V1\" Script \"S\" AppliesTo \"X\" \"Y\" }"),
     "revision 'V1'\n"
     "  class 'X' -> <absent>\n"
     "    scripts 'S'\n"
     "  class 'Y' -> <absent>\n"
     "    scripts 'S'\n"},
    {OLESTR("Version \"V1\" Enum \"E\" MapsTo \"F\" }"),
     "revision 'V1'\n"
     "  enum 'E' -> 'F'\n"},
    {OLESTR("Version \"V1\" Enum \"E\" MapsTo \"F\" Option \"o\" MapsTo \"p\" } "
            "Enum \"G\" MapsTo \"H\" Enum \"\" MapsTo \"I\" }"),
     "revision 'V1'\n"
     "  enum 'E' -> 'F'\n"
     "    option 'o' -> 'p'\n"
     "  enum 'G' -> 'H'\n"},
    {OLESTR("Version \"V1\" Enum \"E\" MapsTo \"F\" Option \"o\" MapsTo \"p\" } }"),
     "revision 'V1'\n"
     "  enum 'E' -> 'F'\n"
     "    option 'o' -> 'p'\n"},
    // A quoted "}" ends a list like a bare one.
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" SuperClasses \"S\" \"}\" "
            "Route \"r\" MapsTo \"s\" \"}\" Enum \"E\" MapsTo \"F\" \"}\""),
     "revision 'V1'\n"
     "  class 'A' -> 'B' superclasses 'S'\n"
     "    route 'r' -> 's'\n"
     "  enum 'E' -> 'F'\n"},
    // A stray "}", a word glued to a brace, or a second VERSION statement ends the parse
    // quietly; what came before stays.
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" } } "
            "Class \"C\" MapsTo \"D\" Route \"x\" MapsTo \"y\" }"),
     "revision 'V1'\n"
     "  class 'A' -> 'B'\n"
     "    route 'r' -> 's'\n"},
    {OLESTR("Version \"V1\" Class{ \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" }"),
     "revision 'V1'\n"},
    {OLESTR("Version \"V1\" Enum \"E\" MapsTo \"F\" } Version \"V2\" Enum \"G\" MapsTo \"H\" }"),
     "revision 'V1'\n"
     "  enum 'E' -> 'F'\n"},
    {OLESTR("Version \"V1\" Enum \"E\" MapsTo \"F\" } Route \"r\" MapsTo \"s\""),
     "revision 'V1'\n"
     "  enum 'E' -> 'F'\n"},
    // Duplicates and merges are filed by the store's merge operations.
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" } "
            "Class \"a\" MapsTo \"b\" SuperClasses \"S\" } Route \"q\" MapsTo \"w\" }"),
     "revision 'V1'\n"
     "  class 'A' -> 'b' superclasses 'S'\n"
     "    route 'r' -> 's'\n"
     "    route 'q' -> 'w'\n"},
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" } "
            "Class \"A\" MapsTo \"C\" SuperClasses \"S\" } Route \"r\" MapsTo \"t\" }"),
     "revision 'V1'\n"
     "  class 'A' -> 'B'\n"
     "    route 'r' -> 's'\n"
     "  duplicate class 'A' -> 'C' superclasses 'S'\n"
     "    route 'r' -> 't'\n"},
    {OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" "
            "Route \"r\" MapsTo \"t\" OfClass \"K\" Option \"o\" MapsTo \"p\" } }"),
     "revision 'V1'\n"
     "  class 'A' -> 'B'\n"
     "    route 'r' -> 's'\n"
     "    duplicate route 'r' -> 't' of class 'K'\n"
     "      option 'o' -> 'p'\n"},
    {OLESTR("Version \"V1\" Enum \"E\" MapsTo \"F\" Enum \"E\" MapsTo \"G\" "
            "Option \"o\" MapsTo \"p\" } }"),
     "revision 'V1'\n"
     "  enum 'E' -> 'F'\n"
     "  duplicate enum 'E' -> 'G'\n"
     "    option 'o' -> 'p'\n"},
    {OLESTR("Version \"V1\" Script \"S\" AppliesTo \"X\" } Class \"X\" MapsTo \"Z\" "
            "Route \"r\" MapsTo \"s\" }"),
     "revision 'V1'\n"
     "  class 'X' -> <absent>\n"
     "    scripts 'S'\n"
     "  duplicate class 'X' -> 'Z'\n"
     "    route 'r' -> 's'\n"},
};

// The texts show which lists need a closing brace of their own. SuperClasses, AppliesTo and a run
// of Options each end with one, and the class or enum block around them needs another. In Enum "E"
// MapsTo "F" Option "o" MapsTo "p" } } the first brace ends the options and the second the block.
// Opening braces that stand alone are dropped by the lexer, so they may be present or not.
TEST(MappingFileParserTest, WhatEachFileAddsToAnEmptyStore) {
    for (const StoreCase& test_case : kStoreCases) {
        SCOPED_TRACE(U8(test_case.Text));
        const Outcome outcome = Parse(test_case.Text);
        // Checked beside the store because a raise would also leave Store empty and so could pass
        // for the cases that expect nothing.
        EXPECT_EQ(outcome.Error, "");
        EXPECT_EQ(outcome.Store, test_case.Store);
    }
}

// A text that must raise, the name its file is listed under and the bare message. The message is
// kept without its element here; ErrorLine wraps it and turns the quotes when the test compares.
struct ErrorCase {
    const OLECHAR* ListedName;
    const OLECHAR* Text;
    const char* Message;
};

// When a keyword was expected, the token found is described as a keyword whatever it is, so a
// brace reads "keyword }" where Route was due. When a quoted string was expected, called "a
// symbol" in the message, the token keeps its own kind and the same brace reads "indentifier }";
// that spelling is part of the expected text. The end of file has no text and an unclosed string
// has no kind name, which leaves two blanks in a row. The description ends in a blank and the
// message adds one more, hence the two blanks before "was".
const ErrorCase kErrorCases[] = {
    {OLESTR("Rev5"),
     OLESTR("Version \"V5\"\nClass \"A\"\nMapsTo \"B\"\n\n\n\nRoute Size MapsTo \"y\" }"),
     "Syntax Error in file Rev5\nat indentifier Size on Line 7  was expecting a symbol"},
    // A word followed directly by a line break is reported on the next line.
    {OLESTR("Rev1"), OLESTR("Version \"V1\"\nClass \"A\" MapsTo \"B\" Route Size\nMapsTo"),
     "Syntax Error in file Rev1\nat indentifier Size on Line 3  was expecting a symbol"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" }"),
     "Syntax Error in file Rev1\nat keyword } on Line 1  was expecting keyword Route"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\"\n\n}"),
     "Syntax Error in file Rev1\nat keyword } on Line 3  was expecting keyword Route"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" superclasses \"S\" }"),
     "Syntax Error in file Rev1\nat keyword superclasses on Line 1  was expecting keyword Route"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" SUPERCLASSES \"S\" }"),
     "Syntax Error in file Rev1\nat keyword SUPERCLASSES on Line 1  was expecting keyword Route"},
    {OLESTR("Rev1"),
     OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" option \"o\""),
     "Syntax Error in file Rev1\nat keyword option on Line 1  was expecting keyword Route"},
    {OLESTR("Rev1"),
     OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" OPTION \"o\""),
     "Syntax Error in file Rev1\nat keyword OPTION on Line 1  was expecting keyword Route"},
    {OLESTR("Rev1"),
     OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"\" MapsTo \"s\" OfClass \"C\" }"),
     "Syntax Error in file Rev1\nat keyword OfClass on Line 1  was expecting keyword Route"},
    {OLESTR("Rev1"),
     OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"\" "
            "Option \"o\" MapsTo \"p\" } }"),
     "Syntax Error in file Rev1\nat keyword Option on Line 1  was expecting keyword Route"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Enum \"E\" MapsTo \"F\" OPTION \"o\" MapsTo \"p\" }"),
     "Syntax Error in file Rev1\nat keyword OPTION on Line 1  was expecting keyword Enum"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Enum \"\" MapsTo \"F\" Option \"o\" MapsTo \"p\" }"),
     "Syntax Error in file Rev1\nat keyword Option on Line 1  was expecting keyword Enum"},
    // One brace ends the option list; the enumeration block is still open.
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Enum \"E\" MapsTo \"F\" Option \"o\" MapsTo \"p\" }"),
     "Syntax Error in file Rev1\nat keyword  on Line 1  was expecting keyword Enum"},
    {OLESTR("Rev1"),
     OLESTR("Version \"V1\" Enum \"E\" MapsTo \"F\" Option \"o\" MapsTo \"p\" }\n"
            "Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" }"),
     "Syntax Error in file Rev1\nat keyword Class on Line 2  was expecting keyword Enum"},
    // A token chosen by its text must still be the keyword.
    {OLESTR("Rev1"), OLESTR("\"Version\" \"V1\""),
     "Syntax Error in file Rev1\nat keyword Version on Line 1  was expecting keyword Version"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" \"Class\" \"A\""),
     "Syntax Error in file Rev1\nat keyword Class on Line 1  was expecting keyword Class"},
    {OLESTR("Rev1"), OLESTR("Version V1"),
     "Syntax Error in file Rev1\nat indentifier V1 on Line 1  was expecting a symbol"},
    {OLESTR("Rev1"), OLESTR("Version"),
     "Syntax Error in file Rev1\nat end of file  on Line 1  was expecting a symbol"},
    {OLESTR("Rev1"), OLESTR("Version \"V1"),
     "Syntax Error in file Rev1\nat  V1 on Line 1  was expecting a symbol"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Class Route"),
     "Syntax Error in file Rev1\nat keyword Route on Line 1  was expecting a symbol"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Class \"A\" \"B\""),
     "Syntax Error in file Rev1\nat keyword B on Line 1  was expecting keyword MapsTo"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Class \"A\" MapsTo B"),
     "Syntax Error in file Rev1\nat indentifier B on Line 1  was expecting a symbol"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" SuperClasses }"),
     "Syntax Error in file Rev1\nat indentifier } on Line 1  was expecting a symbol"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" \"s\""),
     "Syntax Error in file Rev1\nat keyword s on Line 1  was expecting keyword MapsTo"},
    {OLESTR("Rev1"),
     OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" OfClass C"),
     "Syntax Error in file Rev1\nat indentifier C on Line 1  was expecting a symbol"},
    {OLESTR("Rev1"),
     OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" "
            "Option \"o\" Route"),
     "Syntax Error in file Rev1\nat keyword Route on Line 1  was expecting keyword MapsTo"},
    {OLESTR("Rev1"),
     OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" "
            "Option \"o\" MapsTo \"p\" Route"),
     "Syntax Error in file Rev1\nat keyword Route on Line 1  was expecting keyword Option"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Script S"),
     "Syntax Error in file Rev1\nat indentifier S on Line 1  was expecting a symbol"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Script \"S\" \"X\" }"),
     "Syntax Error in file Rev1\nat keyword X on Line 1  was expecting keyword AppliesTo"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Script \"S\" AppliesTo }"),
     "Syntax Error in file Rev1\nat indentifier } on Line 1  was expecting a symbol"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Enum \"E\" \"F\""),
     "Syntax Error in file Rev1\nat keyword F on Line 1  was expecting keyword MapsTo"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Enum E"),
     "Syntax Error in file Rev1\nat indentifier E on Line 1  was expecting a symbol"},
    // Text from the file and the listed name are reported character for character.
    {OLESTR("Rev%d"), OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" Route %s%d%% MapsTo"),
     "Syntax Error in file Rev%d\nat indentifier %s%d%% on Line 1  was expecting a symbol"},
    {OLESTR("Rev1"), OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" \"x\\\"y\""),
     "Syntax Error in file Rev1\nat keyword x\"y on Line 1  was expecting keyword Route"},
};

TEST(MappingFileParserTest, SyntaxErrorsCharacterForCharacter) {
    for (const ErrorCase& test_case : kErrorCases) {
        SCOPED_TRACE(U8(test_case.Text));
        // The empty store is spelled out only to reach the third parameter, the listed name, which
        // differs between cases.
        const Outcome outcome = Parse(test_case.Text, {}, test_case.ListedName);
        EXPECT_EQ(outcome.Store, "");
        EXPECT_EQ(outcome.Error, ErrorLine(test_case.Message));
    }
}

// The error chain is a 0-terminated text: a U+0000 in the quoted token is shown as \0, so that
// neither the rest of the message nor the line's result code is cut off.
TEST(MappingFileParserTest, ASyntaxErrorQuotesAU0000InItsTokenAsBackslashZero) {
    // Built by joining strings because a plain literal passed as a pointer would end at the
    // U+0000. The string object carries its length, so the whole text reaches the lexer, which
    // keeps Ro, the zero unit and ute together as one word.
    const OleString text = OleString(OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" { Ro")) +
                           OLECHAR{0} + OLESTR("ute \"x\" MapsTo \"y\" }");
    const Outcome outcome = Parse(text);
    EXPECT_EQ(outcome.Store, "");
    // The doubled backslash in the literal is one backslash in the text, so the expected token is
    // Ro, a backslash, the digit 0 and ute. The words after it and the HR attribute must follow
    // intact.
    EXPECT_EQ(outcome.Error, ErrorLine("Syntax Error in file Rev1\nat keyword Ro\\0ute on Line 1  "
                                       "was expecting keyword Route"));
}

// A text whose parse ends without an error, and exactly what must be left of it. The blank that
// ended the last word has been consumed, so after "Stop here" the rest begins with "here", not
// with a blank.
struct UnreadCase {
    const OLECHAR* Text;
    const char* Unread;
};

// Where a parse ends quietly it reads no further than the word that ended it.
const UnreadCase kUnreadCases[] = {
    {OLESTR("Version \"V1\" Stop here \"x"), "here \"x"},
    {OLESTR("Version \"V1\" Enum \"E\" MapsTo \"F\" } } Enum \"\" broken"), "Enum \"\" broken"},
    {OLESTR("Class \"A\" MapsTo broken"), "\"A\" MapsTo broken"},
    {OLESTR("VERSION \"V1\""), "\"V1\""},
};

// The leftovers would raise errors if they were parsed: a bare word where a quoted string is due,
// or a string without its closing quote. In the second text the first brace closes the enum block,
// the next is a stray one that ends the parse, and the rest stays unread.
TEST(MappingFileParserTest, QuietEndsLeaveTheRestUnread) {
    for (const UnreadCase& test_case : kUnreadCases) {
        SCOPED_TRACE(U8(test_case.Text));
        const Outcome outcome = Parse(test_case.Text);
        EXPECT_EQ(outcome.Error, "");
        EXPECT_EQ(outcome.Unread, test_case.Unread);
    }
}

// Each of the three parses starts from the same store holding only V0, so the expected dumps are
// v0 plus whatever that one file adds; nothing carries over from one parse to the next.
TEST(MappingFileParserTest, WorksOnACopyOfTheStoreItWasGiven) {
    const CRevisionStore store = tq::test::Build({tq::test::Class("V0", "X", "Y")});
    const std::string before = DumpStore(store);
    const std::string v0 =
        "revision 'V0'\n"
        "  class 'X' -> 'Y'\n";
    // An assertion that stops the test, since the later expectations are all built by appending to
    // v0 and would mean nothing if the starting store dumped differently.
    ASSERT_EQ(before, v0);

    // The same version in another letter case adds to the revision that is there.
    const Outcome same = Parse(OLESTR("Version \"v0\" Enum \"E\" MapsTo \"F\" }"), store);
    EXPECT_EQ(same.Store, v0 + "  enum 'E' -> 'F'\n");
    const Outcome other = Parse(OLESTR("Version \"V1\" Enum \"E\" MapsTo \"F\" }"), store);
    // A version that the store lacks gets a revision of its own after the existing one, so the
    // enum line stands below 'V1' here and below 'V0' in the parse before.
    EXPECT_EQ(other.Store, v0 + "revision 'V1'\n"
                                "  enum 'E' -> 'F'\n");
    // Without a VERSION statement of its own a file adds nothing, not even to V0.
    const Outcome none = Parse(OLESTR("Enum \"E\" MapsTo \"F\" }"), store);
    EXPECT_EQ(none.Store, v0);
    EXPECT_EQ(DumpStore(store), before);
}

// Checks what a caller's method frame makes of a syntax error: the exception does not come out of
// RunInFrame but becomes its HRESULT, and the error is left on the thread for the caller to fetch.
TEST(MappingFileParserTest, CallersFrameAdoptsTheSyntaxErrorAndAddsItsLayer) {
    // Starts from a thread without an error, because a leftover one would be chained into the
    // description compared at the end.
    tq::test::TakeCurrentError();
    StringReader reader{OleStringView(OLESTR("Version \"V1\" Class \"A\" MapsTo \"B\" }"))};
    CCharacterSource source(&reader);
    // The store and the parser live inside the body and are gone once the raise leaves it; the
    // reader and the source are captured by reference and outlive the call. Only the error is
    // examined afterwards.
    const HRESULT hr = RunInFrame(OLESTR("TQMigrationSvcs::LoadRevisionMappingFiles"), 1, TQ_HERE,
                                  [&](TQComException&) {
                                      CRevisionStore store;
                                      CMappingFileParser parser(source, store);
                                      parser.ListedName = CNameString(OLESTR("Rev1"));
                                      parser.Parse();
                                  });
    EXPECT_HR(static_cast<HRESULT>(0x80040200), hr);
    const tq::test::ErrorSnapshot current = tq::test::TakeCurrentError();
    const std::string line =
        ErrorLine("Syntax Error in file Rev1\nat keyword } on Line 1  was expecting keyword Route");
    EXPECT_EQ(current.Source, "TQMigrationSvcs::LoadRevisionMappingFiles");
    // Two layers joined by a carriage return and line feed: the line of the raise itself and the
    // one the frame adds. Both carry the same message and code, so the same line is expected
    // twice.
    EXPECT_EQ(current.Description, line + "\r\n" + line);
}

// A failed allocation anywhere in a parse leaves it as std::bad_alloc, never as a syntax
// error or a quiet end.
TEST(MappingFileParserTest, MemoryExhaustionPropagatesFromEveryAllocation) {
    // Uses each kind of statement and optional clause once, so that failures strike in all of
    // their code paths. Script "T" applies to "A", a class already recorded, so the script is
    // listed under that class instead of creating one with an absent target.
    const OLECHAR* text = OLESTR(
        "Version \"V1\" Class \"A\" MapsTo \"B\" SuperClasses \"S\" } Route \"r\" "
        "MapsTo \"s\" OfClass \"C\" Option \"o\" MapsTo \"p\" } } Script \"T\" "
        "AppliesTo \"A\" } Enum \"E\" MapsTo \"F\" Option \"q\" MapsTo \"w\" } }");
    const std::string expected =
        "revision 'V1'\n"
        "  class 'A' -> 'B' superclasses 'S'\n"
        "    route 'r' -> 's' of class 'C'\n"
        "      option 'o' -> 'p'\n"
        "    scripts 'T'\n"
        "  enum 'E' -> 'F'\n"
        "    option 'q' -> 'w'\n";
    for (std::int64_t failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        // Everything is built anew for each round, since a parse that was broken off has consumed
        // part of its text and may have filled part of its store. Building it before the scope
        // opens also keeps these allocations out of the count.
        StringReader reader{OleStringView(text)};
        CCharacterSource source(&reader);
        CRevisionStore store;
        CMappingFileParser parser(source, store);
        parser.ListedName = CNameString(OLESTR("Rev1"));
        bool failed = false;
        {
            // Covers the parse alone; the scope ends before the checks, so the dump and the test
            // framework can allocate freely.
            tq::test::AllocationFailureScope scope(failing);
            try {
                parser.Parse();
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }
        if (!failed) {
            // Also reveals a failure that was swallowed: a parse that ended quietly after a failed
            // allocation would arrive here with a store that falls short of the expected dump.
            EXPECT_EQ(DumpStore(parser.Revisions), expected);
            break;
        }
        // Bounds the loop, so that a parse that fails in every round ends the test instead of
        // running forever.
        ASSERT_LT(failing, 10000);
    }
}

}  // namespace

}  // namespace tq
