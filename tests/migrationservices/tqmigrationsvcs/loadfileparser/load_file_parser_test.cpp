// Tests of the load-file parser: the names it lists and its syntax errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "diagnostics/tqcomexception.h"
#include "loadfileparser/load_file_parser.h"
#include "string_reader.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::StringReader;
using tq::test::U8;

struct Outcome {
    std::string Names;   // each name in brackets, in list order
    std::string Error;   // the description of the syntax error, when one was raised
    std::string Unread;  // what the reader still holds
};

Outcome Parse(OleStringView text) {
    StringReader reader{text};
    CCharacterSource source(&reader);
    CLoadFileParser parser(source);
    CNameList names;
    // A raise on a fresh record chains whatever error the thread holds below its line.
    tq::test::TakeCurrentError();
    Outcome outcome;
    try {
        parser.Parse(names);
    } catch (const TQComException& error) {
        EXPECT_HR(static_cast<HRESULT>(0x80040200), error.Result);
        UniqueBstr description;
        if (error.ErrorInfo) {
            error.ErrorInfo->GetDescription(description.Put());
        }
        outcome.Error = U8(description.View());
        tq::test::TakeCurrentError();
    }
    for (const CNameString& name : names) {
        outcome.Names += "[" + (name.IsAbsent() ? std::string("<absent>") : U8(name.View())) + "]";
    }
    // The source reads ahead in blocks: what it holds unread comes before the reader's rest.
    outcome.Unread = U8(source.Unread() + reader.Remaining());
    return outcome;
}

