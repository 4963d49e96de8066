// Tests of the queries that read the store alone: classes, enumerations, options and scripts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>
#include <tqplatform/safearray.h>

#include "allocation_failure.h"
#include "main/main.h"
#include "store_builder.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::Class;
using tq::test::Enum;
using tq::test::MakeBstr;
using tq::test::Script;
using tq::test::Statement;
using tq::test::Utf8;

// A null name stands for a null BSTR.
UniqueBstr Argument(const char* utf8) {
    return utf8 == nullptr ? UniqueBstr() : MakeBstr(utf8);
}

// What a mapping query wrote: nothing (the caller's string is still there) or a new string.
struct Written {
    // A query that maps nothing still answers S_OK, so the result code alone cannot tell "found"
    // from "not found"; the text beside it does.
    HRESULT hr;
    std::optional<std::string> text;
};

// The output starts as a live string owned by the sentinel, and afterwards the pointer shows
// whether the query stored anything. The sentinel frees its own string when the function returns,
// so a query must neither free nor adopt what it finds in the output.
Written CallWithSentinel(const std::function<HRESULT(BSTR*)>& call) {
    UniqueBstr sentinel = MakeBstr("caller's string");
    BSTR out = sentinel.Get();
    Written written{call(&out), std::nullopt};
    // Addresses are compared, not characters: the sentinel is still allocated, so a new string
    // cannot share its address, and even one with the same text would count as written. A null
    // stored by the query would count as written too.
    if (out != sentinel.Get()) {
        // Adopting the string makes the temporary free it at the end of this statement, once its
        // text has been copied out.
        written.text = Utf8(UniqueBstr::Adopt(out).Get());
    }
    return written;
}

// The names of a script array, after checking its shape: one dimension from 1, VARIANTs
// holding strings.
std::vector<std::string> ReadNames(SAFEARRAY* array) {
    std::vector<std::string> names;
    // The function returns a value, so the fatal ASSERT macros cannot be used here; the failure is
    // recorded and an empty list returned instead.
    if (array == nullptr) {
        ADD_FAILURE() << "no array";
        return names;
    }
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    VARTYPE type = VT_EMPTY;
    EXPECT_HR(S_OK, SafeArrayGetVartype(array, &type));
    EXPECT_EQ(type, VT_VARIANT);
    LONG lower = 0;
    LONG upper = 0;
    EXPECT_HR(S_OK, SafeArrayGetLBound(array, 1, &lower));
    EXPECT_HR(S_OK, SafeArrayGetUBound(array, 1, &upper));
    // With a lower bound of 1, an array without elements has the upper bound 0, and the loop below
    // does not run.
    EXPECT_EQ(lower, 1);
    for (LONG index = lower; index <= upper; ++index) {
        VARIANT element;
        // Initialised first, so that the VariantClear below is valid even when fetching the
        // element fails.
        VariantInit(&element);
        // The element is fetched as a copy that this code owns. The array has one dimension, so
        // the address of the loop variable serves as its whole index list.
        EXPECT_HR(S_OK, SafeArrayGetElement(array, &index, &element));
        EXPECT_EQ(V_VT(&element), VT_BSTR) << "element " << index;
        // An element of another type is reported above and then skipped, so the returned list is
        // shorter than the array.
        if (V_VT(&element) == VT_BSTR) {
            names.push_back(Utf8(V_BSTR(&element)));
        }
        // Frees the copied string, so it must come after the text has been taken from it.
        VariantClear(&element);
    }
    return names;
}

// Makes allocation 0, 1, 2... of the call fail in turn, until a run no longer reaches the
// armed failure: every run that did must answer E_OUTOFMEMORY and leave the output as it was.
// Returns how many runs failed.
template <class Out, class Call>
int ExpectEveryAllocationFailureReported(const Out& out, Call call) {
    // Taken once, before the first run. Callers pass the same variable here and to the query, so
    // the reference shows what each run left in it. For a BSTR or a SAFEARRAY pointer the
    // comparison is of addresses.
    const Out before = out;
    return static_cast<int>(tq::test::TryEveryAllocation(call, [&](bool failed) {
        if (failed) {
            // Checked only for failed runs: the run that ends the series succeeds and stores its
            // result in the output, which the caller must then free.
            EXPECT_EQ(out, before);
        }
    }));
}

