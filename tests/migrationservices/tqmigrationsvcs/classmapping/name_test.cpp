// Tests of names: absent versus empty, the equality rule and the name list's growth.
#include <gtest/gtest.h>

#include <vector>

#include "classmapping/name_list.h"
#include "names.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::Name;
using tq::test::U8;

TEST(NameStringTest, AbsentAndEmptyStayDistinctThroughCopies) {
    CNameString absent;
    CNameString empty(OleStringView{});
    // The copies are what is under test.
    CNameString absent_copy = absent;  // NOLINT(performance-unnecessary-copy-initialization)
    // The two copies are told apart by the pointer as well as by the flags: an absent name gives
    // null from Get(), while an empty one points at a terminating 0 that can be read.
    CNameString empty_copy = empty;    // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_TRUE(absent_copy.IsAbsent());
    EXPECT_TRUE(empty_copy.IsPresent());
    EXPECT_TRUE(empty_copy.IsEmpty());
    EXPECT_EQ(absent_copy.Get(), nullptr);
    ASSERT_NE(empty_copy.Get(), nullptr);
    EXPECT_EQ(empty_copy.Get()[0], 0);

    CNameString assigned = Name(OLESTR("x"));
    // Assigning an absent name over a present one must leave absence, not an empty name and not
    // the old text.
    assigned = absent;
    EXPECT_TRUE(assigned.IsAbsent());
}

// Null stands for absent in both directions, so a name that goes out as a BSTR and comes back does
// not turn from absent into empty.
TEST(NameStringTest, BstrConversionKeepsNullAndEmbeddedZeros) {
    EXPECT_TRUE(CNameString::FromBstr(nullptr).IsAbsent());
    // The length 3 is given explicitly, because reading this literal as 0-terminated text would
    // stop after the "a" and hide a lost tail.
    UniqueBstr with_zero(OleStringView(OLESTR("a\0b"), 3));
    CNameString name = CNameString::FromBstr(with_zero.Get());
    EXPECT_EQ(name.Length(), 3U);
    UniqueBstr back = UniqueBstr::Adopt(name.ToBstr());
    EXPECT_EQ(back.Length(), 3U);
    EXPECT_EQ(CNameString().ToBstr(), nullptr);
}

TEST(NameEqualityTest, FoldsAsciiLettersOnly) {
    struct Case {
        CNameString Left;
        CNameString Right;
        bool Equal;
    };
    // The first three rows fix that an absent name equals only another absent one, whichever side
    // it stands on. The rows on neighbours catch a fold that changes one bit without checking for
    // a letter: "@" and "`" differ by the same 0x20 as "A" and "a".
    const Case cases[] = {
        {CNameString(), CNameString(), true},
        {CNameString(), Name(OLESTR("")), false},
        {Name(OLESTR("")), CNameString(), false},
        {Name(OLESTR("")), Name(OLESTR("")), true},
        {Name(OLESTR("ALPHA")), Name(OLESTR("alpha")), true},
        {Name(OLESTR("Alpha")), Name(OLESTR("aLPHA")), true},
        {Name(OLESTR("alpha")), Name(OLESTR("alph")), false},
        {Name(OLESTR("a[b]")), Name(OLESTR("A[B]")), true},
        {Name(OLESTR("@")), Name(OLESTR("`")), false},            // the neighbours of A and a
        {Name(OLESTR("[")), Name(OLESTR("{")), false},            // the neighbours of Z and z
        {Name(OLESTR("\u00C4")), Name(OLESTR("\u00E4")), false},  // non-ASCII letters differ
        {Name(OLESTR("\u0130")), Name(OLESTR("i")), false},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(U8(test_case.Left.View()) + " vs " + U8(test_case.Right.View()));
        EXPECT_EQ(NamesEqual(test_case.Left, test_case.Right), test_case.Equal);
    }
}

TEST(NameListTest, GrowsByDoublingUpTo512ThenBy512) {
    CNameList list;
    std::vector<std::int32_t> capacities;
    for (int index = 0; index < 2100; ++index) {
        list.Append(Name(OLESTR("n")));
        // Only changes of capacity are recorded, so the vector holds the growth steps and not 2100
        // readings.
        if (capacities.empty() || capacities.back() != list.Capacity()) {
            capacities.push_back(list.Capacity());
        }
    }
    // The step from 1024 to 1536 is the first that doubling would get wrong. The 2049th append
    // brings 2560, which is room enough for all 2100.
    const std::vector<std::int32_t> expected = {4,   8,   16,   32,   64,   128,
                                                256, 512, 1024, 1536, 2048, 2560};
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(list.Count(), 2100);
}

TEST(NameListTest, KeepsOrderAndDuplicates) {
    CNameList list;
    list.Append(Name(OLESTR("b")));
    list.Append(Name(OLESTR("a")));
    list.Append(Name(OLESTR("b")));
    list.Append(CNameString());
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(U8(list[0].View()), "b");
    EXPECT_EQ(U8(list[1].View()), "a");
    EXPECT_EQ(U8(list[2].View()), "b");
    EXPECT_TRUE(list[3].IsAbsent());
}

// Dropping is how an append is undone: the list reads as before it, its room stays.
TEST(NameListTest, DropLastUndoesTheLastAppendAndKeepsTheRoom) {
    CNameList list;
    // Dropping from an empty list does nothing; the count must not go below zero.
    list.DropLast();
    EXPECT_EQ(list.Count(), 0);
    list.Append(Name(OLESTR("a")));
    list.Append(Name(OLESTR("b")));
    list.DropLast();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(U8(list[0].View()), "a");
    EXPECT_EQ(list.Capacity(), 4);
    list.Append(Name(OLESTR("c")));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(U8(list[1].View()), "c");
    static_assert(noexcept(list.DropLast()));
}

// Five is rounded up to 8, the same size appends would reach. Smaller requests, zero included,
// leave the room alone.
TEST(NameListTest, ReserveRoundsUpAndNeverShrinks) {
    CNameList list;
    list.Reserve(5);
    EXPECT_EQ(list.Capacity(), 8);
    list.Reserve(2);
    EXPECT_EQ(list.Capacity(), 8);
    list.Reserve(0);
    EXPECT_EQ(list.Capacity(), 8);
}

TEST(NameListTest, CopiesAreDeepAndSizedToTheirContent) {
    CNameList source;
    for (int index = 0; index < 5; ++index) {
        source.Append(Name(OLESTR("x")));
    }
    CNameList copy = source;
    EXPECT_EQ(copy.Count(), 5);
    EXPECT_EQ(copy.Capacity(), 8);
    // The copy has an array of its own, so appending to it cannot move or lengthen the source's.
    EXPECT_NE(&copy[0], &source[0]);
    copy.Append(Name(OLESTR("y")));
    EXPECT_EQ(source.Count(), 5);

    CNameList assigned;
    // The target starts with an entry of its own to show that assignment replaces the content and
    // does not append to it.
    assigned.Append(Name(OLESTR("old")));
    assigned = source;
    EXPECT_EQ(assigned.Count(), 5);
    EXPECT_EQ(U8(assigned[0].View()), "x");
}

}  // namespace

}  // namespace tq
