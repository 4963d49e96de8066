// Tests of the error line: its text, reading it back, and the lenient attribute reader.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/error_line.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::ErrorLine;
using tq::test::U8;

// A null pointer becomes nullopt and not an empty string, so an absent attribute and one that is
// present but empty stay two different cases. Without the check a null pointer would go to the
// conversion.
std::optional<OleString> Text(const char* utf8) {
    return utf8 == nullptr ? std::nullopt : std::optional<OleString>(tq::Utf8ToUtf16(utf8));
}

// The quotes keep an empty value apart from a missing one: the first shows as two quotes, the
// second as the bare word absent. Even a value that reads absent differs from a missing one,
// because it has quotes around it.
std::string Shown(const std::optional<OleString>& value) {
    return value ? "\"" + U8(*value) + "\"" : "absent";
}

// A line given by its attributes as UTF-8, nullptr for an absent one.
struct Attributes {
    const char* Desc;
    const char* Src;
    const char* Activity;
    // Must not be null, unlike the three above: Line() converts it without a check and
    // ExpectAttributes compares it as text. A line without a code is therefore given as an empty
    // string.
    const char* Hr;

    ErrorLine Line() const {
        ErrorLine line;
        line.Desc = Text(Desc);
        line.Src = Text(Src);
        line.Activity = Text(Activity);
        line.Hr = tq::Utf8ToUtf16(Hr);
        return line;
    }
};

// The optional attributes are compared in their shown form, so a mismatch prints readable text and
// tells absent from empty. The code has no absent state and is compared directly.
void ExpectAttributes(const ErrorLine& line, const Attributes& expected) {
    EXPECT_EQ(Shown(line.Desc), Shown(Text(expected.Desc)));
    EXPECT_EQ(Shown(line.Src), Shown(Text(expected.Src)));
    EXPECT_EQ(Shown(line.Activity), Shown(Text(expected.Activity)));
    EXPECT_EQ(U8(line.Hr), expected.Hr);
}

// The order is Desc, Src, Activity, HR. An absent attribute leaves nothing behind, not even a
// blank, while HR is written even when it is empty. Line feeds, tabs and angle brackets go out
// unescaped; the double quote is the one character here that is replaced, since it would end the
// value.
TEST(ErrorLineTest, RendersThePresentAttributesInTheirOrder) {
    struct Case {
        const char* What;
        Attributes Given;
        const char* Expected;
    };
    const Case kCases[] = {
        {"all four",
         {"File not opened", "Reader", "loading", "E_FAIL"},
         R"(<TQError Desc="File not opened" Src="Reader" Activity="loading" HR="E_FAIL" />)"},
        {"only the code",
         {nullptr, nullptr, nullptr, "0x80040200"},
         "<TQError HR=\"0x80040200\" />"},
        {"desc and code",
         {"Syntax error", nullptr, nullptr, "0x80040200"},
         R"(<TQError Desc="Syntax error" HR="0x80040200" />)"},
        {"source without desc",
         {nullptr, "OLEDB Interface::{X}", nullptr, "0x80040e37"},
         R"(<TQError Src="OLEDB Interface::{X}" HR="0x80040e37" />)"},
        {"activity without source",
         {"d", nullptr, "reading", "E_POINTER"},
         R"(<TQError Desc="d" Activity="reading" HR="E_POINTER" />)"},
        {"empty but present", {"", "", "", ""}, R"(<TQError Desc="" Src="" Activity="" HR="" />)"},
        {"quotes become apostrophes",
         {"Unexpected \"}\"", "\"S\"", "the \"x\" step", "\""},
         R"(<TQError Desc="Unexpected '}'" Src="'S'" Activity="the 'x' step" HR="'" />)"},
        {"other characters stand as they are",
         {"a=b <c/> & \t\r\n", nullptr, nullptr, "E_FAIL"},
         "<TQError Desc=\"a=b <c/> & \t\r\n\" HR=\"E_FAIL\" />"},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.What);
        EXPECT_EQ(U8(test.Given.Line().Render()), test.Expected);
    }
}

// Given and Expected differ only where a value holds double quotes. The Desc Unexpected "}" is
// written with apostrophes and reads back as Unexpected '}', so the original quotes are gone for
// good. The second rendering still gives the same text, because an apostrophe is written as it
// stands.
TEST(ErrorLineTest, ReadsARenderedLineBack) {
    struct Case {
        const char* What;
        Attributes Given;
        // What reads back: a '"' comes back as the apostrophe it was written as.
        Attributes Expected;
    };
    const Case kCases[] = {
        {"all four",
         {"File not opened", "Reader", "loading", "E_FAIL"},
         {"File not opened", "Reader", "loading", "E_FAIL"}},
        {"only the code", {nullptr, nullptr, nullptr, "0x0"}, {nullptr, nullptr, nullptr, "0x0"}},
        {"source and code",
         {nullptr, "Host", nullptr, "0x8002000b"},
         {nullptr, "Host", nullptr, "0x8002000b"}},
        {"empty but present", {"", "", "", ""}, {"", "", "", ""}},
        {"a quote in a value",
         {"Unexpected \"}\"", nullptr, "the \"x\" step", "E_FAIL"},
         {"Unexpected '}'", nullptr, "the 'x' step", "E_FAIL"}},
        {"markup and blanks in a value",
         {" <TQError Desc=x /> ", nullptr, "\ta\nb\r", "E_FAIL"},
         {" <TQError Desc=x /> ", nullptr, "\ta\nb\r", "E_FAIL"}},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.What);
        OleString text = test.Given.Line().Render();
        std::optional<ErrorLine> line = tq::ParseErrorLine(text);
        // An assertion and not an expectation, because the next statement dereferences the
        // optional.
        ASSERT_TRUE(line.has_value()) << U8(text);
        ExpectAttributes(*line, test.Expected);
        // What was read back renders to the same text again.
        EXPECT_EQ(U8(line->Render()), U8(text));
    }
}

