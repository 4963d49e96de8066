// Tests of what an attached observer is told while a mapping file is read, and of the origins
// that the records of a file carry.
#include <gtest/gtest.h>

#include <string>

#include <diagnostics/tqcomexception.h>

#include "parser/mapping_file_parser.h"
#include "parser/parse_observer.h"
#include "string_reader.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::StringReader;
using tq::test::U8;

std::string At(const CToken& token) {
    return U8(token.Text) + "@" + std::to_string(token.StartLine) + ":" +
           std::to_string(token.StartColumn);
}

// Gives file number and line, such as 3:2, or "none" for an origin that was not set. No column
// appears here, unlike in At.
std::string Origin(const SourceOrigin& origin) {
    return origin.IsKnown() ? std::to_string(origin.File) + ":" + std::to_string(origin.Line)
                            : "none";
}

const char* OutcomeName(OptionOutcome outcome) {
    switch (outcome) {
        case OptionOutcome::Added:
            return "added";
        case OptionOutcome::Renewed:
            return "renewed";
        case OptionOutcome::SetAside:
            return "set aside";
        case OptionOutcome::Empty:
            return "empty";
    }
    // Reached only by a value outside the enumerators above. Without a default label, a compiler
    // can still warn when a new outcome has no case.
    return "?";
}

// Every call but OnToken, one line each.
class RecordingObserver final : public ParseObserver {
  public:
    // The expected strings compare this log whole, so a missing, extra or reordered call fails a
    // test just as wrong wording does.
    std::string Calls;
    int Tokens = 0;

    void OnToken(const CToken& /*token*/) override { ++Tokens; }
    // The position after the name comes from the token and the origin from the record, which is
    // why one line can hold both 1@1:9 and 3:1.
    void OnVersion(const CToken& name, const CRevisionMapping& revision, bool met_before) override {
        Line("version " + At(name) + (met_before ? " met before" : " new") + " origin " +
             Origin(revision.Origin));
    }
    // The held mapping is read only when the target is a duplicate, so the parser must pass a
    // non-null one in that case.
    void OnClass(const CToken& name, const CToken& maps_to, const CClassTarget& target,
                 const CClassMapping* held) override {
        Line("class " + At(name) + " -> " + At(maps_to) +
             (target.IsDuplicate() ? " duplicate of " + Origin(held->Origin) : ""));
    }
    void OnSuperClass(const CToken& name) override { Line("superclass " + At(name)); }
    void OnRoute(const CToken& route, const CToken& maps_to, const CRouteTarget* target,
                 const CRouteMapping* held) override {
        // A null target means the statement left no record, as with the route of two empty names
        // in the first test. It has to be tested before IsDuplicate is called.
        std::string what = target == nullptr ? " nothing recorded" : "";
        if (target != nullptr && target->IsDuplicate()) {
            what = " duplicate of " + Origin(held->Origin);
        }
        Line("route " + At(route) + " -> " + At(maps_to) + what);
    }
    void OnOfClass(const CToken& class_name) override { Line("ofclass " + At(class_name)); }
    // The suffix depends on held being non-null, not on the outcome, so a held mapping passed with
    // an unexpected outcome would show up in the log.
    void OnOption(const CToken& option, const CToken& maps_to, OptionOutcome outcome,
                  const COptionMapping* held) override {
        Line(
            "option " + At(option) + " -> " + At(maps_to) + " " + OutcomeName(outcome) +
            (held != nullptr ? " by " + U8(held->MapsTo.View()) + " " + Origin(held->Origin) : ""));
    }
    // Follows the same pattern as OnRoute: null target first, then a duplicate with its held
    // mapping.
    void OnEnum(const CToken& name, const CToken& maps_to, const CEnumTarget* target,
                const CEnumMapping* held) override {
        std::string what = target == nullptr ? " nothing recorded" : "";
        if (target != nullptr && target->IsDuplicate()) {
            what = " duplicate of " + Origin(held->Origin);
        }
        Line("enum " + At(name) + " -> " + At(maps_to) + what);
    }
    void OnScript(const CToken& script) override { Line("script " + At(script)); }
    void OnScriptClass(const CToken& class_name) override {
        Line("script class " + At(class_name));
    }
    // Any reason other than NoVersion is worded as starting no statement, so a new enumerator
    // would need its own text here.
    void OnQuietEnd(const CToken& token, QuietEnd why) override {
        Line("quiet end at " + At(token) +
             (why == QuietEnd::NoVersion ? " without a version" : " starting no statement"));
    }
    void OnSyntaxError(const CToken& token, OleStringView expectation) override {
        Line("syntax error at " + At(token) + " expecting " + U8(expectation));
    }

