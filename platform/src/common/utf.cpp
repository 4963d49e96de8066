// Conversion between UTF-8 and the platform's UTF-16 text, with U+FFFD for malformed input.
#include "tqplatform/oletext.h"

#include <cstdint>

#include "utf8_codec.h"

namespace tq {

namespace {

using utf8::kReplacement;

void AppendUtf16(OleString& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<OLECHAR>(code_point));
        return;
    }
    char32_t offset = code_point - 0x10000;
    out.push_back(static_cast<OLECHAR>(0xD800 + (offset >> 10)));
    out.push_back(static_cast<OLECHAR>(0xDC00 + (offset & 0x3FF)));
}

}  // namespace

OleString Utf8ToUtf16(std::string_view utf8) {
    OleString out;
    out.reserve(utf8.size());
    std::size_t index = 0;
    while (index < utf8.size()) {
        utf8::Decoded decoded = utf8::Decode([&](std::size_t offset) {
            return index + offset < utf8.size()
                       ? static_cast<int>(static_cast<unsigned char>(utf8[index + offset]))
                       : -1;
        });
        AppendUtf16(out, decoded.CodePoint);
        index += decoded.Length;
    }
    return out;
}

std::string Utf16ToUtf8(OleStringView utf16) {
    std::string out;
    out.reserve(utf16.size());
    auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
    for (std::size_t index = 0; index < utf16.size(); ++index) {
        auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(utf16[index]));
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < utf16.size()) {
            auto next = static_cast<char32_t>(static_cast<std::uint16_t>(utf16[index + 1]));
            if (next >= 0xDC00 && next <= 0xDFFF) {
                utf8::Encode(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), put);
                ++index;
                continue;
            }
        }
        utf8::Encode(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit, put);
    }
    return out;
}

}  // namespace tq
