// Tests of the store's undo journal: a file that does not finish (a syntax error at any token, a
// failed read at any character, an allocation failure anywhere) leaves the store that already
// held other files exactly as it was, origins and name indices included.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "allocation_failure.h"
#include "diagnostics/tqcomexception.h"
#include "parser/mapping_file_parser.h"
#include "store_dump.h"
#include "string_reader.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::DumpStoreWithOrigins;
using tq::test::StringReader;

enum class Ending { Whole, Failed };

// Parses the text into the store as file `file_number`; whether the parse finished.
Ending ParseInto(CRevisionStore& store, const std::string& utf8, std::int32_t file_number,
                 std::size_t fail_read_from = static_cast<std::size_t>(-1)) {
    const OleString text = Utf8ToUtf16(utf8);
    StringReader reader{OleStringView(text)};
    reader.FailFrom(fail_read_from);
    CCharacterSource source(&reader);
    CMappingFileParser parser(source, store);
    parser.ListedName = CNameString(OLESTR("second"));
    parser.FileNumber = file_number;
    try {
        parser.Parse();
    } catch (const TQComException&) {
        tq::test::TakeCurrentError();
        return Ending::Failed;
    }
    return Ending::Whole;
}

// The head, a number and the tail, for each number from 0 to count - 1.
std::string Numbered(const std::string& head, const std::string& tail, int count) {
    std::string text;
    for (int number = 0; number < count; ++number) {
        text += head;
        text += std::to_string(number);
        text += tail;
    }
    return text;
}

// More records than CNameIndex searches in every array the second files touch, so that the
// rollback shortens indexed arrays: ten revisions, ten classes and enumerations in V1, ten
// routes in class A, ten options in route r and in enumeration E.
CRevisionStore BaseStore() {
    CRevisionStore store;
    // File 0 is read without a number: its records have no origin, so that the second file
    // gives them one, which a rollback must take back.
    const std::string first =
        "Version \"V1\"\n"
        "Class \"A\" MapsTo \"B\" SuperClasses \"S\" }\n"
        "  Route \"r\" MapsTo \"s\" OfClass \"C\" " +
        Numbered("Option \"o", "\" MapsTo \"p\" ", 10) +
        "}\n"
        "  Route \"q\" MapsTo \"t\"\n  " +
        Numbered("Route \"r", "\" MapsTo \"s\" ", 10) + "}\n" +
        Numbered("Class \"C", "\" MapsTo \"D\" Route \"a\" MapsTo \"b\" }\n", 10) +
        "Script \"T\" AppliesTo \"A\" \"Only\" }\n"
        "Enum \"E\" MapsTo \"F\" " +
        Numbered("Option \"x", "\" MapsTo \"y\" ", 10) + "}\n" +
        Numbered("Enum \"N", "\" MapsTo \"M\" ", 10) + "}\n";
    EXPECT_EQ(ParseInto(store, first, SourceOrigin::kNoFile), Ending::Whole);
    for (int number = 0; number < 8; ++number) {
        const std::string padding = "Version \"P" + std::to_string(number) +
                                    "\" Class \"K\" MapsTo \"L\" Route \"a\" MapsTo \"b\" } ";
        EXPECT_EQ(ParseInto(store, padding, 0), Ending::Whole);
    }
    EXPECT_EQ(
        ParseInto(store, "Version \"V2\" Class \"K\" MapsTo \"L\" Route \"a\" MapsTo \"b\" }", 0),
        Ending::Whole);
    EXPECT_EQ(store.size(), 10U);
    return store;
}

// Second files, each touching the store in every way its version allows.
struct SecondFile {
    const char* What;
    std::string Text;
};

