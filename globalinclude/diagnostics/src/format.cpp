// The printf-style formatter of messages: UTF-16 format, UTF-16 output, no length limit.
#include "diagnostics/format.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>

namespace tq {

namespace {

// Formats a message from a printf-style format and a list of typed arguments. FormatText sets a
// Formatter on the list; Run copies plain text and hands each "%" to Convert, which parses the
// flags, width and precision into a Directive and calls the writer for the conversion. The writers
// take their arguments in order through a shared position and send the result through Pad. A
// directive that can't be served appears in the output as it was written, but arguments it has
// already taken are not given back.
struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    std::optional<std::size_t> width;
    std::optional<std::size_t> precision;
    OLECHAR conversion = 0;
};

bool IsDigit(OLECHAR unit) {
    return unit >= OLESTR('0') && unit <= OLESTR('9');
}

// Reads a decimal count; huge counts saturate rather than wrap.
std::size_t ReadCount(const OLECHAR*& cursor) {
    std::size_t count = 0;
    // With count at most max / 16, count * 10 plus a digit still fits, so the product can't wrap
    // before min cuts it back.
    constexpr std::size_t kLimit = std::numeric_limits<std::size_t>::max() / 16;
    while (IsDigit(*cursor)) {
        count = std::min(kLimit, count * 10 + static_cast<std::size_t>(*cursor - OLESTR('0')));
        ++cursor;
    }
    // With no digit at the cursor the count is 0, so "%.d" means a precision of 0.
    return count;
}

class Formatter {
  public:
    Formatter(const FormatArg* begin, const FormatArg* end) : next_(begin), end_(end) {}

    OleString Run(const OLECHAR* format) {
        const OLECHAR* cursor = format;
        while (*cursor != 0) {
            if (*cursor != OLESTR('%')) {
                output_.push_back(*cursor++);
                continue;
            }
            // start keeps the "%" so that a refused directive can be copied whole: "%d" without an
            // argument comes out as "%d".
            const OLECHAR* start = cursor++;
            if (*cursor == OLESTR('%')) {
                output_.push_back(OLESTR('%'));
                ++cursor;
                continue;
            }
            if (!Convert(cursor)) {
                output_.append(start, cursor);
            }
        }
        // The output is moved out, so a Formatter serves one Run.
        return std::move(output_);
    }

  private:
    // Parses one conversion after its '%' and writes it; false when it cannot be served, so
    // that the caller copies the directive as it stands.
    bool Convert(const OLECHAR*& cursor) {
        Directive directive;
        // Flags may come in any order and repeat. A leading 0 is taken here, so "%08x" sets the
        // zero flag and then reads a width of 8.
        for (;; ++cursor) {
            if (*cursor == OLESTR('-')) {
                directive.left = true;
            } else if (*cursor == OLESTR('+')) {
                directive.plus = true;
            } else if (*cursor == OLESTR(' ')) {
                directive.space = true;
            } else if (*cursor == OLESTR('#')) {
                directive.alternate = true;
            } else if (*cursor == OLESTR('0')) {
                directive.zero = true;
            } else {
                break;
            }
        }
        if (*cursor == OLESTR('*')) {
            ++cursor;
            const FormatArg* width = Take();
            // Text can't serve as a width. The argument is used up even so, and the next directive
            // continues behind it.
            if (width == nullptr || width->kind() == FormatArg::Kind::Text) {
                return false;
            }
            auto value = static_cast<std::int64_t>(width->integer());
            // A negative width from an argument means left alignment: "%*d" with -6 and 42 gives
            // 42 followed by four spaces.
            if (width->kind() == FormatArg::Kind::Signed && value < 0) {
                directive.left = true;
                value = -value;
            }
            directive.width = static_cast<std::size_t>(value);
        } else if (IsDigit(*cursor)) {
            directive.width = ReadCount(cursor);
        }
        if (*cursor == OLESTR('.')) {
            ++cursor;
            if (*cursor == OLESTR('*')) {
                ++cursor;
                const FormatArg* precision = Take();
                if (precision == nullptr || precision->kind() == FormatArg::Kind::Text) {
                    return false;
                }
                auto value = static_cast<std::int64_t>(precision->integer());
                // A negative precision counts as none given.
                if (value >= 0) {
                    directive.precision = static_cast<std::size_t>(value);
                }
            } else {
                directive.precision = ReadCount(cursor);
            }
        }
        SkipLength(cursor);
        directive.conversion = *cursor;
        // The format ended inside the directive. The cursor must stay on the terminator, because
        // Run stops there.
        if (directive.conversion == 0) {
            return false;
        }
        ++cursor;
        switch (directive.conversion) {
            case OLESTR('d'):
            case OLESTR('i'):
            case OLESTR('u'):
            case OLESTR('x'):
            case OLESTR('X'):
            case OLESTR('o'):
                return WriteInteger(directive);
            case OLESTR('c'):
                return WriteCharacter(directive);
            case OLESTR('s'):
            case OLESTR('S'):
                return WriteText(directive);
            default:
                // An unsupported conversion takes no argument for its value, so "%f %d" with the
                // single argument 5 gives "%f 5".
                return false;
        }
    }

    static void SkipLength(const OLECHAR*& cursor) {
        // Length prefixes are skipped without effect, since each argument knows its own kind and
        // width. The tests run left to right and stop at the first mismatch, so they never read
        // past the terminator.
        if (cursor[0] == OLESTR('I') && cursor[1] == OLESTR('6') && cursor[2] == OLESTR('4')) {
            cursor += 3;
            return;
        }
        if (cursor[0] == OLESTR('I') && cursor[1] == OLESTR('3') && cursor[2] == OLESTR('2')) {
            cursor += 3;
            return;
        }
        while (*cursor == OLESTR('h') || *cursor == OLESTR('l') || *cursor == OLESTR('L') ||
               *cursor == OLESTR('z') || *cursor == OLESTR('j') || *cursor == OLESTR('t') ||
               *cursor == OLESTR('w')) {
            ++cursor;
        }
    }

