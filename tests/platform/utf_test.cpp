// UTF-8 to UTF-16 and back, malformed input included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tqplatform/oletext.h"

namespace {

using Units = std::vector<std::uint16_t>;

Units UnitsOf(const OleString& text) {
    return Units(text.begin(), text.end());
}

OleString FromUnits(const Units& units) {
    OleString text;
    for (std::uint16_t unit : units) {
        text.push_back(static_cast<OLECHAR>(unit));
    }
    return text;
}

constexpr std::uint16_t kBad = 0xFFFD;

struct DecodeCase {
    const char* name;
    std::string utf8;
    Units expected;
};

TEST(Utf8ToUtf16, WellFormedAndMalformed) {
    const DecodeCase cases[] = {
        {"empty", "", {}},
        {"ASCII", "Az09", {'A', 'z', '0', '9'}},
        {"embedded zero", std::string("a\0b", 3), {'a', 0, 'b'}},
        {"two bytes", "\xC3\xA9", {0x00E9}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"last before surrogates", "\xED\x9F\xBF", {0xD7FF}},
        {"first after surrogates", "\xEE\x80\x80", {0xE000}},
        {"four bytes", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"highest", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"stray continuation", "\x80", {kBad}},
        {"invalid byte",
         "a\xFF"
         "b",
         {'a', kBad, 'b'}},
        {"overlong two bytes", "\xC0\x80", {kBad, kBad}},
        {"overlong three bytes", "\xE0\x80\x80", {kBad, kBad, kBad}},
        {"overlong four bytes", "\xF0\x80\x80\x80", {kBad, kBad, kBad, kBad}},
        {"encoded surrogate", "\xED\xA0\x80", {kBad, kBad, kBad}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
        {"five byte form", "\xF8\x88\x80\x80\x80", {kBad, kBad, kBad, kBad, kBad}},
        {"truncated at the end", "\xE2\x82", {kBad}},
        {"truncated before ASCII",
         "\xE2\x82"
         "A",
         {kBad, 'A'}},
        {"truncated four bytes",
         "\xF0\x9F\x98"
         "x",
         {kBad, 'x'}},
        {"truncated before a lead byte", "\xE2\xC3\xA9", {kBad, 0x00E9}},
        {"mixed",
         "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         {0x61, kBad, kBad, kBad, 0x62, kBad, 0x63, kBad, kBad, 0x64}},
    };
    for (const DecodeCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(UnitsOf(tq::Utf8ToUtf16(test.utf8)), test.expected);
    }
}

struct EncodeCase {
    const char* name;
    Units utf16;
    std::string expected;
};

TEST(Utf16ToUtf8, WellFormedAndLoneSurrogates) {
    const EncodeCase cases[] = {
        {"empty", {}, ""},
        {"ASCII", {'h', 'i'}, "hi"},
        {"two bytes", {0x00E9}, "\xC3\xA9"},
        {"three bytes", {0xFFFF}, "\xEF\xBF\xBF"},
        {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"lone high", {0xD800}, "\xEF\xBF\xBD"},
        {"lone low",
         {'a', 0xDC00, 'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {"high before a non-surrogate",
         {0xD800, 'A'},
         "\xEF\xBF\xBD"
         "A"},
        {"two highs then a low", {0xD800, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"reversed pair", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const EncodeCase& test : cases) {
        SCOPED_TRACE(test.name);
        OleString text = FromUnits(test.utf16);
        EXPECT_EQ(tq::Utf16ToUtf8(text), test.expected);
    }
}

TEST(Utf, RoundTripOfEveryPlane) {
    std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
    EXPECT_EQ(tq::Utf16ToUtf8(tq::Utf8ToUtf16(utf8)), utf8);
}

TEST(OleLength, CountsUpToTheTerminator) {
    EXPECT_EQ(tq::OleLength(nullptr), 0U);
    EXPECT_EQ(tq::OleLength(OLESTR("")), 0U);
    EXPECT_EQ(tq::OleLength(OLESTR("four")), 4U);
}

}  // namespace
