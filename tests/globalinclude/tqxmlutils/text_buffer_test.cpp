// Tests of the text buffer's growth rule and of its storage.
#include <gtest/gtest.h>

#include <tqxmlutils/tqxmlutils.h>

#include "test_support.h"

namespace tq {

namespace {

using tq::test::U8;

// Checks which capacity Reserve arrives at, and that a buffer begun on the caller's array moves to
// storage of its own with its text intact.
struct ReserveCase {
    LONG first;  // reserved before, or -1
    LONG count;
    LONG capacity_after;
};

TEST(TextBufferTest, ReserveGrowsUnlessOneMoreUnitIsBelowTheCapacity) {
    // Growth ends on a multiple of 512. A count of 510 ends at 512, because 511 is below it; 511
    // ends at 1024, because 512 is not.
    const ReserveCase cases[] = {
        {-1, 0, 512},       {-1, 510, 512},     {-1, 511, 1024},    {-1, 1024, 1536},
        {1024, 1534, 1536}, {1024, 1535, 2048}, {1024, 2560, 3072},
    };
    for (const ReserveCase& test_case : cases) {
        SCOPED_TRACE(testing::Message() << test_case.first << " " << test_case.count);
        TextBuffer buffer;
        if (test_case.first >= 0) {
            buffer.Reserve(test_case.first);
        }
        buffer.Reserve(test_case.count);
        EXPECT_EQ(buffer.Capacity, test_case.capacity_after);
    }
}

TEST(TextBufferTest, GrowingOffTheOwnersStorageKeepsTheText) {
    OLECHAR storage[4];
    TextBuffer buffer(storage, 4);
    EXPECT_FALSE(buffer.Owned);
    EXPECT_EQ(U8(buffer.Text), "");
    buffer.Text[0] = 'a';
    buffer.Text[1] = 'b';
    buffer.Text[2] = 'c';
    buffer.Text[3] = 0;
    buffer.Length = 3;

    // The three units already fit, but 3 + 1 is not below the capacity of 4, so this call has to
    // leave the array.
    buffer.Reserve(3);
    EXPECT_TRUE(buffer.Owned);
    EXPECT_NE(buffer.Text, storage);
    EXPECT_EQ(buffer.Capacity, 512);
    EXPECT_EQ(buffer.Length, 3);
    EXPECT_EQ(U8(buffer.Text), "abc");

    // Clearing drops the text and keeps the storage.
    buffer.Clear();
    EXPECT_EQ(buffer.Length, 0);
    EXPECT_EQ(U8(buffer.Text), "");
    EXPECT_EQ(buffer.Capacity, 512);
}

}  // namespace

}  // namespace tq
