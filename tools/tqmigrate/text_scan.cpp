// The checker's own reading of text: UTF-8 validity on the raw bytes, case folding and the
// edit distance of words.
#include "text_scan.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace tq::check {

namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;

// The length of the well-formed sequence at `at`, or 0 when the bytes there are ill-formed;
// `ill_formed` is then the length of the maximal ill-formed subsequence (at least 1).
std::size_t WellFormedLength(std::string_view bytes, std::size_t at, std::size_t& ill_formed) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    ill_formed = 1;
    if (byte < 0x80) {
        return 1;
    }
    std::size_t needed = 0;
    // These bounds apply to the second byte alone. Narrowing them there shuts out overlong forms
    // (E0 before a byte below A0, F0 before one below 90), surrogates (ED before one above 9F) and
    // values past U+10FFFF (F4 before one above 8F).
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        needed = 2;
        lower = byte == 0xE0 ? 0xA0 : 0x80;
        upper = byte == 0xED ? 0x9F : 0xBF;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        needed = 3;
        lower = byte == 0xF0 ? 0x90 : 0x80;
        upper = byte == 0xF4 ? 0x8F : 0xBF;
    } else {
        // A stray continuation byte, C0, C1 and F5 to FF can start no sequence, so each is a run
        // of one byte.
        return 0;
    }
    std::size_t length = 1;
    for (; needed > 0; --needed) {
        if (at + length >= bytes.size()) {
            // The text ends inside the sequence. The bytes accepted so far make one run that stops
            // at the end of the text, so the caller cannot step past it.
            ill_formed = length;
            return 0;
        }
        const auto next = static_cast<unsigned char>(bytes[at + length]);
        if (next < lower || next > upper) {
            // The byte that broke the sequence is left out of the run, so the caller tries it
            // again as a start. E2 82 41 gives one run of two bytes and then the letter A; ED A0
            // 80 gives three runs of one byte.
            ill_formed = length;
            return 0;
        }
        ++length;
        // Later bytes may be any continuation byte, whatever the lead byte was.
        lower = 0x80;
        upper = 0xBF;
    }
    return length;
}

}  // namespace

std::vector<InvalidUtf8> FindInvalidUtf8(std::string_view bytes) {
    std::vector<InvalidUtf8> found;
    std::size_t at = 0;
    if (bytes.starts_with("\xFF\xFE")) {
        return found;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        at = 3;
    }
    int line = 1;
    int column = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == kCarriageReturn || byte == kLineFeed) {
            ++line;
            column = 0;
            // CR LF is consumed in one step, since a second pass over the LF would count another
            // line.
            const bool pair = byte == kCarriageReturn && at + 1 < bytes.size() &&
                              static_cast<unsigned char>(bytes[at + 1]) == kLineFeed;
            at += pair ? 2 : 1;
            continue;
        }
        // Counted before the check, so columns start at 1 and a whole sequence or run takes one
        // column: in 61 FF 62 the run stands at column 2 and the b at column 3.
        ++column;
        std::size_t ill_formed = 0;
        const std::size_t length = WellFormedLength(bytes, at, ill_formed);
        if (length == 0) {
            found.push_back({line, column, std::string(bytes.substr(at, ill_formed))});
            // The run is at least one byte long, so the loop advances on bad input too.
            at += ill_formed;
        } else {
            at += length;
        }
    }
    return found;
}