    const FormatArg* Take() {
        if (next_ == end_) {
            return nullptr;
        }
        return next_++;
    }

    bool WriteInteger(const Directive& directive) {
        const FormatArg* arg = Take();
        if (arg == nullptr || arg->kind() == FormatArg::Kind::Text) {
            return false;
        }
        // The argument's own width decides how a negative value reads in hexadecimal.
        std::uint64_t mask =
            arg->bits() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << arg->bits()) - 1;
        std::uint64_t raw = arg->integer() & mask;
        bool negative = false;
        std::uint64_t magnitude = raw;
        bool signed_conversion =
            directive.conversion == OLESTR('d') || directive.conversion == OLESTR('i');
        if (signed_conversion && arg->kind() == FormatArg::Kind::Signed) {
            auto value = static_cast<std::int64_t>(arg->integer());
            if (value < 0) {
                negative = true;
                // Adding 1 before the sign change keeps the lowest 64-bit value from overflowing:
                // it becomes 9223372036854775807, and the unsigned + 1 gives 9223372036854775808.
                magnitude = static_cast<std::uint64_t>(-(value + 1)) + 1;
            }
        }
        unsigned base = 10;
        const OLECHAR* digits = OLESTR("0123456789abcdef");
        if (directive.conversion == OLESTR('x')) {
            base = 16;
        } else if (directive.conversion == OLESTR('X')) {
            base = 16;
            digits = OLESTR("0123456789ABCDEF");
        } else if (directive.conversion == OLESTR('o')) {
            base = 8;
        }
        OleString body;
        // The digits come out lowest first, and zero gives none at all.
        for (std::uint64_t rest = magnitude; rest != 0; rest /= base) {
            body.push_back(static_cast<OLECHAR>(digits[rest % base]));
        }
        std::size_t minimum_digits = directive.precision.value_or(1);
        // The zeros are appended before the reversal and so end up in front: 42 with "%.5d" goes
        // from "24" to "24000" to "00042". The default of 1 makes a plain zero print as "0", while
        // "%.0d" prints nothing for it.
        while (body.size() < minimum_digits) {
            body.push_back(OLESTR('0'));
        }
        std::reverse(body.begin(), body.end());

        OleString prefix;
        if (negative) {
            prefix = OLESTR("-");
        } else if (signed_conversion && directive.plus) {
            prefix = OLESTR("+");
        } else if (signed_conversion && directive.space) {
            prefix = OLESTR(" ");
        }
        if (directive.alternate && magnitude != 0) {
            if (directive.conversion == OLESTR('x')) {
                prefix += OLESTR("0x");
            } else if (directive.conversion == OLESTR('X')) {
                // For octal, a zero that the precision has already put in front serves as the
                // prefix, so no second one is added.
                prefix += OLESTR("0X");
            } else if (directive.conversion == OLESTR('o') && body.front() != OLESTR('0')) {
                prefix += OLESTR("0");
            }
        }
        std::size_t length = prefix.size() + body.size();
        std::size_t width = directive.width.value_or(0);
        // Zeros go between the sign or prefix and the digits: "%+06d" with 42 gives "+00042", and
        // Pad has nothing left to fill. Left alignment or a precision turns this off, and Pad
        // fills with spaces instead.
        if (width > length && directive.zero && !directive.left && !directive.precision) {
            body.insert(body.begin(), width - length, OLESTR('0'));
        }
        Pad(prefix + body, directive);
        return true;
    }

    bool WriteCharacter(const Directive& directive) {
        const FormatArg* arg = Take();
        if (arg == nullptr || arg->kind() == FormatArg::Kind::Text) {
            return false;
        }
        // The value becomes a single UTF-16 unit; a precision has no effect here.
        Pad(OleString(1, static_cast<OLECHAR>(arg->integer())), directive);
        return true;
    }

    bool WriteText(const Directive& directive) {
        const FormatArg* arg = Take();
        if (arg == nullptr || arg->kind() != FormatArg::Kind::Text) {
            return false;
        }
        // The whole length is measured before the precision cuts it, so the text needs its
        // terminator even under "%.3ls". The substitute for null is cut as well, to "(nu".
        OleStringView text =
            arg->text() == nullptr ? OleStringView(OLESTR("(null)")) : OleStringView(arg->text());
        if (directive.precision && *directive.precision < text.size()) {
            text = text.substr(0, *directive.precision);
        }
        Pad(OleString(text), directive);
        return true;
    }

    void Pad(const OleString& piece, const Directive& directive) {
        std::size_t width = directive.width.value_or(0);
        // A piece wider than the width is written in full, since width only sets a minimum. The
        // zero flag is not looked at here.
        std::size_t fill = width > piece.size() ? width - piece.size() : 0;
        if (!directive.left) {
            output_.append(fill, OLESTR(' '));
        }
        output_ += piece;
        if (directive.left) {
            output_.append(fill, OLESTR(' '));
        }
    }

    // These point into the caller's argument list, which must outlive the Formatter.
    const FormatArg* next_;
    const FormatArg* end_;
    OleString output_;
};

}  // namespace

OleString FormatText(const OLECHAR* format, std::initializer_list<FormatArg> args) {
    // A null format gives an empty text, and the arguments are ignored.
    if (format == nullptr) {
        return {};
    }
    return Formatter(args.begin(), args.end()).Run(format);
}

}  // namespace tq
