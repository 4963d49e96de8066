// Tests of shared names: what copies and moves keep, text shared between copies and across
// threads, the pool's one block per text, and allocation failures that change nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "allocation_failure.h"
#include "classmapping/name_list.h"
#include "classmapping/name_pool.h"
#include "names.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::AllocationFailureScope;
using tq::test::Name;
using tq::test::Text;

enum class Kind { Absent, Empty, Present };

Kind KindOf(const CNameString& name) {
    if (name.IsAbsent()) {
        return Kind::Absent;
    }
    return name.IsEmpty() ? Kind::Empty : Kind::Present;
}

// Every observable part of a name agrees with its kind and its text.
void ExpectName(const CNameString& name, Kind kind, OleStringView text) {
    EXPECT_EQ(KindOf(name), kind);
    EXPECT_EQ(name.IsPresent(), kind != Kind::Absent);
    EXPECT_EQ(name.Length(), text.size());
    EXPECT_EQ(name.View(), text);
    if (kind == Kind::Absent) {
        EXPECT_EQ(name.Get(), nullptr);
    } else {
        ASSERT_NE(name.Get(), nullptr);
        EXPECT_EQ(OleStringView(name.Get(), name.Length()), text);
        EXPECT_EQ(name.Get()[name.Length()], 0) << "the units end in a 0";
    }
}

struct NameCase {
    const char* Label;
    CNameString Source;
    Kind SourceKind;
    OleStringView SourceText;
};

std::vector<NameCase> NameCases() {
    return {
        {"absent", CNameString(), Kind::Absent, {}},
        {"empty", CNameString(OleStringView()), Kind::Empty, {}},
        {"present", Name(OLESTR("Pump")), Kind::Present, OLESTR("Pump")},
        {"zeros", CNameString(OleStringView(OLESTR("a\0b\0"), 4)), Kind::Present,
         OleStringView(OLESTR("a\0b\0"), 4)},
    };
}

TEST(SharedNameTest, CopiesAndMovesKeepKindAndText) {
    for (const NameCase& test_case : NameCases()) {
        SCOPED_TRACE(test_case.Label);
        const CNameString& source = test_case.Source;

        CNameString copied(source);
        ExpectName(copied, test_case.SourceKind, test_case.SourceText);
        EXPECT_EQ(copied.Get(), source.Get()) << "a copy shares its source's text";

        for (const NameCase& target_case : NameCases()) {
            SCOPED_TRACE(std::string("over ") + target_case.Label);
            CNameString assigned = target_case.Source;
            assigned = source;
            ExpectName(assigned, test_case.SourceKind, test_case.SourceText);

            CNameString moved_into = target_case.Source;
            CNameString moving = source;
            moved_into = std::move(moving);
            ExpectName(moved_into, test_case.SourceKind, test_case.SourceText);
            EXPECT_EQ(moved_into.Get(), source.Get());
            ExpectName(moving, Kind::Absent, {});  // NOLINT(bugprone-use-after-move)
        }

        CNameString moving = source;
        const CNameString constructed(std::move(moving));
        ExpectName(constructed, test_case.SourceKind, test_case.SourceText);
        ExpectName(moving, Kind::Absent, {});  // NOLINT(bugprone-use-after-move)

        CNameString self = source;
        CNameString& alias = self;
        self = alias;
        ExpectName(self, test_case.SourceKind, test_case.SourceText);
        self = std::move(alias);
        ExpectName(self, test_case.SourceKind, test_case.SourceText);

        // The source outlives none of its copies' text: dropping it leaves them whole.
        CNameString original = source;
        CNameString survivor = original;
        original = CNameString();
        ExpectName(survivor, test_case.SourceKind, test_case.SourceText);
        ExpectName(source, test_case.SourceKind, test_case.SourceText);
    }
}

