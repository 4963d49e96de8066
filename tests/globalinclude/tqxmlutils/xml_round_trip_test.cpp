// The writer's output read back by an XML parser: awkward text comes back as it was written.
#include <gtest/gtest.h>

#include <expat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <tqplatform/comptr.h>
#include <tqplatform/oletext.h>
#include <tqplatform/paths.h>
#include <tqxmlutils/tqxmlutils.h>

#include "test_support.h"

namespace tq {

namespace {

namespace fs = std::filesystem;

// What a parser sees in the document: the attribute "a" of the root, the text of each child.
struct Parsed {
    bool WellFormed = false;
    std::string Attribute;
    // Keyed by element name, so two elements of the same name would have their texts joined in one
    // entry.
    std::map<std::string, std::string> Texts;
    // The element whose start tag came last, and empty again after an end tag. Text that arrives
    // while it is empty belongs to no child and is dropped.
    std::string Current;
};

// Feeds the whole document to expat in one call. The handlers are lambdas without captures, as C
// callbacks have to be, and reach the result through the user data pointer.
Parsed Parse(const std::string& bytes) {
    Parsed parsed;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &parsed);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* state = static_cast<Parsed*>(data);
            state->Current = name;
            // Expat passes names and values in turn and ends the list with a null pointer, hence
            // the step of two.
            for (int index = 0; attributes[index] != nullptr; index += 2) {
                if (std::string(attributes[index]) == "a") {
                    state->Attribute = attributes[index + 1];
                }
            }
        },
        [](void* data, const XML_Char*) { static_cast<Parsed*>(data)->Current.clear(); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        auto* state = static_cast<Parsed*>(data);
        if (!state->Current.empty()) {
            // Expat may deliver one text in several pieces, none of them zero-terminated, so each
            // is appended by its length.
            state->Texts[state->Current].append(text, static_cast<std::size_t>(length));
        }
    });
    // The final 1 marks the end of the input, so an element left open is an error and not a wait
    // for more.
    parsed.WellFormed =
        XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

// Attribute and element text must keep their carriage returns. That works only when they are
// written as character references, since a parser turns a literal CR LF into LF in text and a
// literal line break in an attribute into a space.
TEST(XmlRoundTripTest, AwkwardTextComesBackUnchanged) {
    const fs::path path = fs::temp_directory_path() / "tq_xml_round_trip.xml";
    const OLECHAR* cases[] = {
        OLESTR("plain"),
        OLESTR("quotes \" and ' and <tags> & ampersands"),
        OLESTR("line one\nline two\r\nand a lone\rreturn"),
        OLESTR("]]> and ]]]]> and ]]"),
        OLESTR("non-ASCII \u00C4\u00DF\u20AC and \U0001F600"),
        OLESTR(""),
    };
    for (const OLECHAR* text : cases) {
        const std::string expected = tq::test::U8(text);
        SCOPED_TRACE(expected);
        ComPtr<itqXMLFileWriter> writer;
        ASSERT_HR(S_OK, CreateXMLFileWriter(tq::PathToOle(path).c_str(), writer.Put()));
        EXPECT_HR(S_OK, writer->WriteStartDocument());
        EXPECT_HR(S_OK, writer->WriteStartElement(OLESTR("doc")));
        EXPECT_HR(S_OK, writer->WriteAttribute(OLESTR("a"), text));
        EXPECT_HR(S_OK, writer->WriteElementString(OLESTR("text"), text));
        // Line ends inside a CDATA section are normalised by every XML reader, so the CDATA
        // text is the one without carriage returns.
        std::string cdata_expected;
        OleString cdata;
        for (const OLECHAR* unit = text; *unit != 0; ++unit) {
            if (*unit != OLESTR('\r')) {
                cdata.push_back(*unit);
            }
        }
        cdata_expected = tq::Utf16ToUtf8(cdata);
        EXPECT_HR(S_OK, writer->WriteStartElement(OLESTR("cdata")));
        EXPECT_HR(S_OK, writer->WriteCData(cdata.c_str()));
        EXPECT_HR(S_OK, writer->WriteEndElement(OLESTR("cdata")));
        EXPECT_HR(S_OK, writer->WriteEndElement(OLESTR("doc")));
        EXPECT_HR(S_OK, writer->Close());

        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        Parsed parsed = Parse(bytes);
        ASSERT_TRUE(parsed.WellFormed) << bytes;
        EXPECT_EQ(parsed.Attribute, expected);
        // An element without text has no entry, and indexing the map then yields the empty string
        // that the last case expects.
        EXPECT_EQ(parsed.Texts["text"], expected);
        EXPECT_EQ(parsed.Texts["cdata"], cdata_expected);
    }
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

}  // namespace tq
