// UTF-16 text in memory (the platform's OLECHAR) and conversion to and from UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "automation.h"

using OleString = std::basic_string<OLECHAR>;
using OleStringView = std::basic_string_view<OLECHAR>;

namespace tq {

// Malformed UTF-8 gives one U+FFFD for each maximal ill-formed subsequence; characters beyond
// U+FFFF become surrogate pairs.
TQPLATFORM_API OleString Utf8ToUtf16(std::string_view utf8);
// A lone surrogate gives U+FFFD.
TQPLATFORM_API std::string Utf16ToUtf8(OleStringView utf16);

// Only the ASCII letters fold: names and keywords never depend on a locale.
inline OLECHAR FoldAscii(OLECHAR unit) noexcept {
    return (unit >= OLESTR('A') && unit <= OLESTR('Z'))
               ? static_cast<OLECHAR>(unit - OLESTR('A') + OLESTR('a'))
               : unit;
}

// Whether text begins with prefix, A-Z and a-z taken for the same letters and nothing else.
inline bool StartsWithIgnoringAsciiCase(OleStringView text, OleStringView prefix) noexcept {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t index = 0; index < prefix.size(); ++index) {
        if (FoldAscii(text[index]) != FoldAscii(prefix[index])) {
            return false;
        }
    }
    return true;
}

inline bool EqualsIgnoringAsciiCase(OleStringView left, OleStringView right) noexcept {
    return left.size() == right.size() && StartsWithIgnoringAsciiCase(left, right);
}

// Length of a 0-terminated UTF-16 text; 0 for a null pointer.
inline std::size_t OleLength(const OLECHAR* text) noexcept {
    return text == nullptr ? 0 : std::char_traits<OLECHAR>::length(text);
}

// The registry's text form of a GUID: braces and upper-case hexadecimal.
inline OleString GuidText(REFGUID guid) {
    OLECHAR text[40] = {};
    int length = StringFromGUID2(guid, text, 40);
    return {text, length > 0 ? static_cast<std::size_t>(length - 1) : 0};
}

}  // namespace tq