  private:
    void Line(const std::string& text) { Calls += text + "\n"; }
};

struct Reading {
    std::string Calls;
    CRevisionStore Store;
    bool Failed = false;
};

// Parses a text under a recording observer. The given store is copied first, so the caller's stays
// unchanged. After a TQComException, Failed is set and Store stays empty, but Calls still holds
// what was told up to the error.
Reading Read(OleStringView text, const CRevisionStore& store = {}) {
    StringReader reader{text};
    CCharacterSource source(&reader);
    CRevisionStore merged = store;
    CMappingFileParser parser(source, merged);
    parser.ListedName = CNameString(OLESTR("rev"));
    // This number is the 3 in front of the colon in the expected origins.
    parser.FileNumber = 3;
    RecordingObserver observer;
    // Must come before Parse, since the calls are made while the text is read.
    parser.Attach(&observer);
    Reading reading;
    try {
        parser.Parse();
        reading.Store = parser.Revisions;
    } catch (const TQComException&) {
        reading.Failed = true;
        tq::test::TakeCurrentError();
    }
    // Taken after the try block so that a failed parse hands over its calls too, which the syntax
    // error cases depend on.
    reading.Calls = observer.Calls;
    return reading;
}

TEST(ParseObserverTest, TellsEveryStatementWithWhatItsMergeDid) {
    // Some blocks here have a closing brace but no opening one, and the text is still expected to
    // parse.
    const Reading reading = Read(OLESTR(
        "Version \"1\"\n"
        "Class \"A\" MapsTo \"B\" SuperClasses \"S\" }\n"
        "  Route \"r\" MapsTo \"s\" OfClass \"K\" Option \"o\" MapsTo \"p\"\n"
        "    Option \"o\" MapsTo \"P\" Option \"o\" MapsTo \"q\" Option \"\" MapsTo \"x\" }\n"
        "  Route \"r\" MapsTo \"t\" Route \"\" MapsTo \"\" }\n"
        "Class \"a\" MapsTo \"C\" Route \"u\" MapsTo \"v\" }\n"
        "Script \"S1\" AppliesTo \"D\" }\n"
        "{ Enum \"E\" MapsTo \"F\" Enum \"E\" MapsTo \"G\" }\n"));
    ASSERT_FALSE(reading.Failed);
    // Option o shows three outcomes. Mapping to p adds it; P differs only in letter case and
    // renews it; q is set aside. The last line names the holder as P with origin 3:3: renewing
    // took the new spelling but kept the first line. Class a likewise counts as a duplicate of A.
    EXPECT_EQ(reading.Calls,
              "version 1@1:9 new origin 3:1\n"
              "class A@2:7 -> B@2:18\n"
              "superclass S@2:35\n"
              "route r@3:9 -> s@3:20\n"
              "ofclass K@3:32\n"
              "option o@3:43 -> p@3:54 added\n"
              "option o@4:12 -> P@4:23 renewed\n"
              "option o@4:34 -> q@4:45 set aside by P 3:3\n"
              "option @4:56 -> x@4:66 empty\n"
              "route r@5:9 -> t@5:20 duplicate of 3:3\n"
              "route @5:30 -> @5:40 nothing recorded\n"
              "class a@6:7 -> C@6:18 duplicate of 3:2\n"
              "route u@6:28 -> v@6:39\n"
              "script S1@7:8\n"
              "script class D@7:23\n"
              "enum E@8:8 -> F@8:19\n"
              "enum E@8:28 -> G@8:39 duplicate of 3:8\n");
}

