// Tests of the name index: it must always give the position a search from the array's start
// would give, whatever the array went through.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "classmapping/name_index.h"
#include "names.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::Name;

struct Named {
    CNameString Name;
};

const CNameString& NameOf(const Named& record) noexcept {
    return record.Name;
}

// The first record equal by name equality, found the slow way.
std::optional<std::size_t> Search(const std::vector<Named>& records, const CNameString& name) {
    for (std::size_t position = 0; position < records.size(); ++position) {
        if (NamesEqual(records[position].Name, name)) {
            return position;
        }
    }
    return std::nullopt;
}

// Names that collide by case, absent and empty names, names that differ only past ASCII, and
// enough of them that the table grows many times.
std::vector<CNameString> AwkwardNames() {
    std::vector<CNameString> names = {
        CNameString(), Name(""),     Name("Size"),  Name("SIZE"),  Name("size"),
        Name("Sizé"),  Name("SIZÉ"), Name("[Red]"), Name("{red}"), Name(std::string(1, '\0'))};
    for (int number = 0; number < 3000; ++number) {
        names.push_back(Name("Route" + std::to_string(number)));
        if (number % 7 == 0) {
            names.push_back(Name("ROUTE" + std::to_string(number)));
        }
    }
    return names;
}

void ExpectSameAnswers(const CNameIndex& index, const std::vector<Named>& records,
                       const std::vector<CNameString>& queries) {
    for (const CNameString& query : queries) {
        EXPECT_EQ(index.Find(records, query, NameOf), Search(records, query))
            << (query.IsAbsent() ? "(absent)" : tq::Utf16ToUtf8(query.View()));
    }
    EXPECT_EQ(index.Find(records, Name("NoSuchName"), NameOf), std::nullopt);
}

TEST(NameIndexTest, FindsWhatASearchFromTheStartFinds) {
    const std::vector<CNameString> names = AwkwardNames();
    std::vector<Named> records;
    CNameIndex index;
    for (const CNameString& name : names) {
        AppendIndexed(records, index, Named{name}, NameOf);
    }
    ExpectSameAnswers(index, records, names);

    // A copy of both answers the same, independently of the original.
    std::vector<Named> copied_records = records;
    CNameIndex copied_index = index;
    records.clear();
    index.Clear();
    ExpectSameAnswers(copied_index, copied_records, names);
}

TEST(NameIndexTest, AnArrayFilledWithoutItIsStillAnsweredRight) {
    const std::vector<CNameString> names = AwkwardNames();
    std::vector<Named> records;
    CNameIndex index;
    // Filled behind the index's back: it no longer covers the array.
    for (std::size_t position = 0; position < names.size() / 2; ++position) {
        records.push_back(Named{names[position]});
    }
    ExpectSameAnswers(index, records, names);
    // The next append through it catches up with all the array.
    for (std::size_t position = names.size() / 2; position < names.size(); ++position) {
        AppendIndexed(records, index, Named{names[position]}, NameOf);
    }
    ExpectSameAnswers(index, records, names);

    // Shorter than what it indexed: it starts again on the next update.
    records.resize(100);
    ExpectSameAnswers(index, records, names);
    index.Update(records, NameOf);
    ExpectSameAnswers(index, records, names);
}

}  // namespace

}  // namespace tq