TEST(SharedNameTest, EmbeddedZerosCountAndCompare) {
    const CNameString a_zero = CNameString(OleStringView(OLESTR("a\0"), 2));
    const CNameString a = Name(OLESTR("a"));
    EXPECT_EQ(a_zero.Length(), 2U);
    EXPECT_FALSE(NamesEqual(a_zero, a));
    EXPECT_TRUE(NamesEqual(a_zero, CNameString(OleStringView(OLESTR("A\0"), 2))));
    EXPECT_FALSE(NamesEqual(CNameString(OleStringView(OLESTR("a\0b"), 3)),
                            CNameString(OleStringView(OLESTR("a\0c"), 3))));
    // Made from a 0-terminated text, a name ends at the first 0.
    EXPECT_EQ(CNameString(OLESTR("a\0b")).Length(), 1U);
}

TEST(SharedNameTest, CopiesOnManyThreadsLeaveTheTextWhole) {
    // Each thread makes and drops copies of one name and of the shared empty name; a count
    // that lost or doubled a change would free the text under the others' feet (which the
    // sanitizers report) or never free it (a leak they report too).
    const CNameString name = Name(OLESTR("SharedAcrossThreads"));
    const CNameString empty(OleStringView{});
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::vector<CNameString>> kept(kThreads);
    {
        std::vector<std::jthread> threads;
        threads.reserve(kThreads);
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([&name, &empty, &kept, thread] {
                std::vector<CNameString>& mine = kept[static_cast<std::size_t>(thread)];
                for (int round = 0; round < kRounds; ++round) {
                    CNameString copy = name;
                    CNameString second = copy;
                    second = empty;
                    if (round % 100 == 0) {
                        mine.push_back(std::move(copy));
                    }
                }
            });
        }
    }
    for (const std::vector<CNameString>& mine : kept) {
        ASSERT_EQ(mine.size(), static_cast<std::size_t>(kRounds / 100));
        for (const CNameString& copy : mine) {
            ASSERT_EQ(copy.Get(), name.Get());
        }
    }
    kept.clear();
    ExpectName(name, Kind::Present, OLESTR("SharedAcrossThreads"));
    ExpectName(empty, Kind::Empty, {});
}

TEST(SharedNameTest, OnlyMakingANameFromTextAllocates) {
    const CNameString name = Name(OLESTR("Valve"));
    bool from_pointer_failed = false;
    bool from_view_failed = false;
    bool others_allocated = false;
    CNameString empty;
    {
        AllocationFailureScope failing(0);
        try {
            const CNameString made(OLESTR("Tank"));
        } catch (const std::bad_alloc&) {
            from_pointer_failed = true;
        }
        try {
            const CNameString made(OleStringView(OLESTR("Tank")));
        } catch (const std::bad_alloc&) {
            from_view_failed = true;
        }
        tq::test::DisarmAllocationFailure();
        // Neither the empty name nor copies, moves and assignments ask for memory.
        tq::test::ArmAllocationFailure(0);
        CNameString made_empty(OLESTR(""));
        CNameString copy = name;
        CNameString moved = std::move(copy);
        empty = made_empty;
        made_empty = moved;
        empty = std::move(made_empty);
        others_allocated = tq::test::AllocationFailureHappened();
    }
    EXPECT_TRUE(from_pointer_failed);
    EXPECT_TRUE(from_view_failed);
    EXPECT_FALSE(others_allocated);
    ExpectName(empty, Kind::Present, OLESTR("Valve"));
    EXPECT_EQ(CNameString(OleStringView()).Get(), CNameString(OLESTR("")).Get());
}

TEST(SharedNameListTest, AppendsShareTheNamesAndAFailedGrowthKeepsTheList) {
    // Four names fill the first array, so the fifth needs a larger one: failing that
    // allocation must leave the four as they were, in their order.
    const CNameString fifth = Name(OLESTR("E"));
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "growth fails" : "growth succeeds");
        CNameList list;
        const CNameString names[] = {Name(OLESTR("A")), CNameString(), CNameString(OLESTR("")),
                                     Name(OLESTR("D"))};
        for (const CNameString& name : names) {
            list.Append(name);
        }
        bool threw = false;
        {
            AllocationFailureScope failing(fails ? 0 : 1);
            try {
                list.Append(fifth);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        }
        EXPECT_EQ(threw, fails);
        ASSERT_EQ(list.Count(), fails ? 4 : 5);
        EXPECT_EQ(list.Capacity(), fails ? 4 : 8);
        for (int index = 0; index < 4; ++index) {
            EXPECT_EQ(list[index].Get(), names[index].Get());
            EXPECT_EQ(KindOf(list[index]), KindOf(names[index]));
        }
        if (!fails) {
            EXPECT_EQ(list[4].Get(), fifth.Get());
        }
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.begin(), list.end());
        EXPECT_EQ(Text(fifth), "E");
    }
}