// Each test gets a new fixture and so a new object with an unloaded store. Load puts statements
// straight into that store without a load file, and the helpers below then query it through the
// interface. Tests that loop over cases replace the object before each Load.
class ClassQueriesTest : public ::testing::Test {
  protected:
    // Every statement must be recorded, so that a query that finds nothing finds nothing in
    // the store the case meant.
    void Load(const std::vector<Statement>& statements) {
        // A failed ASSERT leaves only this function: the test that called Load is marked failed
        // but goes on with its queries.
        ASSERT_TRUE(tq::test::Apply(MainInternals::Revisions(*object_), statements));
    }

    // The argument is a named local so that the string outlives the call made inside
    // CallWithSentinel; the lambda can capture by reference because it runs before this function
    // returns.
    Written MapClass(const char* name) {
        UniqueBstr argument = Argument(name);
        return CallWithSentinel(
            [&](BSTR* out) { return Service()->MapClass(argument.Get(), out); });
    }
    Written MapEnumeration(const char* name) {
        UniqueBstr argument = Argument(name);
        return CallWithSentinel(
            [&](BSTR* out) { return Service()->MapEnumeration(argument.Get(), out); });
    }
    Written MapEnumerationOption(const char* enum_name, const char* option) {
        UniqueBstr enum_argument = Argument(enum_name);
        UniqueBstr option_argument = Argument(option);
        return CallWithSentinel([&](BSTR* out) {
            return Service()->MapEnumerationOption(enum_argument.Get(), option_argument.Get(), out);
        });
    }
    // Unlike the mapping queries, this one must hand over an array even when there is nothing to
    // list, so "no scripts" is an empty array and not an untouched output.
    std::vector<std::string> ScriptNames(const char* class_name) {
        UniqueBstr argument = Argument(class_name);
        UniqueSafeArray names;
        EXPECT_HR(S_OK, Service()->get_ScriptNames(argument.Get(), names.Put()));
        return ReadNames(names.Get());
    }

    // Calls go through the interface's function table, as a host's would.
    ITQMigrationSvcs* Service() const { return object_.Get(); }

    ComPtr<Main> object_ = tq::MakeObject<Main>();
};

// One query of a mapping method against a store built for it; a null expectation means the
// caller's output is left as it was.
struct MappingCase {
    const char* title;
    std::vector<Statement> store;
    const char* query;
    const char* expected;
};

struct OptionCase {
    const char* title;
    std::vector<Statement> store;
    const char* enum_name;
    const char* option;
    const char* expected;
};

// S_OK is required in both cases. An expected empty string is not the same as a null one: it asks
// for a string to have been written.
void ExpectWritten(const Written& written, const char* expected) {
    EXPECT_HR(S_OK, written.hr);
    if (expected == nullptr) {
        EXPECT_EQ(written.text, std::nullopt);
    } else {
        EXPECT_EQ(written.text, std::optional<std::string>(expected));
    }
}

TEST_F(ClassQueriesTest, BeforeAnyLoadNothingMaps) {
    ExpectWritten(MapClass("A"), nullptr);
    ExpectWritten(MapEnumeration("E"), nullptr);
    ExpectWritten(MapEnumerationOption("E", "x"), nullptr);

    UniqueSafeArray names;
    // Called directly, not through the ScriptNames helper, because the bounds of the array itself
    // are examined below.
    EXPECT_HR(S_OK, Service()->get_ScriptNames(MakeBstr("A").Get(), names.Put()));
    ASSERT_TRUE(names);
    EXPECT_EQ(ReadNames(names.Get()), std::vector<std::string>());
    // Starts at a value the check would reject, so the 0 must come from the array. Bounds of 1 to
    // 0 mean 0 - 1 + 1 = 0 elements.
    LONG upper = -1;
    EXPECT_HR(S_OK, SafeArrayGetUBound(names.Get(), 1, &upper));
    EXPECT_EQ(upper, 0);
}