TEST(ParseObserverTest, RecordsCarryTheFileAndLineOfTheStatementThatMadeThemFirst) {
    const Reading reading =
        Read(OLESTR("Version \"1\"\n"
                    "Class \"A\" MapsTo \"B\"\n"
                    "{ Route \"r\" MapsTo \"s\" Option \"o\" MapsTo \"p\" } }\n"
                    "Class \"A\" MapsTo \"b\"\n"
                    "{ Route \"R\" MapsTo \"S\" Option \"o\" MapsTo \"p\" } }\n"
                    "Script \"S1\" AppliesTo \"N\" }\n"
                    "{ Enum \"E\" MapsTo \"F\" } \n"));
    ASSERT_FALSE(reading.Failed);
    ASSERT_EQ(reading.Store.size(), 1U);
    const CRevisionMapping& revision = reading.Store[0];
    EXPECT_EQ(Origin(revision.Origin), "3:1");
    ASSERT_EQ(revision.ClassMappings.size(), 2U);
    const CClassMapping& merged = revision.ClassMappings[0];
    EXPECT_EQ(Origin(merged.Origin), "3:2");
    ASSERT_EQ(merged.RouteMappings.size(), 1U);
    EXPECT_EQ(Origin(merged.RouteMappings[0].Origin), "3:3");
    EXPECT_EQ(Origin(merged.RouteMappings[0].OptionMappings.at(0).Origin), "3:3");
    EXPECT_EQ(Origin(revision.ClassMappings[1].Origin), "3:6");
    EXPECT_EQ(Origin(revision.EnumMappings.at(0).Origin), "3:7");

    // A file read without a number gives its records no origin.
    StringReader reader{
        OLESTR("Version \"1\" Class \"A\" MapsTo \"B\" Route \"r\" MapsTo \"s\" }")};
    // FileNumber is left unset and no observer is attached, so this also shows that parsing works
    // without one.
    CCharacterSource source(&reader);
    CRevisionStore store;
    CMappingFileParser parser(source, store);
    parser.Parse();
    EXPECT_FALSE(parser.Revisions[0].ClassMappings.at(0).Origin.IsKnown());
}

// A text and the full log expected from reading it.
struct EndCase {
    const OLECHAR* Text;
    const char* Calls;
};

// The first five texts end quietly and the last two with a syntax error. They show that keywords
// are case-sensitive (VERSION starts no statement), that a second Version ends the reading, that #
// is an ordinary token rather than a comment, and that a Class needs a Version before it.
const EndCase kEndCases[] = {
    {OLESTR("Version \"1\"\nClas \"A\" MapsTo \"B\""),
     "version 1@1:9 new origin 3:1\nquiet end at Clas@2:1 starting no statement\n"},
    {OLESTR("Version \"1\"\n  # note\n"),
     "version 1@1:9 new origin 3:1\nquiet end at #@2:3 starting no statement\n"},
    {OLESTR("Version \"1\"\nVersion \"2\""),
     "version 1@1:9 new origin 3:1\nquiet end at Version@2:1 starting no statement\n"},
    {OLESTR("VERSION \"1\"\nClass \"A\""), "quiet end at VERSION@1:1 starting no statement\n"},
    {OLESTR("Class \"A\" MapsTo \"B\""), "quiet end at Class@1:1 without a version\n"},
    {OLESTR("Version \"1\"\nClass \"A\" MapsTo \"B\"\n}"),
     "version 1@1:9 new origin 3:1\nclass A@2:7 -> B@2:18\n"
     "syntax error at }@3:1 expecting keyword Route\n"},
    // The unquoted name ends its line: the error is at its first character all the same.
    {OLESTR("Version \"1\" Class \"A\" MapsTo\nB\n"),
     "version 1@1:9 new origin 3:1\nsyntax error at B@2:1 expecting a symbol\n"},
};

TEST(ParseObserverTest, TellsWhereAndWhyAParseEnds) {
    for (const EndCase& test_case : kEndCases) {
        SCOPED_TRACE(U8(test_case.Text));
        // Only the log is compared; whether the parse threw shows through its syntax error line,
        // not through Failed.
        EXPECT_EQ(Read(test_case.Text).Calls, test_case.Calls);
    }
}

}  // namespace

}  // namespace tq
