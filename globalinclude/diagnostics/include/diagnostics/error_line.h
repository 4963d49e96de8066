// One line of an error chain, written and read back in one place:
//
//     <TQError Desc="Unable to open file maps/load.txt" Activity="loading" HR="0x80070002" />
//
// A chain is such lines joined by CR LF, the newest first.
#pragma once

#include <optional>

#include <tqplatform/oletext.h>

namespace tq {

struct ErrorLine {
    std::optional<OleString> Desc;
    std::optional<OleString> Src;
    std::optional<OleString> Activity;
    // A name such as "E_FAIL" or the code in hexadecimal; every line carries one.
    OleString Hr;

    // "<TQError ", then Desc, Src, Activity and HR in that order, each only when present, as its
    // name, '="', the value with every '"' turned into an apostrophe (so that a value never
    // ends early for a reader), '"' and one blank; then "/>".
    OleString Render() const;
};

// One attribute as a reader finds it: what stands before the "=" and the value after it.
struct ErrorAttribute {
    OleStringView Name;
    OleStringView Value;
};

// Reads the attributes of error lines one after another as they have always been read, so that
// chains written by any earlier layer, even damaged ones, read the same: blanks (space, tab,
// LF) before an attribute are skipped, and so is every "<TQError " (in any letter case) and
// every "/>"; a name is whatever stands before the next "="; its value starts two characters
// after the "=" and runs to the next '"' or to the end. A "/>" does not stop the reader: it
// reads on into a chain's later lines, where a CR LF and "<TQError " stay in front of the first
// name.
class ErrorAttributeReader {
  public:
    explicit ErrorAttributeReader(OleStringView text) noexcept : rest_(text) {}

    // The next attribute; none at the end of the text or where no "=" follows.
    std::optional<ErrorAttribute> Next() noexcept;
    // Whether a "/>" has been passed, so that what follows no longer belongs to the first line.
    bool PastFirstLine() const noexcept { return past_first_line_; }

  private:
    OleStringView rest_;
    bool past_first_line_ = false;
};

// Whether a text is read as error lines: it starts with "<TQError" in any letter case.
bool StartsAsErrorLine(OleStringView text) noexcept;

// The first line of a text (a line, or a chain), read back: of each attribute the first found
// before the line's "/>" counts, its name in any letter case; an attribute that the line lacks
// stays absent and a missing HR reads as empty. None when the text does not start as an error
// line.
std::optional<ErrorLine> ParseErrorLine(OleStringView text);

}  // namespace tq