TEST_F(ClassQueriesTest, MapClass) {
    // The name is carried from the oldest revision to the newest, each looking up what the one
    // before produced. For A, rev1 gives B and rev2 turns B into C; B has no entry in rev1, passes
    // unchanged and also becomes C. Where rev2 maps only A to D, the name has already become B, so
    // D is never reached.
    const MappingCase cases[] = {
        {"carried through revisions", {Class("rev1", "A", "B"), Class("rev2", "B", "C")}, "A", "C"},
        {"a middle name maps on", {Class("rev1", "A", "B"), Class("rev2", "B", "C")}, "B", "C"},
        {"a later revision maps the mapped name, not the old one",
         {Class("rev1", "A", "B"), Class("rev2", "A", "D")},
         "A",
         "B"},
        {"letter case is folded", {Class("rev1", "A", "B")}, "a", "B"},
        {"a name no revision maps", {Class("rev1", "A", "B")}, "Z", nullptr},
        {"a class only a script names", {Script("rev1", "s1", {"K"})}, "K", nullptr},
        {"a script-only entry keeps the name it meets",
         {Class("rev1", "A", "B"), Script("rev2", "s1", {"B"})},
         "A",
         "B"},
        {"a null name", {Class("rev1", "A", "B")}, nullptr, nullptr},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A new object for each case, so that mappings loaded by an earlier case cannot answer
        // this one's query.
        object_ = tq::MakeObject<Main>();
        Load(c.store);
        ExpectWritten(MapClass(c.query), c.expected);
    }
}

TEST_F(ClassQueriesTest, MapEnumeration) {
    // The same rules as for classes, with one case more: E is in the store as a class only, and
    // the enumeration query must not find it.
    const MappingCase cases[] = {
        {"carried through revisions", {Enum("rev1", "E", "F"), Enum("rev2", "F", "G")}, "E", "G"},
        {"a middle name maps on", {Enum("rev1", "E", "F"), Enum("rev2", "F", "G")}, "F", "G"},
        {"a later revision maps the mapped name, not the old one",
         {Enum("rev1", "E", "F"), Enum("rev2", "E", "H")},
         "E",
         "F"},
        {"letter case is folded", {Enum("rev1", "E", "F")}, "e", "F"},
        {"a name no revision maps", {Enum("rev1", "E", "F")}, "Z", nullptr},
        {"classes are not enumerations", {Class("rev1", "E", "F")}, "E", nullptr},
        {"a null name", {Enum("rev1", "E", "F")}, nullptr, nullptr},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.title);
        object_ = tq::MakeObject<Main>();
        Load(c.store);
        ExpectWritten(MapEnumeration(c.query), c.expected);
    }
}