const std::vector<SecondFile>& SecondFiles() {
    static const std::vector<SecondFile> files = {
        {"an old version without origins",
         "Version \"v1\"\n"
         // A respelled class with a new superclass, and in it: a respelled route with a
         // respelled OFCLASS, a respelled option and a new option; a duplicate route; a new
         // route; an OFCLASS where there was none.
         "Class \"a\" MapsTo \"b\" SuperClasses \"S2\" \"s\" }\n"
         "  Route \"R\" MapsTo \"S\" OfClass \"c\" Option \"O3\" MapsTo \"P\" Option \"new\" "
         "MapsTo \"n\" Option \"o4\" MapsTo \"other\" }\n"
         "  Route \"r\" MapsTo \"other\" Option \"d\" MapsTo \"e\" }\n"
         "  Route \"new\" MapsTo \"route\" OfClass \"X\" Option \"k\" MapsTo \"l\" }\n"
         "  Route \"q\" MapsTo \"t\" OfClass \"Q\"\n"
         "  Route \"R1\" MapsTo \"S\"\n"
         "}\n"
         // A duplicate class, a new class, a class met again in the same file.
         "Class \"A\" MapsTo \"Z\" Route \"w\" MapsTo \"v\" }\n"
         "Class \"New\" MapsTo \"Class\" Route \"m\" MapsTo \"n\" }\n"
         "Class \"new\" MapsTo \"CLASS\" Route \"M\" MapsTo \"N\" Route \"m2\" MapsTo \"n2\" }\n"
         "Class \"c3\" MapsTo \"d\" Route \"A\" MapsTo \"B\" Route \"x\" MapsTo \"y\" }\n"
         // Scripts on an existing class, on a class only a script named, on a new class.
         "Script \"T2\" AppliesTo \"A\" \"only\" \"Fresh\" }\n"
         // A respelled enumeration with a respelled and a new option; a duplicate; a new one.
         "Enum \"e\" MapsTo \"f\" Option \"X0\" MapsTo \"Y\" Option \"nn\" MapsTo \"mm\" }\n"
         "Enum \"E\" MapsTo \"G\" Option \"g\" MapsTo \"h\" }\n"
         "Enum \"NewE\" MapsTo \"H\" Option \"i\" MapsTo \"j\" }\n"
         "Enum \"n5\" MapsTo \"m\" }\n"
         "Class \"\" MapsTo \"\" Route \"\" MapsTo \"x\" }\n"},
        {"an old version with origins",
         "Version \"V2\"\n"
         "Class \"k\" MapsTo \"l\" Route \"A\" MapsTo \"B\" OfClass \"K\" Route \"b\" MapsTo \"c\" "
         "}\n"
         "Class \"K\" MapsTo \"other\" Route \"z\" MapsTo \"y\" }\n"
         "Enum \"E\" MapsTo \"F\" }\n"},
        {"a new version",
         "Version \"V3\"\n"
         "Class \"A\" MapsTo \"B\" SuperClasses \"S\" } Route \"r\" MapsTo \"s\" OfClass \"C\" "
         "Option \"o\" MapsTo \"p\" } }\n"
         "Class \"a\" MapsTo \"C\" Route \"r\" MapsTo \"t\" }\n"
         "Script \"T\" AppliesTo \"A\" }\n"
         "Enum \"E\" MapsTo \"F\" Option \"x\" MapsTo \"y\" } }\n"},
    };
    return files;
}

// Merges into the names that a failed file added and took back, after adding others at their
// places, so that an index still holding the old names would answer wrong.
const std::string kFollowUp =
    "Version \"V1\"\n"
    "Class \"Other\" MapsTo \"O\" Route \"x\" MapsTo \"y\" }\n"
    "Class \"New\" MapsTo \"Class2\" Route \"m\" MapsTo \"n\" }\n"
    "Class \"Other\" MapsTo \"O\" Route \"x\" MapsTo \"y2\" }\n"
    "Class \"A\" MapsTo \"B\" Route \"other\" MapsTo \"o\" Route \"new\" MapsTo \"route\" "
    "Route \"other\" MapsTo \"o\" Route \"r\" MapsTo \"s\" Option \"other\" MapsTo \"1\" "
    "Option \"new\" MapsTo \"n\" Option \"other\" MapsTo \"1\" } }\n"
    "Enum \"OtherE\" MapsTo \"1\" Enum \"NewE\" MapsTo \"H\" Enum \"OtherE\" MapsTo \"1\" "
    "Enum \"E\" MapsTo \"F\" Option \"other\" MapsTo \"1\" Option \"nn\" MapsTo \"mm\" "
    "Option \"other\" MapsTo \"1\" } }\n"
    "Version \"P3\" Class \"K\" MapsTo \"L\" }\n";

