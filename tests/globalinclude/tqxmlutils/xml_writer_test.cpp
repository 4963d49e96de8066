// Tests of the XML formatting operations of the file writer: the exact bytes on disk and the
// failures with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <tqplatform/bstr.h>

#include "stream_fixture.h"

namespace tq {

namespace {

using tq::test::OlePath;
using tq::test::TakeCurrentError;

// Runs lists of writer calls against a real file and compares the bytes on disk, so the expected
// strings pin down line breaks, indentation, escaping and number formats. Run creates the writer,
// sets the indentation, makes the calls, closes the file and returns what follows this mark; the
// table tests go through it. The last two tests drive the writer themselves, because they use it
// again after Close.
const std::string kMark = "\xEF\xBB\xBF";

using Calls = std::function<void(itqXMLFileWriter&)>;

class XmlWriterTest : public tq::test::StreamTest {
  protected:
    // A failed creation is recorded and the pointer returned all the same, so callers test it
    // before use.
    ComPtr<itqXMLFileWriter> CreateWriter(const std::filesystem::path& path) {
        ComPtr<itqXMLFileWriter> writer;
        EXPECT_HR(S_OK, CreateXMLFileWriter(OlePath(path).c_str(), writer.Put()));
        return writer;
    }

    // The bytes after the byte-order mark, or the whole file when it has no mark.
    std::string Written(const std::filesystem::path& path) {
        const std::string bytes = BytesOf(path);
        // A file shorter than the mark also compares as different. The text returned then matches
        // no expected content, so the caller's comparison fails and shows the bytes.
        if (bytes.compare(0, kMark.size(), kMark) != 0) {
            return "no byte-order mark: " + bytes;
        }
        return bytes.substr(kMark.size());
    }