TEST_F(ClassQueriesTest, MapEnumerationOption) {
    // Asking for E and x, rev1 gives F and y, and rev2, searched under F, turns y into z. G and z
    // appear only as new names, so a query for them finds nothing.
    const std::vector<Statement> two_revisions = {Enum("rev1", "E", "F", {{"x", "y"}}),
                                                  Enum("rev2", "F", "G", {{"y", "z"}})};
    // The enumeration and the option advance separately: a revision that maps the enumeration but
    // not the option changes only the name to search under next. In the last case rev1 turns E
    // into F and x into y; rev2 has y to z only under E, so the answer stays y.
    const OptionCase cases[] = {
        {"carried through both revisions", two_revisions, "E", "x", "z"},
        {"from the middle revision's names", two_revisions, "F", "y", "z"},
        {"letter case is folded in both names", two_revisions, "e", "X", "z"},
        {"an option no revision maps", two_revisions, "E", "q", nullptr},
        {"a null option", two_revisions, "E", nullptr, nullptr},
        {"a null enumeration", two_revisions, nullptr, "x", nullptr},
        {"an enumeration no revision maps", two_revisions, "G", "z", nullptr},
        {"an option the later revision does not map keeps its earlier mapping",
         {Enum("rev1", "E", "F", {{"x", "y"}}), Enum("rev2", "F", "G", {{"q", "r"}})},
         "E",
         "x",
         "y"},
        {"an option first mapped by a later revision",
         {Enum("rev1", "E", "F", {{"q", "r"}}), Enum("rev2", "F", "G", {{"x", "w"}})},
         "E",
         "x",
         "w"},
        {"a later revision is searched under the mapped enumeration",
         {Enum("rev1", "E", "F", {{"x", "y"}}), Enum("rev2", "E", "H", {{"y", "z"}})},
         "E",
         "x",
         "y"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.title);
        object_ = tq::MakeObject<Main>();
        Load(c.store);
        ExpectWritten(MapEnumerationOption(c.enum_name, c.option), c.expected);
    }
}

TEST_F(ClassQueriesTest, ScriptNames) {
    struct Case {
        const char* title;
        std::vector<Statement> store;
        const char* query;
        std::vector<std::string> expected;
    };
    // Scripts are gathered from all revisions under the name as asked, without following the class
    // mapping: with A mapped to B in rev1 and s1 declared for B in rev2, asking for A gives
    // nothing and asking for B gives s1.
    const Case cases[] = {
        {"oldest revision first, in declaration order",
         {Script("rev1", "s1", {"K"}), Script("rev1", "s2", {"K"}), Script("rev2", "s3", {"K"})},
         "K",
         {"s1", "s2", "s3"}},
        {"repeated names are kept",
         {Script("rev1", "s1", {"K"}), Script("rev2", "s1", {"K"})},
         "K",
         {"s1", "s1"}},
        {"a mapped class has its scripts",
         {Class("rev1", "A", "B"), Script("rev1", "s1", {"A"})},
         "A",
         {"s1"}},
        {"letter case is folded", {Script("rev1", "s1", {"K"})}, "k", {"s1"}},
        {"scripts of the new name are not found under the old one",
         {Class("rev1", "A", "B"), Script("rev2", "s1", {"B"})},
         "A",
         {}},
        {"scripts of the new name are found under it",
         {Class("rev1", "A", "B"), Script("rev2", "s1", {"B"})},
         "B",
         {"s1"}},
        {"a class without scripts", {Class("rev1", "A", "B")}, "A", {}},
        {"a null name", {Script("rev1", "s1", {"K"})}, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        object_ = tq::MakeObject<Main>();
        Load(c.store);
        EXPECT_EQ(ScriptNames(c.query), c.expected);
    }
}

TEST_F(ClassQueriesTest, NullOutputFailsWithOneLineNamingTheMethod) {
    struct Case {
        const char* source;
        // One signature for four methods of different shapes; each lambda supplies the null output
        // itself.
        std::function<HRESULT(ITQMigrationSvcs*, BSTR)> call;
    };
    const Case cases[] = {
        {"TQMigrationSvcs::MapClass",
         [](ITQMigrationSvcs* service, BSTR name) { return service->MapClass(name, nullptr); }},
        {"TQMigrationSvcs::MapEnumeration",
         [](ITQMigrationSvcs* service, BSTR name) {
             return service->MapEnumeration(name, nullptr);
         }},
        {"TQMigrationSvcs::MapEnumerationOption",
         [](ITQMigrationSvcs* service, BSTR name) {
             // The one name serves as both enumeration and option, which works because the store
             // below maps option A within enumeration A.
             return service->MapEnumerationOption(name, name, nullptr);
         }},
        {"TQMigrationSvcs::get_ScriptNames",
         [](ITQMigrationSvcs* service, BSTR name) {
             return service->get_ScriptNames(name, nullptr);
         }},
    };
    // A is mapped as a class, an enumeration and an option, and has a script, so each lookup has
    // an answer to deliver and the null output cannot pass unnoticed as "nothing found".
    Load({Class("rev1", "A", "B"), Enum("rev1", "A", "B", {{"A", "B"}}),
          Script("rev1", "s1", {"A"})});
    UniqueBstr name = MakeBstr("A");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_HR(E_POINTER, c.call(Service(), name.Get()));
        // Taken right after the call, and taken away from the thread: an error left there would be
        // chained below the next case's line, and the description would no longer be the single
        // line expected.
        tq::test::ErrorSnapshot error = tq::test::TakeCurrentError();
        EXPECT_TRUE(error.Present);
        EXPECT_EQ(error.Source, c.source);
        EXPECT_EQ(error.Description,
                  std::string("<TQError Desc=\"Invalid pointer passed to method ") + c.source +
                      "\" Src=\"" + c.source + "\" HR=\"E_POINTER\" />");
    }
}

