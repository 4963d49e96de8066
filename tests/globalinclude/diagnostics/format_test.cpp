// Tests of the message formatter.
#include <gtest/gtest.h>

#include "diagnostics/format.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::Format;
using tq::test::U8;

// Actual is formatted while the table is built, before the loop runs; the loop only compares. The
// expected text also serves as the name of the case.
struct Case {
    const char* Expected;
    OleString Actual;
};

// A conversion that can't be carried out stays in the text as written: %d with no argument left,
// %d given text, or %ls given a number. An unknown conversion uses up no argument, so "%q and %d"
// with 1 gives "%q and 1".
TEST(FormatTest, ConversionsReadAsThePlatformsWidePrintf) {
    // Typed as a text pointer, so that the null arrives as a missing text, which is written as
    // (null).
    const OLECHAR* no_text = nullptr;
    // LONG has 32 bits, so -2 reads as 4294967296 - 2 = 4294967294 when unsigned, and as fffffffe
    // in hexadecimal.
    const LONG negative = -2;
    const Case cases[] = {
        {"Unknown error 0x80040200",
         Format(OLESTR("Unknown error 0x%0lX"), static_cast<HRESULT>(0x80040200))},
        {"Invalid pointer passed to method A::B",
         Format(OLESTR("Invalid pointer passed to method %ls"), OLESTR("A::B"))},
        {"Open failed for c:/x", Format(OLESTR("Open failed for %s"), OLESTR("c:/x"))},
        {"Error while loading (no file)",
         Format(OLESTR("Error while %ls (%ls)"), OLESTR("loading"), OleString(OLESTR("no file")))},
        {"(null)", Format(OLESTR("%ls"), no_text)},
        {"-2 4294967294 fffffffe", Format(OLESTR("%d %u %x"), negative, negative, negative)},
        {"ffffffffffffffff", Format(OLESTR("%llx"), static_cast<long long>(-1))},
        {"-9223372036854775808", Format(OLESTR("%lld"), static_cast<long long>(INT64_MIN))},
        {"[  42][42  ][0042][+42][ 42]",
         Format(OLESTR("[%4d][%-4d][%04d][%+d][% d]"), 42, 42, 42, 42, 42)},
        {"[0x1f][0X1F][017][007]", Format(OLESTR("[%#x][%#X][%#o][%.3d]"), 31, 31, 15, 7)},
        {"[   ab][ab   ][a]",
         Format(OLESTR("[%5ls][%-5ls][%.1ls]"), OLESTR("ab"), OLESTR("ab"), OLESTR("ab"))},
        {"[   7]", Format(OLESTR("[%*d]"), 4, 7)},
        {"100% x", Format(OLESTR("100%% %c"), static_cast<OLECHAR>('x'))},
        {"0", Format(OLESTR("%x"), 0U)},
        {"a %d b", Format(OLESTR("a %d b"))},
        {"%d", Format(OLESTR("%d"), OLESTR("text"))},
        {"[%ls]", Format(OLESTR("[%ls]"), 5)},
        {"%q and 1", Format(OLESTR("%q and %d"), 1)},
        {"trailing %", Format(OLESTR("trailing %"))},
        {"", tq::FormatText(nullptr, {})},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Expected);
        EXPECT_EQ(U8(test_case.Actual), test_case.Expected);
    }
}

// 5000 units and the two brackets make 5002. Checking the last unit as well as the size shows that
// the end of the text was written and not cut off.
TEST(FormatTest, HasNoLengthLimit) {
    OleString long_text(5000, OLESTR('y'));
    OleString result = Format(OLESTR("<%ls>"), long_text);
    // front() and back() below are undefined on an empty string, so a wrong size has to end the
    // test here.
    ASSERT_EQ(result.size(), 5002U);
    EXPECT_EQ(result.front(), OLESTR('<'));
    EXPECT_EQ(result.back(), OLESTR('>'));
}

}  // namespace

}  // namespace tq
