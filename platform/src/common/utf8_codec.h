// The one UTF-8 decoder and encoder of the layer, shared by the string conversions and the
// POSIX text stream.
#pragma once

#include <cstddef>

namespace tq::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t CodePoint;
    std::size_t Length;  // bytes consumed, at least 1
};

// Decodes the character that starts at the current position; peek(offset) gives the byte
// at that offset from it, or -1 past the end of the input (there must be at least one byte).
// The range allowed for each continuation byte depends on the lead byte, which rejects
// overlong forms, encoded surrogates and values above U+10FFFF at the first byte that cannot
// belong to a well-formed sequence: one U+FFFD per maximal ill-formed subpart, and the
// offending byte is not consumed, since it may start the next sequence.
template <class Peek>
Decoded Decode(Peek peek) {
    auto byte = static_cast<unsigned>(peek(0));
    int needed = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    char32_t code_point = 0;
    if (byte < 0x80) {
        return {byte, 1};
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        code_point = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        needed = 2;
        code_point = byte & 0x0F;
        lower = byte == 0xE0 ? 0xA0 : 0x80;
        upper = byte == 0xED ? 0x9F : 0xBF;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        needed = 3;
        code_point = byte & 0x07;
        lower = byte == 0xF0 ? 0x90 : 0x80;
        upper = byte == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {kReplacement, 1};
    }
    std::size_t length = 1;
    for (; needed > 0; --needed) {
        int next = peek(length);
        if (next < 0 || static_cast<unsigned>(next) < lower ||
            static_cast<unsigned>(next) > upper) {
            return {kReplacement, length};
        }
        ++length;
        code_point = (code_point << 6) | (static_cast<unsigned>(next) & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    return {code_point, length};
}

// Hands the UTF-8 bytes of a code point to put, one at a time.
template <class Put>
void Encode(char32_t code_point, Put put) {
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | (code_point >> 6));
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | (code_point >> 12));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | (code_point >> 18));
        put(0x80 | ((code_point >> 12) & 0x3F));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}

}  // namespace tq::utf8
