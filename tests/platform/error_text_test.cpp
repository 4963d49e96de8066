// An HRESULT as text: the hexadecimal forms and the system's message for a code.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "test_support.h"
#include "tqplatform/error_text.h"

namespace {

using tq::HexDigits;
using tq::HexLetters;
using tq::test::Hex;
using tq::test::U8;

TEST(HexCode, WritesTheCodeInTheFormAskedFor) {
    struct Case {
        ULONG Code;
        HexLetters Letters;
        HexDigits Digits;
        const char* Expected;
    };
    const Case kCases[] = {
        {0x0, HexLetters::Lower, HexDigits::Shortest, "0x0"},
        {0x0, HexLetters::Upper, HexDigits::Eight, "0x00000000"},
        {0x1, HexLetters::Lower, HexDigits::Shortest, "0x1"},
        {0x7E, HexLetters::Lower, HexDigits::Shortest, "0x7e"},
        {0x7E, HexLetters::Upper, HexDigits::Shortest, "0x7E"},
        {0x7E, HexLetters::Lower, HexDigits::Eight, "0x0000007e"},
        {0x7E, HexLetters::Upper, HexDigits::Eight, "0x0000007E"},
        {0x10, HexLetters::Lower, HexDigits::Shortest, "0x10"},
        {0x00ABC000, HexLetters::Upper, HexDigits::Shortest, "0xABC000"},
        {0x8002000B, HexLetters::Lower, HexDigits::Shortest, "0x8002000b"},
        {0x8002000B, HexLetters::Upper, HexDigits::Eight, "0x8002000B"},
        {0x8007007E, HexLetters::Lower, HexDigits::Eight, "0x8007007e"},
        {0xA0BC1234, HexLetters::Upper, HexDigits::Shortest, "0xA0BC1234"},
        {0xFFFFFFFF, HexLetters::Lower, HexDigits::Shortest, "0xffffffff"},
        {0xFFFFFFFF, HexLetters::Upper, HexDigits::Eight, "0xFFFFFFFF"},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.Expected);
        const auto code = static_cast<HRESULT>(test.Code);
        EXPECT_EQ(tq::HexCode(code, test.Letters, test.Digits), test.Expected);
        EXPECT_EQ(U8(tq::HexCode<OLECHAR>(code, test.Letters, test.Digits)), test.Expected);
    }
}

TEST(TrimSystemText, TakesOffOneLineEnd) {
    struct Case {
        const OLECHAR* Text;
        const char* Expected;
    };
    const Case kCases[] = {
        {OLESTR("Unspecified error\r\n"), "Unspecified error"},
        {OLESTR("Only a line feed\n"), "Only a line feed"},
        {OLESTR("Two line ends\r\n\r\n"), "Two line ends\r\n"},
        {OLESTR("Carriage return only\r"), "Carriage return only\r"},
        {OLESTR("\r\n"), ""},
        {OLESTR("\n"), "\n"},
        {OLESTR("x"), "x"},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.Expected);
        OleString text = test.Text;
        tq::TrimSystemText(text);
        EXPECT_EQ(U8(text), test.Expected);
    }
}

// The system's own text, read straight from FormatMessageW, as the helper should give it back.
std::optional<std::string> RawSystemText(HRESULT code, DWORD language) {
    std::array<OLECHAR, 512> text{};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(code), language, text.data(),
                                  static_cast<DWORD>(text.size()), nullptr);
    if (length == 0) {
        return std::nullopt;
    }
    return U8(OleStringView(text.data(), length));
}

TEST(SystemMessageText, IsTheSystemsTextWithoutItsLineEnd) {
    struct Case {
        HRESULT Code;
        DWORD Language;
    };
    const DWORD kUsersLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
    const Case kCases[] = {
        {E_FAIL, 0},
        {E_FAIL, kUsersLanguage},
        {E_OUTOFMEMORY, 0},
        {E_INVALIDARG, kUsersLanguage},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), kUsersLanguage},
        // A bare Win32 code, as tqmigrate asks for when the HRESULT has no message of its own.
        {static_cast<HRESULT>(ERROR_MOD_NOT_FOUND), 0},
    };
    for (const Case& test : kCases) {
        SCOPED_TRACE(Hex(test.Code) + " in language " + std::to_string(test.Language));
        std::optional<std::string> raw = RawSystemText(test.Code, test.Language);
        ASSERT_TRUE(raw.has_value());
        ASSERT_GT(raw->size(), 2U);
        ASSERT_EQ(raw->substr(raw->size() - 2), "\r\n");
        std::optional<OleString> text = tq::SystemMessageText(test.Code, test.Language);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(U8(*text), raw->substr(0, raw->size() - 2));
    }
}

// Codes with the customer bit set are never the system's own.
TEST(SystemMessageText, IsNoneForACodeTheSystemDoesNotKnow) {
    for (ULONG code : {0xA0BC1234U, 0x20BC0001U}) {
        SCOPED_TRACE(Hex(static_cast<HRESULT>(code)));
        EXPECT_FALSE(RawSystemText(static_cast<HRESULT>(code), 0).has_value());
        EXPECT_FALSE(tq::SystemMessageText(static_cast<HRESULT>(code)).has_value());
    }
}

}  // namespace
