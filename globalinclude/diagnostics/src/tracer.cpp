// The tracer: line formats of Trace and TraceLocation.
#include "diagnostics/tracer.h"

#include <tqplatform/oletext.h>

namespace tq {

Tracer& Tracer::Instance() {
    // A function-local static: the language makes its creation a one-time, thread-safe step.
    static Tracer instance;
    return instance;
}

namespace {

void Write(TraceSink& sink, const OLECHAR* text) {
    // Optional text may be null and then adds nothing to the line.
    if (text != nullptr) {
        sink.Write(text);
    }
}

}  // namespace

void Tracer::Trace(LONG level, OLECHAR kind, const OLECHAR* text) const noexcept {
    // The comparison is strict: with a threshold of 0, level 1 is written and level 0 is not.
    if (level <= Threshold.load()) {
        return;
    }
    // One load serves both the null test and the writes below, so a sink changed meanwhile cannot
    // slip a null in between.
    TraceSink* sink = Sink.load();
    if (sink == nullptr) {
        return;
    }
    Write(*sink, Tag);
    const OLECHAR* prefix = nullptr;
    bool parentheses = false;
    bool line_feed = true;
    switch (kind) {
        case OLESTR('>'):
            prefix = OLESTR(" >>>> Enter ");
            parentheses = true;
            break;
        case OLESTR('<'):
            prefix = OLESTR(" <<<< Leave ");
            parentheses = true;
            break;
        case OLESTR('!'):
            prefix = OLESTR(" !!!! ");
            break;
        case OLESTR('.'):
            prefix = OLESTR(" ....      ");
            break;
        case OLESTR('a'): {
            prefix = OLESTR(" .... ATL: ");
            std::size_t length = tq::OleLength(text);
            // A message that brings its own line feed must not get a second one, which would leave
            // a blank line.
            if (length != 0 && text[length - 1] == OLESTR('\n')) {
                line_feed = false;
            }
            break;
        }
        default:
            return;
    }
    Write(*sink, prefix);
    Write(*sink, text);
    if (parentheses) {
        Write(*sink, OLESTR("()"));
    }
    if (line_feed) {
        Write(*sink, OLESTR("\n"));
    }
}

void Tracer::TraceLocation(const SourceLocation& location, const OLECHAR* text) const noexcept {
    TraceSink* sink = Sink.load();
    // The threshold plays no part here: a location is written whenever there is a file name and a
    // sink.
    if (location.File == nullptr || sink == nullptr) {
        return;
    }
    // The line number in decimal, built without allocating.
    OLECHAR digits[16];
    OLECHAR* cursor = digits + 15;
    *cursor = 0;
    long long value = location.Line;
    bool negative = value < 0;
    // Negating in unsigned arithmetic is defined even for the most negative value.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    // Digits are stored from the end backwards: 120 stores 0, 2, 1 and reads "120". The test comes
    // last so that 0 still yields one digit.
    do {
        *--cursor = static_cast<OLECHAR>(OLESTR('0') + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        *--cursor = OLESTR('-');
    }
    Write(*sink, location.File);
    Write(*sink, OLESTR("("));
    Write(*sink, cursor);
    Write(*sink, OLESTR(") : "));
    Write(*sink, text);
    Write(*sink, OLESTR("\n"));
}

}  // namespace tq
