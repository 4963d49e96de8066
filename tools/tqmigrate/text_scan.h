// What the checker reads in a file's text itself: bytes that are no UTF-8, names compared by
// Unicode case folding, and the distance between a word and the keywords it may have meant.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tqplatform/oletext.h>

namespace tq::check {

// One run of bytes that the file reader replaces by one U+FFFD: where it stands, counted as
// the lexer counts (lines from 1, CR LF one break, a lone CR or LF one; columns in characters
// from 1, the replaced run one character), and its bytes.
struct InvalidUtf8 {
    int Line = 0;
    int Column = 0;
    std::string Bytes;
};

// Every ill-formed run of the file's bytes, each maximal ill-formed subsequence on its own as
// the reader replaces them. A UTF-8 byte order mark is skipped as the reader skips it; a file
// that starts with the UTF-16LE byte order mark is read as UTF-16LE and has none.
std::vector<InvalidUtf8> FindInvalidUtf8(std::string_view bytes);

// The simple case folding of one code point for the Latin-1, Latin Extended-A, Greek and
// Cyrillic letters (and the Kelvin and Angstrom signs); every other code point is its own.
char32_t FoldCase(char32_t code_point) noexcept;

// A name's code points, each folded: two names with the same key are the same name to a
// reader who ignores letter case, whatever the script. A lone surrogate stays a unit.
std::u32string FoldedKey(OleStringView name);

// The number of single-character insertions, deletions and substitutions that turn one word
// into the other, A-Z and a-z taken as the same letters.
std::size_t EditDistanceIgnoringAsciiCase(OleStringView left, OleStringView right);

// A text from a file made fit for one line of a report: UTF-8, with U+0000 written \0 and the
// other control characters as \xNN.
std::string Shown(OleStringView text);

}  // namespace tq::check
