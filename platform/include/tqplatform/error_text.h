// An HRESULT as people read it: its number in hexadecimal and the system's message for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "automation.h"
#include "oletext.h"

namespace tq {

enum class HexLetters { Lower, Upper };

// Shortest: without leading zeros ("0x0", "0x7e"); Eight: always eight digits ("0x0000007e").
enum class HexDigits { Shortest, Eight };

// "0x" and the code's 32 bits in hexadecimal, as UTF-8 (Char = char) or UTF-16 text (OLECHAR).
// Error lines have always carried the shortest lower-case form and each program its own, so
// every reader keeps the form it already parses.
template <class Char = char>
std::basic_string<Char> HexCode(HRESULT code, HexLetters letters, HexDigits digits) {
    constexpr int kBitsPerDigit = 4;
    constexpr int kDigitsInCode = 8;
    const char* alphabet = letters == HexLetters::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const auto value = static_cast<std::uint32_t>(code);
    std::basic_string<Char> text{static_cast<Char>('0'), static_cast<Char>('x')};
    bool leading = digits == HexDigits::Shortest;
    for (int index = kDigitsInCode - 1; index >= 0; --index) {
        const std::uint32_t digit = (value >> (index * kBitsPerDigit)) & 0xFU;
        // The last digit is written even when it is 0: zero reads "0x0".
        if (leading && digit == 0 && index != 0) {
            continue;
        }
        leading = false;
        text.push_back(static_cast<Char>(alphabet[digit]));
    }
    return text;
}

// The system's messages end with one line break: one LF, and a CR before it, is taken off;
// texts of fewer than two characters stay whole.
TQPLATFORM_API void TrimSystemText(OleString& text) noexcept;

// The system's message for a code (FormatMessageW from the system's table, its inserts left as
// they stand) with TrimSystemText applied; none when the system has no message for the code
// or the message does not fit in 511 characters. A language of 0 lets the system choose in its
// usual order; MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) asks for the user's language.
TQPLATFORM_API std::optional<OleString> SystemMessageText(HRESULT code, DWORD language = 0);

}  // namespace tq