// The one error line of a syntax error raised on a fresh record.
std::string ErrorLine(const char* message) {
    return std::string(R"(<TQError Desc=")") + message + R"(" HR="0x80040200" />)";
}

struct Case {
    const OLECHAR* Text;
    const char* Names;
    const char* Message;  // empty when the parse succeeds
};

const Case kCases[] = {
    {OLESTR("FileName \"Rev1\" }"), "[Rev1]", ""},
    {OLESTR("FILENAME \"a\" filename \"b\" FileName \"a\" }"), "[a][b][a]", ""},
    {OLESTR("{ FileName \"a\" {\n! a comment\nFileName \"b\"\n}\n"), "[a][b]", ""},
    {OLESTR("FileName \"\" \"}\""), "[]", ""},
    {OLESTR("FileName \"Sub\\\\Rev\\1\" }"), "[Sub\\Rev1]", ""},
    {OLESTR("FileName \"a\" } FileName broken \"unclosed"), "[a]", ""},
    {OLESTR("FileName \"a\""), "[a]",
     "Syntax Error at keyword  on Line 1  was expecting keyword FileName"},
    {OLESTR("FileName \"a\"\n\n"), "[a]",
     "Syntax Error at keyword  on Line 3  was expecting keyword FileName"},
    {OLESTR(""), "", "Syntax Error at keyword  on Line 1  was expecting keyword FileName"},
    {OLESTR("! nothing but a comment"), "",
     "Syntax Error at keyword  on Line 1  was expecting keyword FileName"},
    {OLESTR("}"), "", "Syntax Error at keyword } on Line 1  was expecting keyword FileName"},
    {OLESTR("FileName Rev1 }"), "",
     "Syntax Error at indentifier Rev1 on Line 1  was expecting a symbol"},
    {OLESTR("FileName \"a\" }x"), "[a]",
     "Syntax Error at keyword }x on Line 1  was expecting keyword FileName"},
    {OLESTR("\"FileName\" \"a\" }"), "",
     "Syntax Error at keyword FileName on Line 1  was expecting keyword FileName"},
    {OLESTR("FileNames \"a\" }"), "",
     "Syntax Error at keyword FileNames on Line 1  was expecting keyword FileName"},
    {OLESTR("FileName \"a\" Version \"b\" }"), "[a]",
     "Syntax Error at keyword Version on Line 1  was expecting keyword FileName"},
    {OLESTR("FileName\n\"a\"\nFileName\n"), "[a]",
     "Syntax Error at end of file  on Line 4  was expecting a symbol"},
    {OLESTR("FileName FileName \"a\" }"), "",
     "Syntax Error at keyword FileName on Line 1  was expecting a symbol"},
    {OLESTR("FileName \"a\" FileName }"), "[a]",
     "Syntax Error at indentifier } on Line 1  was expecting a symbol"},
    {OLESTR("FileName \"unclosed"), "",
     "Syntax Error at  unclosed on Line 1  was expecting a symbol"},
    {OLESTR("FileName %s%d }"), "",
     "Syntax Error at indentifier %s%d on Line 1  was expecting a symbol"},
};

TEST(LoadFileParserTest, NamesAndSyntaxErrors) {
    for (const Case& test_case : kCases) {
        SCOPED_TRACE(U8(test_case.Text));
        const Outcome outcome = Parse(test_case.Text);
        EXPECT_EQ(outcome.Names, test_case.Names);
        EXPECT_EQ(outcome.Error,
                  *test_case.Message == '\0' ? std::string() : ErrorLine(test_case.Message));
    }
}

// U+FFFF, the last unit of the plane, is a character like two others that mean nothing to the
// language either: each case reads the same with each of them in place of "#".
TEST(LoadFileParserTest, TheLastUnitOfThePlaneIsReadAsACharacterLikeAnyOther) {
    const OLECHAR stand_ins[] = {0xFFFF, 0xFFFE, 0x0001};
    const Case cases[] = {
        {OLESTR("FileName \"a#\" FileName \"#b\" }"), "[a#][#b]", ""},
        {OLESTR("FileName \"a\\#\" }"), "[a#]", ""},
        {OLESTR("FileName \"a\" ! listed # below\nFileName \"b\" }"), "[a][b]", ""},
        {OLESTR("FileName \"a\" } # FileName \"b\""), "[a]", ""},
        {OLESTR("FileName \"a\" # FileName \"b\" }"), "[a]",
         "Syntax Error at keyword # on Line 1  was expecting keyword FileName"},
        {OLESTR("FileName \"a\"\nFileName#\n\"b\" }"), "[a]",
         "Syntax Error at keyword FileName# on Line 3  was expecting keyword FileName"},
        {OLESTR("FileName # \"a\" }"), "",
         "Syntax Error at indentifier # on Line 1  was expecting a symbol"},
    };
    for (const OLECHAR stand_in : stand_ins) {
        const std::string shown = U8(OleStringView(&stand_in, 1));
        for (const Case& test_case : cases) {
            OleString text(test_case.Text);
            std::replace(text.begin(), text.end(), OLECHAR('#'), stand_in);
            SCOPED_TRACE(U8(text));
            const Outcome outcome = Parse(text);
            EXPECT_EQ(outcome.Names, tq::test::ReplaceEvery(test_case.Names, '#', shown));
            EXPECT_EQ(outcome.Error,
                      *test_case.Message == '\0'
                          ? std::string()
                          : tq::test::ReplaceEvery(ErrorLine(test_case.Message), '#', shown));
        }
    }
}

// The whole of a literal, U+0000 included.
template <std::size_t Size>
constexpr OleStringView Whole(const OLECHAR (&text)[Size]) {
    return {text, Size - 1};
}

struct NulCase {
    OleStringView Text;
    const char* Names;
    const char* Message;
};

// A name becomes a 0-terminated path, which a U+0000 would cut short: such an entry is refused,
// the name shown with each U+0000 as \0. The entries before it stay listed.
const NulCase kNulCases[] = {
    {Whole(OLESTR("FileName \"secret.conf\0\" }")), "",
     "Syntax Error at quoted string secret.conf\\0 on Line 1  was expecting a symbol without "
     "U+0000"},
    {Whole(OLESTR("FileName \"\0\" }")), "",
     "Syntax Error at quoted string \\0 on Line 1  was expecting a symbol without U+0000"},
    {Whole(OLESTR("FileName \"a\0b\\\0c\0\" }")), "",
     "Syntax Error at quoted string a\\0b\\0c\\0 on Line 1  was expecting a symbol without "
     "U+0000"},
    {Whole(OLESTR("FileName \"a\"\n\nFileName \"rev\0\"\nFileName \"b\" }")), "[a]",
     "Syntax Error at quoted string rev\\0 on Line 3  was expecting a symbol without U+0000"},
    {Whole(OLESTR("FileName \"%s\0%d\" }")), "",
     "Syntax Error at quoted string %s\\0%d on Line 1  was expecting a symbol without U+0000"},
};

TEST(LoadFileParserTest, ANameHoldingANulIsASyntaxError) {
    for (const NulCase& test_case : kNulCases) {
        SCOPED_TRACE(U8(test_case.Text));
        const Outcome outcome = Parse(test_case.Text);
        EXPECT_EQ(outcome.Names, test_case.Names);
        EXPECT_EQ(outcome.Error, ErrorLine(test_case.Message));
    }
}

TEST(LoadFileParserTest, NothingAfterTheClosingBraceIsRead) {
    const Outcome outcome = Parse(OLESTR("FileName \"a\" } FileName broken \"unclosed"));
    EXPECT_EQ(outcome.Error, "");
    EXPECT_EQ(outcome.Unread, "FileName broken \"unclosed");
}

}  // namespace

}  // namespace tq