// The token boundaries of a text: where each token ends (the text ends there as a prefix).
std::vector<std::size_t> TokenEnds(const std::string& text) {
    std::vector<std::size_t> ends;
    bool in_token = false;
    bool in_quote = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (in_quote) {
            if (character == '"') {
                in_quote = false;
                in_token = false;
                ends.push_back(index + 1);
            }
        } else if (character == '"') {
            if (in_token) {
                ends.push_back(index);
            }
            in_quote = true;
            in_token = true;
        } else if (character == ' ' || character == '\n') {
            if (in_token) {
                ends.push_back(index);
            }
            in_token = false;
        } else {
            in_token = true;
        }
    }
    return ends;
}

class StoreRollbackTest : public ::testing::TestWithParam<SecondFile> {
  protected:
    // After a failed file, the store must also take the follow-up file exactly as the store
    // before the failure takes it.
    void ExpectTakenBack(CRevisionStore& store) {
        EXPECT_EQ(DumpStoreWithOrigins(store), before_);
        CRevisionStore untouched = base_;
        ASSERT_EQ(ParseInto(untouched, kFollowUp, 2), Ending::Whole);
        ASSERT_EQ(ParseInto(store, kFollowUp, 2), Ending::Whole);
        EXPECT_EQ(DumpStoreWithOrigins(store), DumpStoreWithOrigins(untouched));
    }

    const CRevisionStore base_ = BaseStore();
    const std::string before_ = DumpStoreWithOrigins(base_);
};

TEST_P(StoreRollbackTest, ASyntaxErrorAtAnyTokenTakesTheFileBack) {
    const std::string& text = GetParam().Text;
    int failures = 0;
    for (const std::size_t end : TokenEnds(text)) {
        SCOPED_TRACE("the file cut after " + text.substr(0, end));
        CRevisionStore store = base_;
        // A cut between statements is a clean end: what came before stays, as in a store
        // that a copy of the base took the same prefix into.
        if (ParseInto(store, text.substr(0, end), 1) == Ending::Failed) {
            ++failures;
            ExpectTakenBack(store);
        } else {
            CRevisionStore copy = base_;
            ASSERT_EQ(ParseInto(copy, text.substr(0, end), 1), Ending::Whole);
            EXPECT_EQ(DumpStoreWithOrigins(store), DumpStoreWithOrigins(copy));
        }
    }
    EXPECT_GT(failures, 20);
    // And the whole file changes the store.
    CRevisionStore store = base_;
    ASSERT_EQ(ParseInto(store, text, 1), Ending::Whole);
    EXPECT_NE(DumpStoreWithOrigins(store), before_);
}

TEST_P(StoreRollbackTest, AFailedReadAtAnyCharacterTakesTheFileBack) {
    const std::string& text = GetParam().Text;
    for (std::size_t failing = 0; failing < text.size(); ++failing) {
        SCOPED_TRACE("the read failing from character " + std::to_string(failing));
        CRevisionStore store = base_;
        ASSERT_EQ(ParseInto(store, text, 1, failing), Ending::Failed);
        ExpectTakenBack(store);
    }
}

TEST_P(StoreRollbackTest, AnAllocationFailureAnywhereTakesTheFileBack) {
    const std::string& text = GetParam().Text;
    CRevisionStore whole = base_;
    ASSERT_EQ(ParseInto(whole, text, 1), Ending::Whole);
    for (std::int64_t failing = 0;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        CRevisionStore store = base_;
        bool failed = false;
        {
            tq::test::AllocationFailureScope scope(failing);
            try {
                ParseInto(store, text, 1);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }
        if (!failed) {
            EXPECT_EQ(DumpStoreWithOrigins(store), DumpStoreWithOrigins(whole));
            // The parse allocates (short names live inside their strings, so not per name).
            EXPECT_GT(failing, 5);
            break;
        }
        ExpectTakenBack(store);
        ASSERT_LT(failing, 100000);
    }
}

INSTANTIATE_TEST_SUITE_P(SecondFiles, StoreRollbackTest, ::testing::ValuesIn(SecondFiles()),
                         [](const ::testing::TestParamInfo<SecondFile>& param) {
                             std::string name = param.param.What;
                             for (char& character : name) {
                                 if (character == ' ') {
                                     character = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace

}  // namespace tq
