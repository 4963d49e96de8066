// Automation strings: lengths, the length prefix, embedded zeros and reallocation.
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace {

using tq::test::Utf8;

// SysAllocString measures its source up to the first zero, so "hello" counts five units. The
// sixth, text.Get()[5], is the terminator it adds, which neither length function counts.
TEST(Bstr, AllocStringCopiesUpToTheTerminator) {
    UniqueBstr text = UniqueBstr::Adopt(SysAllocString(OLESTR("hello")));
    ASSERT_FALSE(text.IsNull());
    EXPECT_EQ(SysStringLen(text.Get()), 5U);
    EXPECT_EQ(SysStringByteLen(text.Get()), 5U * sizeof(OLECHAR));
    EXPECT_EQ(text.Get()[5], 0);
    EXPECT_EQ(Utf8(text.Get()), "hello");
}

TEST(Bstr, LengthPrefixHoldsTheByteLength) {
    UniqueBstr text = UniqueBstr::Adopt(SysAllocString(OLESTR("abc")));
    ASSERT_FALSE(text.IsNull());
    UINT prefix = 0;
    // The prefix sits in the bytes directly before the characters, so the read starts
    // sizeof(prefix) bytes below the pointer. It holds bytes, not characters: "abc" gives 6 with
    // two-byte units.
    std::memcpy(&prefix, reinterpret_cast<const char*>(text.Get()) - sizeof(prefix),
                sizeof(prefix));
    EXPECT_EQ(prefix, 3U * sizeof(OLECHAR));
}

TEST(Bstr, NullAndEmpty) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0U);
    EXPECT_EQ(SysStringByteLen(nullptr), 0U);
    SysFreeString(nullptr);

    // An empty string is a real allocation with its own terminator. Null also has length 0, so the
    // length alone cannot tell the two apart.
    UniqueBstr empty = UniqueBstr::Adopt(SysAllocString(OLESTR("")));
    ASSERT_FALSE(empty.IsNull());
    EXPECT_EQ(SysStringLen(empty.Get()), 0U);
    EXPECT_EQ(empty.Get()[0], 0);
}

TEST(Bstr, AllocStringLenKeepsEmbeddedZeros) {
    const OLECHAR source[] = {'a', 0, 'b', 0, 'c'};
    // The length 4 decides what is copied: 'a', 0, 'b', 0. The 'c' at index 4 is left out, and the
    // terminator stands in its place.
    UniqueBstr text = UniqueBstr::Adopt(SysAllocStringLen(source, 4));
    ASSERT_FALSE(text.IsNull());
    EXPECT_EQ(SysStringLen(text.Get()), 4U);
    // The expected string needs its explicit length, or it would end at the first zero.
    EXPECT_EQ(Utf8(text.Get()), std::string("a\0b\0", 4));
    EXPECT_EQ(text.Get()[4], 0);
}

TEST(Bstr, AllocStringLenWithoutSourceGivesTerminatedRoom) {
    // The contents of the room are not checked before they are written, just the terminator after
    // them.
    UniqueBstr room = UniqueBstr::Adopt(SysAllocStringLen(nullptr, 6));
    ASSERT_FALSE(room.IsNull());
    EXPECT_EQ(SysStringLen(room.Get()), 6U);
    EXPECT_EQ(room.Get()[6], 0);
    for (int index = 0; index < 6; ++index) {
        room.Get()[index] = static_cast<OLECHAR>('x');
    }
    EXPECT_EQ(Utf8(room.Get()), "xxxxxx");
}

TEST(Bstr, ByteLengthsMayBeOdd) {
    UniqueBstr bytes = UniqueBstr::Adopt(SysAllocStringByteLen("abc", 3));
    ASSERT_FALSE(bytes.IsNull());
    EXPECT_EQ(SysStringByteLen(bytes.Get()), 3U);
    // Three bytes hold one whole two-byte unit, so the character length rounds down to 1.
    EXPECT_EQ(SysStringLen(bytes.Get()), 1U);
    const auto* raw = reinterpret_cast<const char*>(bytes.Get());
    EXPECT_EQ(std::string(raw, 3), "abc");
    EXPECT_EQ(raw[3], 0);

    UniqueBstr room = UniqueBstr::Adopt(SysAllocStringByteLen(nullptr, 8));
    ASSERT_FALSE(room.IsNull());
    EXPECT_EQ(SysStringByteLen(room.Get()), 8U);
    EXPECT_EQ(SysStringLen(room.Get()), 8U / sizeof(OLECHAR));
}

TEST(Bstr, LengthsBeyondThirtyTwoBitsFail) {
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFU), nullptr);
    // 0x80000000 two-byte units are 0x100000000 bytes, which wraps to 0 in 32 bits. The request
    // has to be refused before such a product is used as an allocation size.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000U), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFU), nullptr);
}

TEST(Bstr, ReAllocReplacesTheString) {
    // The pointer is held raw because reallocation replaces it through its address; whatever it
    // points to last is freed at the end.
    BSTR text = SysAllocString(OLESTR("first"));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(SysReAllocString(&text, OLESTR("second value")));
    EXPECT_EQ(Utf8(text), "second value");

    const OLECHAR part[] = {'x', 'y', 'z'};
    ASSERT_TRUE(SysReAllocStringLen(&text, part, 2));
    EXPECT_EQ(Utf8(text), "xy");
    SysFreeString(text);
}

}  // namespace