// Names longer than a string's inline buffer, so that every copy of one allocates.
TEST_F(ClassQueriesTest, RunningOutOfMemoryFailsTheQueryAndLeavesTheOutputAlone) {
    Load({Class("rev1", "ClassOfRevisionOne", "ClassOfRevisionTwo"),
          Enum("rev1", "EnumOfRevisionOne", "EnumOfRevisionTwo", {{"OptionOne", "OptionTwo"}}),
          Script("rev1", "FirstScriptName", {"ClassOfRevisionOne"}),
          Script("rev1", "SecondScriptName", {"ClassOfRevisionOne"})});
    UniqueBstr class_name = MakeBstr("ClassOfRevisionOne");
    UniqueBstr enum_name = MakeBstr("EnumOfRevisionOne");
    UniqueBstr option = MakeBstr("OptionOne");
    UniqueBstr sentinel = MakeBstr("caller's string");

    // A live pointer rather than null, so that a failing run which clears the output is caught as
    // well as one that writes to it.
    BSTR text = sentinel.Get();
    // At least one run must have failed; with none, the check on the output would never have been
    // made.
    EXPECT_GT(ExpectEveryAllocationFailureReported(
                  text, [&] { return Service()->MapClass(class_name.Get(), &text); }),
              0);
    EXPECT_EQ(Utf8(UniqueBstr::Adopt(text).Get()), "ClassOfRevisionTwo");

    // The string that text pointed to was freed by the statement above, so the pointer must be
    // reset before it is used as an output again.
    text = sentinel.Get();
    EXPECT_GT(
        ExpectEveryAllocationFailureReported(
            text,
            [&] { return Service()->MapEnumerationOption(enum_name.Get(), option.Get(), &text); }),
        0);
    EXPECT_EQ(Utf8(UniqueBstr::Adopt(text).Get()), "OptionTwo");

#if defined(_WIN32)
    // Only operator new fails here. On POSIX the platform's string allocations fail too, and a
    // script name that cannot be copied becomes an E_OUTOFMEMORY element of a successful
    // answer: failure_injection_test.cpp checks get_ScriptNames there.
    UniqueSafeArray names;
    // A plain pointer, because the same variable is both the query's output and the value compared
    // after each failed run; it must stay null until the run that succeeds.
    SAFEARRAY* array = nullptr;
    EXPECT_GT(ExpectEveryAllocationFailureReported(
                  array, [&] { return Service()->get_ScriptNames(class_name.Get(), &array); }),
              0);
    // Ownership is taken only now, when the successful run has stored its array.
    names = UniqueSafeArray::Adopt(array);
    EXPECT_EQ(ReadNames(names.Get()),
              (std::vector<std::string>{"FirstScriptName", "SecondScriptName"}));
#endif
}

}  // namespace

}  // namespace tq