    // Uses the same file name each time. The table tests call it once per row and rely on a new
    // writer replacing the previous row's content.
    std::string Run(bool indent, const Calls& calls) {
        const std::filesystem::path path = PathOf("out.xml");
        ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
        if (!writer) {
            return "no writer";
        }
        writer->SetIndent(indent);
        calls(*writer);
        EXPECT_HR(S_OK, writer->Close());
        return Written(path);
    }
};

// Builds the description expected when a single E_FAIL was recorded without a source.
std::string Failure(const std::string& message) {
    return "<TQError Desc=\"" + message + "\" HR=\"E_FAIL\" />";
}

// Shared by both layouts, so that the two expected texts may differ in white space alone.
void ExampleCalls(itqXMLFileWriter& writer) {
    EXPECT_HR(S_OK, writer.WriteStartDocument());
    EXPECT_HR(S_OK, writer.WriteStartElement(OLESTR("Log")));
    EXPECT_HR(S_OK, writer.WriteAttribute(OLESTR("version"), OLESTR("1 & 2")));
    EXPECT_HR(S_OK, writer.WriteStartElement(OLESTR("Item")));
    EXPECT_HR(S_OK, writer.WriteString(OLESTR("a<b")));
    EXPECT_HR(S_OK, writer.WriteEndElement(OLESTR("Item")));
    EXPECT_HR(S_OK, writer.WriteElementInt(OLESTR("Count"), 3));
    EXPECT_HR(S_OK, writer.WriteStartElement(OLESTR("Empty")));
    // Nothing was written since the start tag, so that tag is still unfinished and becomes
    // <Empty/>.
    EXPECT_HR(S_OK, writer.WriteEndElement(OLESTR("Empty")));
    EXPECT_HR(S_OK, writer.WriteEndElement(OLESTR("Log")));
}

TEST_F(XmlWriterTest, ExampleDocumentWithAndWithoutIndentation) {
    struct ExampleCase {
        const char* name;
        bool indent;
        std::string bytes;
    };
    // With indentation, a start tag goes on a new line with two spaces for each element already
    // open. An end tag gets its own line only after child elements, which is why </Item> follows
    // its text directly and </Log> does not. Nothing follows the last end tag.
    const ExampleCase cases[] = {
        {"indented", true,
         "<?xml version=\"1.0\"?>\r\n"
         "<Log version=\"1 &amp; 2\">\r\n"
         "  <Item>a&lt;b</Item>\r\n"
         "  <Count>3</Count>\r\n"
         "  <Empty/>\r\n"
         "</Log>"},
        {"one line", false,
         "<?xml version=\"1.0\"?><Log version=\"1 &amp; 2\"><Item>a&lt;b</Item>"
         "<Count>3</Count><Empty/></Log>"},
    };
    for (const ExampleCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(Run(test_case.indent, ExampleCalls), test_case.bytes);
        EXPECT_FALSE(TakeCurrentError().Present);
    }
}

// A VARIANT for the duration of one call.
struct Variant {
    // Leaves the value as VT_EMPTY, so clearing it is valid even when the test stores nothing.
    Variant() { VariantInit(&Value); }
    // A copy would hold the same string pointer, and both destructors would free it.
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    // Frees a string stored in the value, so the test must not free it as well.
    ~Variant() { VariantClear(&Value); }
    VARIANT Value;
};

struct OutputCase {
    const char* name;
    Calls calls;
    std::string bytes;
};

// The rows run with indentation on, so even a first element begins with a line break although no
// declaration comes before it.
TEST_F(XmlWriterTest, WritesEdgeCasesExactly) {
    const OutputCase cases[] = {
        {"empty element, then the parent's end tag on a new line",
         [](itqXMLFileWriter& w) {
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("B")));
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("B")));
             // The last thing inside A was an element, so this end tag moves to a new line,
             // without spaces because A is outermost.
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A>\r\n  <B/>\r\n</A>"},
        {"null attribute text is an empty value",
         [](itqXMLFileWriter& w) {
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             EXPECT_HR(S_OK, w.WriteAttribute(OLESTR("n"), nullptr));
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A n=\"\"/>"},
        {"empty text completes the start tag, so the end tag is full",
         [](itqXMLFileWriter& w) {
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             EXPECT_HR(S_OK, w.WriteString(OLESTR("")));
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A></A>"},
        {"line break and apostrophe in text",
         [](itqXMLFileWriter& w) {
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             EXPECT_HR(S_OK, w.WriteString(OLESTR("it's\nok")));
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A>it&apos;s&#10;ok</A>"},
        {"every escaped unit in an attribute",
         [](itqXMLFileWriter& w) {
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             // The line breaks have to become references: a parser would turn literal ones in an
             // attribute value into spaces.
             EXPECT_HR(S_OK, w.WriteAttribute(OLESTR("v"), OLESTR("\n\r\"&'<>x")));
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A v=\"&#10;&#13;&quot;&amp;&apos;&lt;&gt;x\"/>"},
        {"CDATA of exactly the section end",
         [](itqXMLFileWriter& w) {
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             // A section cannot contain its own end mark, so the text is split inside it. That
             // gives an empty section for what comes before, one with ]] and one with >, which a
             // parser joins to ]]> again.
             EXPECT_HR(S_OK, w.WriteCData(OLESTR("]]>")));
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A><![CDATA[]]><![CDATA[]]]]><![CDATA[>]]></A>"},
        {"CDATA with the section end twice and text around it",
         [](itqXMLFileWriter& w) {
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             // Each end mark is split in the same way, giving five sections with the contents a,
             // ]], >b, ]] and >c<&. The last characters stay unescaped, as markup has no meaning
             // inside a section.
             EXPECT_HR(S_OK, w.WriteCData(OLESTR("a]]>b]]>c<&")));
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A><![CDATA[a]]><![CDATA[]]]]><![CDATA[>b]]><![CDATA[]]]]><![CDATA[>c<&]]></A>"},
        {"empty CDATA writes no section",
         [](itqXMLFileWriter& w) {
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             // No section appears, yet the start tag is completed, so the result is <A></A> and
             // not <A/>.
             EXPECT_HR(S_OK, w.WriteCData(OLESTR("")));
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A></A>"},
        {"double 0.1",
         [](itqXMLFileWriter& w) { EXPECT_HR(S_OK, w.WriteElementDouble(OLESTR("D"), 0.1)); },
         "\r\n<D>0.1</D>"},
        {"double 1e20",
         [](itqXMLFileWriter& w) { EXPECT_HR(S_OK, w.WriteElementDouble(OLESTR("D"), 1e20)); },
         "\r\n<D>1e+20</D>"},
        {"double one third",
         [](itqXMLFileWriter& w) { EXPECT_HR(S_OK, w.WriteElementDouble(OLESTR("D"), 1.0 / 3.0)); },
         "\r\n<D>0.3333333333333333</D>"},
        {"infinities and not-a-number",
         [](itqXMLFileWriter& w) {
             // INF, -INF and NaN are the spellings XML Schema uses for these values.
             const double infinity = std::numeric_limits<double>::infinity();
             EXPECT_HR(S_OK, w.WriteElementDouble(OLESTR("D"), infinity));
             EXPECT_HR(S_OK, w.WriteElementDouble(OLESTR("D"), -infinity));
             EXPECT_HR(S_OK,
                       w.WriteElementDouble(OLESTR("D"), std::numeric_limits<double>::quiet_NaN()));
         },
         "\r\n<D>INF</D>\r\n<D>-INF</D>\r\n<D>NaN</D>"},
        {"attribute double, int and bool",
         [](itqXMLFileWriter& w) {
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             // The exponent is written with at least two digits, so e-7 becomes e-07.
             EXPECT_HR(S_OK, w.WriteAttributeDouble(OLESTR("d"), -2.5e-7));
             // The smallest 32-bit integer, spelled as a subtraction because 2147483648 does not
             // fit an int.
             EXPECT_HR(S_OK, w.WriteAttributeInt(OLESTR("i"), -2147483647 - 1));
             EXPECT_HR(S_OK, w.WriteAttributeBool(OLESTR("b"), true));
             EXPECT_HR(S_OK, w.CloseStartTag());
             // The tag is already complete, so this second call must succeed without writing
             // another bracket.
             EXPECT_HR(S_OK, w.CloseStartTag());
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A d=\"-2.5e-07\" i=\"-2147483648\" b=\"1\"></A>"},
        {"element bool false",
         [](itqXMLFileWriter& w) { EXPECT_HR(S_OK, w.WriteElementBool(OLESTR("B"), false)); },
         "\r\n<B>0</B>"},
        {"element string with and without text",
         [](itqXMLFileWriter& w) {
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             EXPECT_HR(S_OK, w.WriteElementString(OLESTR("S"), OLESTR("x>y")));
             // Null text leaves the start tag unfinished and gives <S/>, unlike an empty string
             // passed to WriteString.
             EXPECT_HR(S_OK, w.WriteElementString(OLESTR("S"), nullptr));
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A>\r\n  <S>x&gt;y</S>\r\n  <S/>\r\n</A>"},
        {"variant empty element",
         [](itqXMLFileWriter& w) {
             // Stays VT_EMPTY, which is written as an element without content.
             Variant value;
             EXPECT_HR(S_OK, w.WriteElementVariant(OLESTR("V"), &value.Value));
         },
         "\r\n<V/>"},
        {"variant date as its day number",
         [](itqXMLFileWriter& w) {
             Variant value;
             V_VT(&value.Value) = VT_DATE;
             // A DATE is a double that counts days, so 2.5 is written as that number and not as a
             // calendar date.
             V_DATE(&value.Value) = 2.5;
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             EXPECT_HR(S_OK, w.WriteAttributeVariant(OLESTR("d"), &value.Value));
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A d=\"2.5\"/>"},
        {"variant unsigned above the signed range keeps its value",
         [](itqXMLFileWriter& w) {
             Variant value;
             V_VT(&value.Value) = VT_UI4;
             // All 32 bits are set, so a conversion through a signed integer would write -1.
             V_UI4(&value.Value) = 4294967295U;
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             EXPECT_HR(S_OK, w.WriteAttributeVariant(OLESTR("u"), &value.Value));
             EXPECT_HR(S_OK, w.WriteElementVariant(OLESTR("U"), &value.Value));
             EXPECT_HR(S_OK, w.WriteEndElement(OLESTR("A")));
         },
         "\r\n<A u=\"4294967295\">\r\n  <U>4294967295</U>\r\n</A>"},
        {"variant by reference to a variant, a string and a null real",
         [](itqXMLFileWriter& w) {
             Variant inner;
             V_VT(&inner.Value) = VT_I2;
             V_I2(&inner.Value) = -5;
             // Needs no clearing wrapper: a by-reference variant does not own what it points to.
             // The inner value has to live until the call is over.
             VARIANT outer;
             VariantInit(&outer);
             V_VT(&outer) = VT_VARIANT | VT_BYREF;
             V_VARIANTREF(&outer) = &inner.Value;
             EXPECT_HR(S_OK, w.WriteElementVariant(OLESTR("I"), &outer));
             Variant text;
             V_VT(&text.Value) = VT_BSTR;
             // The wrapper owns the string from here on and frees it at the end of the lambda.
             V_BSTR(&text.Value) = SysAllocString(OLESTR("x&y"));
             EXPECT_HR(S_OK, w.WriteElementVariant(OLESTR("S"), &text.Value));
             VARIANT real;
             VariantInit(&real);
             V_VT(&real) = VT_R8 | VT_BYREF;
             // A reference to a real without a target is written as 0 and is not a failure.
             V_BYREF(&real) = nullptr;
             EXPECT_HR(S_OK, w.WriteElementVariant(OLESTR("R"), &real));
             Variant truth;
             V_VT(&truth.Value) = VT_BOOL;
             // VARIANT_TRUE is -1 in memory, but the element holds 1.
             V_BOOL(&truth.Value) = VARIANT_TRUE;
             EXPECT_HR(S_OK, w.WriteElementVariant(OLESTR("B"), &truth.Value));
         },
         "\r\n<I>-5</I>\r\n<S>x&amp;y</S>\r\n<R>0</R>\r\n<B>1</B>"},
    };
    for (const OutputCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(Run(true, test_case.calls), test_case.bytes);
        EXPECT_FALSE(TakeCurrentError().Present);
    }
}

struct FailureCase {
    const char* name;
    Calls before;                                       // each call succeeds
    std::function<HRESULT(itqXMLFileWriter&)> failing;  // the call that fails
    // The bare message; the test wraps it with Failure before comparing.
    std::string message;
    // What the file holds after Close: the output of the calls before, and nothing from the
    // failing one.
    std::string bytes;
};

TEST_F(XmlWriterTest, FailuresNameTheirReasonAndKeepWhatWasWritten) {
    const auto nothing = [](itqXMLFileWriter&) {};
    const auto open_a = [](itqXMLFileWriter& w) {
        // Leaves the start tag unfinished. Close does not complete it, so the rows that begin this
        // way end with <A and no bracket.
        EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
    };
    const FailureCase cases[] = {
        {"end tag with nothing open", nothing,
         [](itqXMLFileWriter& w) { return w.WriteEndElement(OLESTR("A")); },
         "Cannot close more XML elements than are currently open", ""},
        {"attribute after text",
         [](itqXMLFileWriter& w) {
             EXPECT_HR(S_OK, w.WriteStartElement(OLESTR("A")));
             // The text completes the start tag, which leaves no place for an attribute.
             EXPECT_HR(S_OK, w.WriteString(OLESTR("t")));
         },
         [](itqXMLFileWriter& w) { return w.WriteAttribute(OLESTR("n"), OLESTR("v")); },
         "Cannot write attributes outside of an element start", "\r\n<A>t"},
        {"attribute without a name", open_a,
         [](itqXMLFileWriter& w) { return w.WriteAttributeInt(nullptr, 1); },
         "An XML Attribute must have a name and a value", "\r\n<A"},
        {"attribute variant of a 64-bit integer", open_a,
         [](itqXMLFileWriter& w) {
             Variant value;
             // The type is what gets refused, not the size of the number: 5 would fit the 32-bit
             // types that other rows convert.
             V_VT(&value.Value) = VT_I8;
             V_I8(&value.Value) = 5;
             return w.WriteAttributeVariant(OLESTR("n"), &value.Value);
         },
         "Could not convert attribute value to a string", "\r\n<A"},
        {"element variant of a 64-bit integer", open_a,
         [](itqXMLFileWriter& w) {
             Variant value;
             V_VT(&value.Value) = VT_I8;
             V_I8(&value.Value) = 5;
             // The value is converted before anything is written. Neither the start of N nor the
             // bracket that would complete A reaches the file.
             return w.WriteElementVariant(OLESTR("N"), &value.Value);
         },
         "Could not convert element value to a string", "\r\n<A"},
    };
    for (const FailureCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(Run(true,
                      [&](itqXMLFileWriter& w) {
                          test_case.before(w);
                          EXPECT_HR(E_FAIL, test_case.failing(w));
                          // Taken inside the callback, right after the failing call, so it holds
                          // that call's error before Run goes on to Close.
                          const tq::test::ErrorSnapshot error = TakeCurrentError();
                          EXPECT_EQ(error.Source, "");
                          EXPECT_EQ(error.Description, Failure(test_case.message));
                      }),
                  test_case.bytes);
    }
}

// Two different messages tell the states apart. Had the failed start tag been counted as open, the
// end tag would get past the count check and fail for the closed file; instead it fails because
// nothing is open.
TEST_F(XmlWriterTest, FailedWriteIsPassedUpAndLeavesTheStateAsItWas) {
    const std::filesystem::path path = PathOf("out.xml");
    ComPtr<itqXMLFileWriter> writer = CreateWriter(path);
    ASSERT_TRUE(writer);
    EXPECT_HR(S_OK, writer->Close());
    EXPECT_HR(E_FAIL, writer->WriteStartElement(OLESTR("A")));
    tq::test::ErrorSnapshot error = TakeCurrentError();
    EXPECT_EQ(error.Source, "");
    EXPECT_EQ(error.Description, Failure("File not opened"));
    // The element was never counted as open.
    EXPECT_HR(E_FAIL, writer->WriteEndElement(OLESTR("A")));
    error = TakeCurrentError();
    EXPECT_EQ(error.Description, Failure("Cannot close more XML elements than are currently open"));
    // Creating the writer put the byte-order mark in the file, and neither failed call added to
    // it.
    EXPECT_EQ(Written(path), "");
}

// The open element, its unfinished start tag and the indentation setting belong to the writer and
// not to the file. A start tag begun in one file is therefore finished in the next, as <A and then
// />.
TEST_F(XmlWriterTest, FormattingStateCarriesOverToTheNextFile) {
    const std::filesystem::path first = PathOf("first.xml");
    const std::filesystem::path second = PathOf("second.xml");
    ComPtr<itqXMLFileWriter> writer = CreateWriter(first);
    ASSERT_TRUE(writer);
    writer->SetIndent(false);
    EXPECT_HR(S_OK, writer->WriteStartElement(OLESTR("A")));
    EXPECT_HR(S_OK, writer->Close());
    // Opening the second file writes a mark there too, which Written checks before it returns the
    // rest.
    EXPECT_HR(S_OK, writer->Open(OlePath(second).c_str()));
    EXPECT_FALSE(writer->GetIndent());
    EXPECT_HR(S_OK, writer->WriteEndElement(OLESTR("A")));
    EXPECT_HR(S_OK, writer->Close());
    EXPECT_EQ(Written(first), "<A");
    EXPECT_EQ(Written(second), "/>");
}

}  // namespace

}  // namespace tq
