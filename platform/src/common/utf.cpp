// Conversion between UTF-8 and the platform's UTF-16 text, with U+FFFD for malformed input.
#include "tqplatform/oletext.h"

#include <cstdint>

namespace tq {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(OleString& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<OLECHAR>(code_point));
        return;
    }
    char32_t offset = code_point - 0x10000;
    out.push_back(static_cast<OLECHAR>(0xD800 + (offset >> 10)));
    out.push_back(static_cast<OLECHAR>(0xDC00 + (offset & 0x3FF)));
}

void AppendUtf8(std::string& out, char32_t code_point) {
    auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
}

}  // namespace

// The range allowed for the next continuation byte depends on the lead byte: that one rule
// rejects overlong forms, encoded surrogates and values above U+10FFFF at the first byte
// that cannot belong to a well-formed sequence, which yields one U+FFFD per maximal
// ill-formed subpart.
OleString Utf8ToUtf16(std::string_view utf8) {
    OleString out;
    out.reserve(utf8.size());
    char32_t code_point = 0;
    int needed = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    std::size_t index = 0;
    while (index < utf8.size()) {
        auto byte = static_cast<unsigned>(static_cast<unsigned char>(utf8[index]));
        if (needed == 0) {
            ++index;
            if (byte < 0x80) {
                out.push_back(static_cast<OLECHAR>(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                lower = byte == 0xE0 ? 0xA0 : 0x80;
                upper = byte == 0xED ? 0x9F : 0xBF;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                lower = byte == 0xF0 ? 0x90 : 0x80;
                upper = byte == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                out.push_back(static_cast<OLECHAR>(kReplacement));
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The offending byte is not consumed: it may start the next sequence.
            out.push_back(static_cast<OLECHAR>(kReplacement));
            needed = 0;
            lower = 0x80;
            upper = 0xBF;
            continue;
        }
        ++index;
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (--needed == 0) {
            AppendUtf16(out, code_point);
        }
    }
    if (needed != 0) {
        out.push_back(static_cast<OLECHAR>(kReplacement));
    }
    return out;
}

std::string Utf16ToUtf8(OleStringView utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t index = 0; index < utf16.size(); ++index) {
        auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(utf16[index]));
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < utf16.size()) {
            auto next = static_cast<char32_t>(static_cast<std::uint16_t>(utf16[index + 1]));
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++index;
                continue;
            }
        }
        AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return out;
}

}  // namespace tq