TEST(NamePoolTest, OneBlockPerExactText) {
    CNamePool pool;
    const CNameString first = pool.Intern(OLESTR("Pump"));
    const CNameString again = pool.Intern(OleString(OLESTR("Pump")));
    const CNameString upper = pool.Intern(OLESTR("PUMP"));
    const CNameString zero = pool.Intern(OleStringView(OLESTR("Pump\0"), 5));
    const CNameString empty = pool.Intern(OleStringView());

    EXPECT_EQ(again.Get(), first.Get());
    // Other letter case, other text: the store keeps what each statement wrote.
    EXPECT_NE(upper.Get(), first.Get());
    EXPECT_EQ(Text(upper), "PUMP");
    EXPECT_TRUE(NamesEqual(upper, first));
    EXPECT_NE(zero.Get(), first.Get());
    EXPECT_EQ(zero.Length(), 5U);
    ExpectName(empty, Kind::Empty, {});
    EXPECT_EQ(pool.Size(), 3U);
}

TEST(NamePoolTest, NamesOutliveThePoolAndSurviveItsGrowth) {
    std::vector<CNameString> names;
    std::vector<const OLECHAR*> blocks;
    names.reserve(1000);
    blocks.reserve(1000);
    {
        CNamePool pool;
        // Enough texts to grow the table several times; each is asked for twice, the second
        // time after the table has grown past it.
        for (int index = 0; index < 1000; ++index) {
            names.push_back(pool.Intern(Utf8ToUtf16("Name" + std::to_string(index))));
            blocks.push_back(names.back().Get());
        }
        for (int index = 0; index < 1000; ++index) {
            EXPECT_EQ(pool.Intern(Utf8ToUtf16("Name" + std::to_string(index))).Get(),
                      blocks[static_cast<std::size_t>(index)]);
        }
        EXPECT_EQ(pool.Size(), 1000U);
    }
    for (int index = 0; index < 1000; ++index) {
        EXPECT_EQ(Text(names[static_cast<std::size_t>(index)]), "Name" + std::to_string(index));
    }
}

TEST(NamePoolTest, AnAllocationFailureLeavesThePoolAsItWas) {
    // 32 names fill the first table to its limit, so the next one needs both a block and a
    // larger table: every allocation of that request is failed in turn.
    for (std::int64_t allowed = 0;; ++allowed) {
        SCOPED_TRACE("allocation " + std::to_string(allowed));
        CNamePool pool;
        std::vector<CNameString> held;
        held.reserve(32);
        for (int index = 0; index < 32; ++index) {
            held.push_back(pool.Intern(Utf8ToUtf16("N" + std::to_string(index))));
        }
        bool failed = false;
        bool failure_reached = false;
        CNameString added;
        {
            AllocationFailureScope failing(allowed);
            try {
                added = pool.Intern(OLESTR("Added"));
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            failure_reached = tq::test::AllocationFailureHappened();
        }
        EXPECT_EQ(failed, failure_reached);
        EXPECT_EQ(Text(added), failed ? "<absent>" : "Added");
        EXPECT_EQ(pool.Size(), failed ? 32U : 33U);
        for (int index = 0; index < 32; ++index) {
            EXPECT_EQ(pool.Intern(Utf8ToUtf16("N" + std::to_string(index))).Get(),
                      held[static_cast<std::size_t>(index)].Get());
        }
        EXPECT_EQ(pool.Size(), failed ? 32U : 33U);
        if (!failed) {
            EXPECT_GE(allowed, 2) << "the block and the larger table";
            return;
        }
        // A request after the failure makes the name as if none had failed.
        EXPECT_EQ(Text(pool.Intern(OLESTR("Added"))), "Added");
        EXPECT_EQ(pool.Size(), 33U);
    }
}

}  // namespace

}  // namespace tq