char32_t FoldCase(char32_t c) noexcept {
    // Ranges where each capital is followed by its small letter.
    struct PairedRange {
        char32_t First;
        char32_t Last;
    };
    // Each range must start on a capital, because parity is counted from First. The table
    // therefore breaks where the parity changes: capitals are even up to 0x0136, odd from 0x0139
    // and even again from 0x014A.
    static constexpr PairedRange kPairedRanges[] = {
        {0x0100, 0x012F}, {0x0132, 0x0137}, {0x0139, 0x0148}, {0x014A, 0x0177},
        {0x0179, 0x017E}, {0x0370, 0x0373}, {0x0376, 0x0377}, {0x03D8, 0x03EF},
        {0x0460, 0x0481}, {0x048A, 0x04BF}, {0x04C1, 0x04CE}, {0x04D0, 0x052F},
    };
    // Single letters whose folding is no neighbour.
    struct Single {
        char32_t From;
        char32_t To;
    };
    static constexpr Single kSingles[] = {
        {0x00B5, 0x03BC}, {0x0178, 0x00FF}, {0x017F, 0x0073}, {0x0345, 0x03B9}, {0x037F, 0x03F3},
        {0x0386, 0x03AC}, {0x038C, 0x03CC}, {0x038E, 0x03CD}, {0x038F, 0x03CE}, {0x03C2, 0x03C3},
        {0x03CF, 0x03D7}, {0x03D0, 0x03B2}, {0x03D1, 0x03B8}, {0x03D5, 0x03C6}, {0x03D6, 0x03C0},
        {0x03F0, 0x03BA}, {0x03F1, 0x03C1}, {0x03F4, 0x03B8}, {0x03F5, 0x03B5}, {0x03F7, 0x03F8},
        {0x03F9, 0x03F2}, {0x03FA, 0x03FB}, {0x03FD, 0x037B}, {0x03FE, 0x037C}, {0x03FF, 0x037D},
        {0x04C0, 0x04CF}, {0x212A, 0x006B}, {0x212B, 0x00E5},
    };
    // In these blocks the small letter stands 0x20 above its capital. 0x00D7 is the multiplication
    // sign and 0x03A2 is unassigned, so both are left out.
    if ((c >= 'A' && c <= 'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) ||
        (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) || (c >= 0x0410 && c <= 0x042F)) {
        return c + 0x20;
    }
    // The accented Greek capitals in a row: 0x0388 becomes 0x03AD.
    if (c >= 0x0388 && c <= 0x038A) {
        return c + 0x25;
    }
    // 0x0401 becomes 0x0451.
    if (c >= 0x0400 && c <= 0x040F) {
        return c + 0x50;
    }
    for (const PairedRange& range : kPairedRanges) {
        if (c >= range.First && c <= range.Last) {
            // The capital stands on the range's first parity.
            return ((c - range.First) % 2 == 0) ? c + 1 : c;
        }
    }
    for (const Single& single : kSingles) {
        if (single.From == c) {
            return single.To;
        }
    }
    return c;
}

std::u32string FoldedKey(OleStringView name) {
    std::u32string key;
    key.reserve(name.size());
    for (std::size_t index = 0; index < name.size(); ++index) {
        const char32_t unit = name[index];
        // The bound is tested before the next unit is read. A high surrogate at the end of the
        // name, or one without its partner, goes to the other branch, where FoldCase returns it
        // unchanged.
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < name.size() &&
            name[index + 1] >= 0xDC00 && name[index + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The result skips FoldCase, whose
            // ranges all end below 0x10000.
            key.push_back(0x10000 + ((unit - 0xD800) << 10) + (name[index + 1] - 0xDC00));
            ++index;
        } else {
            key.push_back(FoldCase(unit));
        }
    }
    return key;
}

std::size_t EditDistanceIgnoringAsciiCase(OleStringView left, OleStringView right) {
    // Two rows of the distance table are enough. When a row starts, previous[n] is the distance
    // between the letters of left already handled and the first n letters of right; for no letters
    // of left that is n insertions.
    std::vector<std::size_t> previous(right.size() + 1);
    std::vector<std::size_t> current(right.size() + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t row = 1; row <= left.size(); ++row) {
        current[0] = row;
        for (std::size_t column = 1; column <= right.size(); ++column) {
            const bool same = FoldAscii(left[row - 1]) == FoldAscii(right[column - 1]);
            // The cheapest of dropping a letter of left, inserting one of right, or pairing the
            // two, which costs nothing when they match. "Clas" and "CLASS" come out at 1.
            current[column] = std::min({previous[column] + 1, current[column - 1] + 1,
                                        previous[column - 1] + (same ? 0 : 1)});
        }
        std::swap(previous, current);
    }
    // The last swap put the finished row in previous. With an empty left the loop never ran, and
    // this is still the starting row's right.size().
    return previous[right.size()];
}

std::string Shown(OleStringView text) {
    OleString visible;
    for (const OLECHAR unit : text) {
        if (unit == 0) {
            // The view carries its own length, so a zero unit inside the text does not end the
            // loop.
            visible += OLESTR("\\0");
        } else if (unit < 0x20 || unit == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            visible += OLESTR("\\x");
            // Two digits suffice, as the units that get here are below 0x80: 0x1B is written \x1B.
            visible.push_back(static_cast<OLECHAR>(kHex[(unit >> 4) & 0xF]));
            visible.push_back(static_cast<OLECHAR>(kHex[unit & 0xF]));
        } else {
            visible.push_back(unit);
        }
    }
    return Utf16ToUtf8(visible);
}

}  // namespace tq::check
