// Writing an error line and reading one back.
#include "diagnostics/error_line.h"

#include <algorithm>

namespace tq {

namespace {

// Writes an error line as one tag with quoted attributes and reads such text back. Render puts the
// attributes out in a fixed order, and ErrorAttributeReader walks a text from front to back,
// handing out one name and value per call and noting when it has passed the end of a line.
// ParseErrorLine drives the reader and stops at that mark, so it fills an ErrorLine from the first
// line only.
constexpr OleStringView kLineStart = OLESTR("<TQError");
// What opens each line that is written, and what the reader passes over wherever it stands.
constexpr OleStringView kLineOpening = OLESTR("<TQError ");
constexpr OleStringView kLineClosing = OLESTR("/>");

void AppendAttribute(OleString& line, OleStringView name, OleStringView value) {
    line += name;
    line += OLESTR("=\"");
    for (OLECHAR unit : value) {
        // There is no escape for a quote, and the reader ends a value at the next one, so File "a"
        // is written as File 'a'. The original quotes can't be recovered.
        line.push_back(unit == OLESTR('"') ? OLESTR('\'') : unit);
    }
    line += OLESTR("\" ");
}

bool IsBlank(OLECHAR unit) noexcept {
    return unit == OLESTR(' ') || unit == OLESTR('\t') || unit == OLESTR('\n');
}

// Keeps the first value of an attribute: a later one of the same name changes nothing.
void TakeFirst(std::optional<OleString>& slot, OleStringView value) {
    if (!slot) {
        slot = OleString(value);
    }
}

}  // namespace

OleString ErrorLine::Render() const {
    OleString line(kLineOpening);
    if (Desc) {
        AppendAttribute(line, OLESTR("Desc"), *Desc);
    }
    if (Src) {
        AppendAttribute(line, OLESTR("Src"), *Src);
    }
    if (Activity) {
        AppendAttribute(line, OLESTR("Activity"), *Activity);
    }
    // HR is written even when it is empty, unlike the three optional attributes.
    AppendAttribute(line, OLESTR("HR"), Hr);
    line += kLineClosing;
    return line;
}

std::optional<ErrorAttribute> ErrorAttributeReader::Next() noexcept {
    for (;;) {
        while (!rest_.empty() && IsBlank(rest_.front())) {
            rest_.remove_prefix(1);
        }
        if (rest_.empty()) {
            return std::nullopt;
        }
        if (StartsWithIgnoringAsciiCase(rest_, kLineOpening)) {
            rest_.remove_prefix(kLineOpening.size());
            continue;
        }
        // This is tested only between attributes, so a "/>" inside a quoted value does not end the
        // line.
        if (rest_.starts_with(kLineClosing)) {
            rest_.remove_prefix(kLineClosing.size());
            past_first_line_ = true;
            continue;
        }
        const std::size_t equals = rest_.find(OLESTR('='));
        if (equals == OleStringView::npos) {
            // Nothing more can be read: later calls find nothing either.
            rest_ = {};
            return std::nullopt;
        }
        // The character after the "=" is taken for the opening quote, whatever it is.
        const std::size_t value_start = std::min(rest_.size(), equals + 2);
        std::size_t value_end = rest_.find(OLESTR('"'), value_start);
        // A value without a closing quote runs to the end of the text.
        if (value_end == OleStringView::npos) {
            value_end = rest_.size();
        }
        ErrorAttribute attribute{rest_.substr(0, equals),
                                 rest_.substr(value_start, value_end - value_start)};
        rest_.remove_prefix(std::min(rest_.size(), value_end + 1));
        return attribute;
    }
}

bool StartsAsErrorLine(OleStringView text) noexcept {
    return StartsWithIgnoringAsciiCase(text, kLineStart);
}

std::optional<ErrorLine> ParseErrorLine(OleStringView text) {
    if (!StartsAsErrorLine(text)) {
        return std::nullopt;
    }
    ErrorLine line;
    std::optional<OleString> hr;
    ErrorAttributeReader reader(text);
    // Next sets the mark before it returns the first attribute behind "/>", so the mark is checked
    // after each call and that attribute is dropped.
    for (std::optional<ErrorAttribute> attribute = reader.Next();
         attribute && !reader.PastFirstLine(); attribute = reader.Next()) {
        if (EqualsIgnoringAsciiCase(attribute->Name, OLESTR("Desc"))) {
            TakeFirst(line.Desc, attribute->Value);
        } else if (EqualsIgnoringAsciiCase(attribute->Name, OLESTR("Src"))) {
            TakeFirst(line.Src, attribute->Value);
        } else if (EqualsIgnoringAsciiCase(attribute->Name, OLESTR("Activity"))) {
            TakeFirst(line.Activity, attribute->Value);
        } else if (EqualsIgnoringAsciiCase(attribute->Name, OLESTR("HR"))) {
            TakeFirst(hr, attribute->Value);
        }
    }
    // A line without HR is still accepted, with an empty code.
    line.Hr = hr.value_or(OleString());
    return line;
}

}  // namespace tq
