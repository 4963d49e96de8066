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

// Length of a 0-terminated UTF-16 text; 0 for a null pointer.
inline std::size_t OleLength(const OLECHAR* text) noexcept {
    return text == nullptr ? 0 : std::char_traits<OLECHAR>::length(text);
}

}  // namespace tq