// Names match without regard to case, and of two attributes with one name the first wins. An
// unterminated value runs to the end of the text, and a missing HR gives an empty code, not a
// refusal. For DESC='x' the first apostrophe is dropped as if it were the opening quote; no double
// quote follows, so the value is all the rest, with the second apostrophe in it. A blank before
// the equals sign keeps Desc from matching, and the HR behind it is lost as well.
TEST(ErrorLineTest, ReadsOddTextsAsLayersAlwaysHave) {
    struct Case {
        const char* Text;
        Attributes Expected;
    };
    const Case kCases[] = {
        {R"(<tqerror desc="lower case" hr="E_FAIL" />)",
         {"lower case", nullptr, nullptr, "E_FAIL"}},
        {"<TQError  \t\n Src=\"S\"\tHR=\"1\"\n/>", {nullptr, "S", nullptr, "1"}},
        {R"(<TQError Desc="first" Desc="second" HR="a" HR="b" />)",
         {"first", nullptr, nullptr, "a"}},
        {"<TQError Desc=\"unterminated", {"unterminated", nullptr, nullptr, ""}},
        {"<TQError Activity=\"a\" no equals sign", {nullptr, nullptr, "a", ""}},
        {R"(<TQError Description="not desc" Source="not src" />)", {nullptr, nullptr, nullptr, ""}},
        {R"(<TQError Desc = "spaced" HR="x" />)", {nullptr, nullptr, nullptr, ""}},
        {"<TQError DESC='x' />", {"x' />", nullptr, nullptr, ""}},
        {"<TQError", {nullptr, nullptr, nullptr, ""}},
        // Only the first line of a chain is read: what follows its "/>" is left alone.
        {"<TQError Desc=\"top\" HR=\"E_FAIL\" />\r\n<TQError Src=\"Host\" Activity=\"b\" HR=\"1\" "
         "/>",
         {"top", nullptr, nullptr, "E_FAIL"}},
        {"<TQError />Desc=\"after the close\"", {nullptr, nullptr, nullptr, ""}},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.Text);
        std::optional<ErrorLine> line = tq::ParseErrorLine(tq::Utf8ToUtf16(test.Text));
        ASSERT_TRUE(line.has_value());
        ExpectAttributes(*line, test.Expected);
    }
}

// The tag has to stand at the very first character: one blank or a line break before it is enough
// for a refusal, and so is a tag cut short. ParseErrorLine and StartsAsErrorLine must agree on
// each of these texts.
TEST(ErrorLineTest, ATextThatDoesNotStartAsALineIsNone) {
    const char* const kTexts[] = {"", "Class not found", "<TQErr", " <TQError Desc=\"x\" />",
                                  "\r\n<TQError Desc=\"x\" />"};
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(tq::ParseErrorLine(tq::Utf8ToUtf16(text)).has_value());
        EXPECT_FALSE(tq::StartsAsErrorLine(tq::Utf8ToUtf16(text)));
    }
    EXPECT_TRUE(tq::StartsAsErrorLine(OLESTR("<tqERROR")));
}

// One attribute as the reader gave it, and whether the reader had passed a "/>" by then.
struct Found {
    std::string Name;
    std::string Value;
    bool PastFirstLine;
    // EXPECT_EQ on the two vectors needs this comparison, and the operator below lets a mismatch
    // print its fields instead of raw bytes.
    friend bool operator==(const Found&, const Found&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Found& found) {
        return out << "[" << found.Name << "]=[" << found.Value << "]"
                   << (found.PastFirstLine ? " past the first line" : "");
    }
};

// Unlike ParseErrorLine, the reader does not stop at the closing mark of the first line. A name is
// whatever stands before the equals sign, so the first name of a later line carries the line break
// and the tag along: "\r\n<TQError Src". Text without an equals sign ends the reading, whereas B=
// at the very end still counts as an attribute with an empty value.
TEST(ErrorAttributeReaderTest, ReadsOnIntoTheLaterLinesOfAChain) {
    struct Case {
        const char* Text;
        std::vector<Found> Expected;
    };
    const Case kCases[] = {
        {"<TQError Desc=\"d\" HR=\"E_FAIL\" />\r\n<TQError Src=\"S\" HR=\"0x1\" />",
         {{"Desc", "d", false},
          {"HR", "E_FAIL", false},
          {"\r\n<TQError Src", "S", true},
          {"HR", "0x1", true}}},
        {"<TQError />Desc=\"x\"", {{"Desc", "x", true}}},
        {"<TQError A=\"1\" stop here", {{"A", "1", false}}},
        {"<TQError A=\"1\" B=", {{"A", "1", false}, {"B", "", false}}},
        {"", {}},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.Text);
        OleString text = tq::Utf8ToUtf16(test.Text);
        tq::ErrorAttributeReader reader(text);
        std::vector<Found> found;
        while (std::optional<tq::ErrorAttribute> attribute = reader.Next()) {
            // PastFirstLine() tells where the reader stands now, so it has to be asked before the
            // following Next() moves on.
            found.push_back({U8(attribute->Name), U8(attribute->Value), reader.PastFirstLine()});
        }
        EXPECT_EQ(found, test.Expected);
        // Once the reader has stopped it stays stopped.
        EXPECT_FALSE(reader.Next().has_value());
    }
}

}  // namespace

}  // namespace tq
