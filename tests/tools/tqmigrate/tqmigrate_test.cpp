// End-to-end runs of tqmigrate on fixture folders: its output lines and its exit codes. Every
// case runs twice, with the service called early-bound and late-bound, and expects the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#if !defined(_WIN32)
#include <csignal>
#endif

#include "tqmigrate_runner.h"

namespace {

namespace fs = std::filesystem;
using tq::test::Outcome;
using tq::test::Text;

// The cases never read the parameter themselves, so a binding can act only through the base
// fixture. A case added here has to hold for both bindings, with one set of expected strings.
class TqmigrateTest : public tq::test::BoundTqmigrateFixture {};

// A TEST_P suite has no runs until it is instantiated. GoogleTest puts what BindingName returns
// into the test names, so the names must differ between the values and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Bindings, TqmigrateTest,
                         ::testing::Values(tq::test::kEarlyBound, tq::test::kLateBound),
                         tq::test::BindingName);

// The fixture's two files each hold one class with one route, one enumeration with one option
// and one script; the second's script applies to A, a class of that revision too.
constexpr const char* kFixtureSummaryJson =
    R"({"files":2,"revisions":2,"classes":3,"routes":2,"enumerations":2,"options":2,)"
    R"("scripts":2,"duplicates":0})";
// The same eight counts as the JSON constant, in the same order, so a change to the fixture's
// files has to be made in both. Classes come to 3 because the first file gives A and the second
// gives its own class and A again through the script. This text ends with its newline, while the
// JSON one is closed by the test that uses it.
constexpr const char* kFixtureSummaryText =
    "summary: files 2, revisions 2, classes 3, routes 2, enumerations 2, options 2, scripts 2, "
    "duplicates 0\n";

// The two loads share one folder, so the second meets the log that the first left there and must
// still succeed with nothing on standard error.
TEST_P(TqmigrateTest, LoadReportsTheLogItWrote) {
    Outcome run = Tqmigrate("load --format json " + LoadFile());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // The whole output is compared, which fixes the order of the keys and the absence of spaces.
    // The path goes through Json because it stands inside a JSON string, while the text form below
    // prints it as it is.
    EXPECT_EQ(run.Out, "{\"loaded\":true,\"log\":\"" +
                           Json(Text(folder_ / "MigrationRevision.log")) +
                           "\",\"summary\":" + kFixtureSummaryJson + "}\n");
    EXPECT_TRUE(fs::exists(folder_ / "MigrationRevision.log"));
    EXPECT_EQ(run.Err, "");

    Outcome text = Tqmigrate("load " + LoadFile());
    EXPECT_EQ(text.ExitCode, 0);
    EXPECT_EQ(text.Out, "loaded " + Text(folder_ / "load.txt") + "\nrevision log: " +
                            Text(folder_ / "MigrationRevision.log") + "\n" + kFixtureSummaryText);
    EXPECT_EQ(text.Err, "");
}

// Each query runs in both formats against the same load, so the two expected answers of a row must
// say the same thing. A name that is not mapped counts as an answer, null or "(not mapped)", and
// leaves the exit code at 0.
TEST_P(TqmigrateTest, QueriesFromTheCommandLine) {
    struct Case {
        const char* Query;
        const char* ExpectedJson;
        const char* ExpectedText;
    };
    // Answers come through both revisions: A becomes B in the first and C in the second. "class a"
    // shows that lookup ignores case while the echoed query keeps the spelling typed. An unmapped
    // name gives null, but a class without scripts gives an empty list.
    const Case cases[] = {
        {"class A", R"({"query":["class","A"],"result":"C"})", "C"},
        {"class a", R"({"query":["class","a"],"result":"C"})", "C"},
        {"class Nothing", R"({"query":["class","Nothing"],"result":null})", "(not mapped)"},
        {"enum E", R"({"query":["enum","E"],"result":"G"})", "G"},
        {"enum-option E x", R"({"query":["enum-option","E","x"],"result":"z"})", "z"},
        {"enum-option E q", R"({"query":["enum-option","E","q"],"result":null})", "(not mapped)"},
        {"scripts A", R"({"query":["scripts","A"],"result":["S1","S2"]})", "S1, S2"},
        {"scripts C", R"({"query":["scripts","C"],"result":[]})", "(no scripts)"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Query);
        Outcome json = Tqmigrate("query --format json " + LoadFile() + " " + test_case.Query);
        EXPECT_EQ(json.ExitCode, 0) << json.Err;
        EXPECT_EQ(json.Out, std::string(test_case.ExpectedJson) + "\n");
        Outcome text = Tqmigrate("query " + LoadFile() + " " + test_case.Query);
        EXPECT_EQ(text.ExitCode, 0) << text.Err;
        EXPECT_EQ(text.Out, std::string(test_case.ExpectedText) + "\n");
    }
}

// With no query after the load file, the queries come from standard input, their fields separated
// by tabs. Five lines go in and four answers come out: the blank line is passed over, while
// "class" followed by a tab has an empty name as its second field and is answered with null.
TEST_P(TqmigrateTest, QueriesFromStandardInputOneLineEach) {
    Outcome run = Tqmigrate("query --format json " + LoadFile(),
                            "class\tA\n\nenum-option\tF\ty\nclass\t\nscripts\tA\n");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out,
              "{\"query\":[\"class\",\"A\"],\"result\":\"C\"}\n"
              "{\"query\":[\"enum-option\",\"F\",\"y\"],\"result\":\"z\"}\n"
              "{\"query\":[\"class\",\"\"],\"result\":null}\n"
              "{\"query\":[\"scripts\",\"A\"],\"result\":[\"S1\",\"S2\"]}\n");
}

TEST_P(TqmigrateTest, BadInputLinesAreReportedAndTheRestAnswered) {
    Outcome run =
        Tqmigrate("query --format json " + LoadFile(), "colour\tA\tSize\nclass\tA\nenum\n");
    // Any bad line turns the exit code into 2, the code of a usage error, although the good line
    // was answered.
    EXPECT_EQ(run.ExitCode, 2);
    // Every line answered in its place, the bad ones by their errors.
    EXPECT_EQ(run.Out,
              "{\"line\":1,\"error\":{\"kind\":\"unknown-kind\",\"message\":\"unknown query "
              "kind 'colour' (kinds: class, enum, enum-option, scripts, route, route-option)\"}}\n"
              "{\"query\":[\"class\",\"A\"],\"result\":\"C\"}\n"
              "{\"line\":3,\"error\":{\"kind\":\"field-count\",\"message\":\"usage: enum "
              "NAME: the enumeration's name in the latest revision\"}}\n");
    // The complaints appear a second time on standard error, with their line numbers, even when
    // the answers are JSON. The search leaves open what surrounds them.
    EXPECT_NE(run.Err.find("line 1: unknown query kind 'colour'"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("line 3: usage: enum NAME"), std::string::npos) << run.Err;
}

TEST_P(TqmigrateTest, FailedLoadsReportTheErrorChain) {
    Write("load.txt", "FileName \"rev1\"\n");  // no closing brace
    // This is one entry of the chain, already escaped as it appears inside the JSON string, so it
    // must not go through Json again. The two spaces after "keyword" belong to the message, which
    // has no token to name at the end of the file.
    const std::string line =
        "<TQError Desc=\\\"Syntax Error at keyword  on Line 2  was expecting keyword FileName\\\" "
        "HR=\\\"0x80040200\\\" />";
    // The component's description unchanged, then where the checker finds the failing token.
    const std::string expected =
        "{\"loaded\":false,\"error\":{\"hresult\":\"0x80040200\",\"source\":"
        "\"TQMigrationSvcs::LoadRevisionMappingFiles\",\"description\":\"" +
        line + "\\r\\n" + line + "\",\"file\":\"" + Json(Text(folder_ / "load.txt")) +
        "\",\"line\":2,\"column\":1}}\n";
    // Both commands load first, so a failed load must give the same error object and exit code 1
    // from either, and query answers nothing.
    for (const char* command : {"load --format json ", "query --format json "}) {
        SCOPED_TRACE(command);
        // Finding "query" at position 0 tests for a prefix. Query gets a question on its command
        // line, as without one it would take its questions from standard input.
        Outcome run = Tqmigrate(command + LoadFile() +
                                (std::string(command).rfind("query", 0) == 0 ? " class A" : ""));
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, expected);
    }

    // For people, on standard error: the located line above the chain as it always was.
    Outcome text = Tqmigrate("load " + LoadFile());
    EXPECT_EQ(text.ExitCode, 1);
    EXPECT_EQ(text.Out, "");
    // A search backwards from position 0 can match only at the start, so this asks that standard
    // error begin with the text. The rest of the chain is left open.
    EXPECT_EQ(text.Err.rfind(Text(folder_ / "load.txt") +
                                 ":2:1: error: the load file's closing brace is missing: expected "
                                 "the keyword FileName or \"}\", found the end of the file\n"
                                 "load failed: error 0x80040200 in "
                                 "TQMigrationSvcs::LoadRevisionMappingFiles\n  <TQError "
                                 "Desc=\"Syntax Error",
                             0),
              0U)
        << text.Err;
}

// A mapping file's failure is located at its token, or at the load file's entry when the file
// cannot be read; the chain below stays the component's.
TEST_P(TqmigrateTest, FailedLoadsSayWhereTheyFailed) {
    Write("rev2.txt", "Version \"2\"\nClass \"B\" MapsTo \"C\" {\n  Rout \"x\" MapsTo \"y\" }\n");
    Outcome syntax = Tqmigrate("load " + LoadFile());
    EXPECT_EQ(syntax.ExitCode, 1);
    EXPECT_EQ(syntax.Err.rfind(Text(folder_ / "rev2.txt") +
                                   ":3:3: error: expected the keyword Route, found the word Rout "
                                   "(is Rout a misspelling of Route?)\nload failed: error "
                                   "0x80040200 in TQMigrationSvcs::LoadRevisionMappingFiles\n"
                                   "  <TQError Desc=\"Syntax Error in file rev2\n",
                               0),
              0U)
        << syntax.Err;
    Outcome json = Tqmigrate("query --format json " + LoadFile() + " class A");
    EXPECT_EQ(json.ExitCode, 1);
    // The closing braces and the newline are part of the searched text, so file, line and column
    // must be the last members of the error object.
    EXPECT_NE(json.Out.find("\",\"file\":\"" + Json(Text(folder_ / "rev2.txt")) +
                            "\",\"line\":3,\"column\":3}}\n"),
              std::string::npos)
        << json.Out;

    fs::remove(folder_ / "rev2.txt");
    Outcome missing = Tqmigrate("load --format json " + LoadFile());
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_EQ(missing.Out.rfind("{\"loaded\":false,\"error\":{\"hresult\":\"0x80070002\"", 0), 0U)
        << missing.Out;
    EXPECT_NE(missing.Out.find("\",\"file\":\"" + Json(Text(folder_ / "load.txt")) +
                               "\",\"line\":3,\"column\":12}}\n"),
              std::string::npos)
        << missing.Out;
}

// Here the load file itself is absent. The code is the same as for an absent mapping file, and the
// component is still named as the source. The comparison stops before the name of the file,
// leaving the rest of the description open.
TEST_P(TqmigrateTest, AMissingLoadFileIsTheSystemsError) {
    Outcome run = Tqmigrate("load --format json \"" + Text(folder_ / "missing.txt") + "\"");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out.rfind("{\"loaded\":false,\"error\":{\"hresult\":\"0x80070002\",\"source\":"
                            "\"TQMigrationSvcs::LoadRevisionMappingFiles\",\"description\":\"<"
                            "TQError Desc=\\\"Unable to open file ",
                            0),
              0U)
        << run.Out;
}

TEST_P(TqmigrateTest, UsageErrorsExitWithTwo) {
    // In order: no command, an unknown command, no load file, an unknown format, a query with too
    // few fields, one with too many, an unknown kind, and two options that name different ways to
    // the service. The query mistakes that a batch reports line by line end the run here, as there
    // is just one query.
    const char* cases[] = {
        "",
        "frobnicate",
        "load",
        "load --format xml load.txt",
        "query LOAD class",
        "query LOAD class A B",
        "query LOAD colour A",
        "query --registered --component other LOAD class A",
    };
    for (const char* arguments : cases) {
        SCOPED_TRACE(arguments);
        Outcome run = Tqmigrate(WithLoadFile(arguments));
        EXPECT_EQ(run.ExitCode, 2);
        // Only that something is said is checked, not its wording, so messages can change without
        // touching this test.
        EXPECT_FALSE(run.Err.empty());
    }
}

// Help that was asked for is a success: it goes to standard output with exit code 0, unlike the
// usage errors above. The texts searched for are those that scripts depend on, so renaming an
// option or an error kind has to reach the help too.
TEST_P(TqmigrateTest, HelpExplainsEveryCommand) {
    for (const char* arguments : {"--help", "load --help", "query --help"}) {
        SCOPED_TRACE(arguments);
        Outcome run = Tqmigrate(arguments);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_NE(run.Out.find("Usage"), std::string::npos) << run.Out;
    }
    EXPECT_NE(Tqmigrate("query --help").Out.find("enum-option ENUM OPTION"), std::string::npos);
    // The batch rules: skipped lines and the kinds of bad lines.
    const std::string query_help = Tqmigrate("query --help").Out;
    // "field-count" and "unknown-kind" are the same words that the JSON errors of a batch carry in
    // "kind", so the help and the output must change together.
    for (const char* expected : {"starting with # are skipped", "field-count", "unknown-kind",
                                 "invalid-utf8", "malformed-route"}) {
        EXPECT_NE(query_help.find(expected), std::string::npos) << expected;
    }
    EXPECT_NE(Tqmigrate("--help").Out.find("--version"), std::string::npos);
    // Every command names the ways to reach the service and the exit code of failing to.
    for (const char* arguments : {"load --help", "query --help"}) {
        SCOPED_TRACE(arguments);
        const std::string help = Tqmigrate(arguments).Out;
        for (const char* expected :
             {"--component", "--registered", "--late-bound", "--log", "--no-log", "--progress",
              "--no-progress", "4 the service could not be created"}) {
            EXPECT_NE(help.find(expected), std::string::npos) << expected;
        }
    }
}

// Plain routes and options are answered with or without a model, while a route that matches a
// pattern with (*) needs one. Each row is therefore compared with the answer for its own setting
// of WithModel.
TEST_P(TqmigrateTest, RouteQueriesAskTheClassModel) {
    Write("load.txt", "FileName \"rev1\" FileName \"rev2\" }");
    Write("rev1.txt",
          "Version \"1\"\n"
          "Class \"A\" MapsTo \"B\" {\n"
          "  Route \"Size\" MapsTo \"Length\"\n"
          "  Route \"Items(*).Size\" MapsTo \"Entries(*).Length\"\n"
          "  Route \"Colour\" MapsTo \"Colour\" { Option \"Red\" MapsTo \"Crimson\" }\n"
          "}\n");
    // A's route Size becomes Length in the first revision, and as A is now B, this file takes
    // Length on to Extent. It has no route for Entries, so what the pattern produced passes
    // through unchanged.
    Write("rev2.txt",
          "Version \"2\" Class \"B\" MapsTo \"C\" { Route \"Length\" MapsTo \"Extent\" }");
    // The model lets Entries(Key).Length be followed: Entries on class A leads to Entry, which has
    // the attribute length. The lower-case "a" and "length" also require that names match whatever
    // their case. Extent appears nowhere in it, so the first row shows that a plain route is not
    // held to the model.
    Write(
        "model.json",
        R"({"classes": {"a": {"attributes": {"Entries": "Entry"}}, "Entry": {"attributes": {"length": ""}}}})");
    struct Case {
        const char* Query;
        bool WithModel;
        const char* Expected;
    };
    // The pattern carries the index over: "Items(Key).Size" matches "Items(*).Size" and gives
    // "Entries(Key).Length" with the same Key. "Blue" has no mapping in the route's option list,
    // so it gives null and still exits with 0.
    const Case cases[] = {
        {"route A Size", true, R"({"query":["route","A","Size"],"result":"Extent"})"},
        {"route A Size", false, R"({"query":["route","A","Size"],"result":"Extent"})"},
        {"route A \"Items(Key).Size\"", true,
         R"({"query":["route","A","Items(Key).Size"],"result":"Entries(Key).Length"})"},
        // Without a model nothing validates what a pattern produces.
        {"route A \"Items(Key).Size\"", false,
         R"({"query":["route","A","Items(Key).Size"],"result":null})"},
        {"route-option A Colour Red", true,
         R"({"query":["route-option","A","Colour","Red"],"result":"Crimson"})"},
        {"route-option A Colour Blue", true,
         R"({"query":["route-option","A","Colour","Blue"],"result":null})"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(std::string(test_case.Query) + (test_case.WithModel ? " with model" : ""));
        // Without a model the option is left out altogether rather than passed with an empty path.
        std::string model =
            test_case.WithModel ? "--model \"" + Text(folder_ / "model.json") + "\" " : "";
        Outcome run =
            Tqmigrate("query --format json " + model + LoadFile() + " " + test_case.Query);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, std::string(test_case.Expected) + "\n");
    }
}

// The plant example's routes that end with an indexed step: the answer ends with the index,
// as the route asked for did.
TEST_P(TqmigrateTest, ThePlantsRoutesEndWithTheirLastIndex) {
    // The fixture has already put a load.txt in the folder, and copy_file fails on an existing
    // target unless told to overwrite it. LoadFile() then names the plant's load file instead of
    // the fixture's.
    for (const char* file : {"load.txt", "rev2_0.txt", "rev3_0.txt", "rev3_1.txt", "model.json"}) {
        fs::copy_file(fs::path(TQ_PLANT_EXAMPLES) / file, folder_ / file,
                      fs::copy_options::overwrite_existing);
    }
    struct Case {
        const char* Route;
        const char* Expected;
    };
    // The first two routes end in the index itself and the last two go on to an attribute.
    // Impellers keeps its name while Motors becomes Drives, so the index must survive both an
    // unchanged step and a renamed one: Motors(1) gives Drives(1).
    const Case cases[] = {
        {"Impellers(2)", "Impellers(2)"},
        {"Motors(1)", "Drives(1)"},
        {"Impellers(2).Diameter", "Impellers(2).OuterDiameter"},
        {"Motors(1).Power", "Drives(1).RatedPower"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Route);
        Outcome run = Tqmigrate("query --model \"" + Text(folder_ / "model.json") + "\" " +
                                LoadFile() + " route Pump \"" + test_case.Route + "\"");
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, std::string(test_case.Expected) + "\n");
    }
}

// The model is refused before any query is answered, with exit code 2 rather than the 1 of a
// failed load. The complaint must also name the file that was given.
TEST_P(TqmigrateTest, AModelThatCannotBeReadIsAUsageError) {
    Write("broken.json", "{\"classes\": ");
    // This is valid JSON of the wrong shape: "superclasses" is a string where an array is
    // required, so the message can name the class and the member.
    Write("wrong.json", "{\"classes\": {\"A\": {\"superclasses\": \"S\"}}}");
    fs::create_directory(folder_ / "folder.json");
    struct Case {
        std::string Model;
        const char* Complaint;
    };
    // A vector, because further cases are added below on the platforms that can make them. The
    // paths are built at run time, so Model is a std::string that owns its text.
    std::vector<Case> cases = {
        {Text(folder_ / "missing.json"), "cannot read the model file"},
        {Text(folder_ / "broken.json"), "is not valid JSON"},
        {Text(folder_ / "wrong.json"), "\"superclasses\" of class \"A\" must be an array"},
        {Text(folder_ / "folder.json"), "it is not a regular file"},
    };
#if !defined(_WIN32)
    // Nothing ever writes into the FIFO: opening it to read would wait for ever.
    ASSERT_EQ(mkfifo(Text(folder_ / "fifo.json").c_str(), 0600), 0);
    cases.push_back({Text(folder_ / "fifo.json"), "it is not a regular file"});
#endif
#if defined(__linux__)
    // A regular file whose reading fails: the program's own memory at offset 0, never mapped.
    cases.push_back({"/proc/self/mem", "cannot read the model file /proc/self/mem: "});
#endif
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Model);
        Outcome run =
            Tqmigrate("query --model \"" + test_case.Model + "\" " + LoadFile() + " class A");
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_NE(run.Err.find(test_case.Complaint), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find(test_case.Model), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
}

// The component's file is the one beside tqmigrate unless --component names another; a file
// that cannot serve is named in one line with the code and the system's message for it.
TEST_P(TqmigrateTest, TheComponentFileIsLoadedAndItsFailuresNamed) {
    Outcome beside = Tqmigrate("query " + LoadFile() + " class A");
    EXPECT_EQ(beside.ExitCode, 0) << beside.Err;
    EXPECT_EQ(beside.Out, "C\n");
    // The same file family reached by an explicit path must give the same answer as the default,
    // which shows that --component is accepted and loaded, not merely parsed.
    Outcome named = Tqmigrate("query --component \"" + std::string(TQ_COMPONENT_PATH) + "\" " +
                              LoadFile() + " class A");
    EXPECT_EQ(named.ExitCode, 0) << named.Err;
    EXPECT_EQ(named.Out, "C\n");

    struct Case {
        const char* Name;
        std::string File;
        std::string Expected;  // the start of the line
    };
    const std::string missing = Text(folder_ / "no-such-component.bin");
    const std::string not_a_library = Text(folder_ / "rev1.txt");
    // The expected texts are prefixes, since the system's message after the code is not fixed
    // here. For the text file even the end of the code is left open, and only its first digits are
    // compared.
    const Case cases[] = {
        {"a missing file", missing,
         "tqmigrate: cannot load the component " + missing + ": error 0x8007007e: "},
        {"a text file", not_a_library,
         "tqmigrate: cannot load the component " + not_a_library + ": error 0x8007"},
        {"a library without a class object", TQ_LIBRARY_WITHOUT_CLASS_OBJECT,
         "tqmigrate: no entry point DllGetClassObject in " +
             std::string(TQ_LIBRARY_WITHOUT_CLASS_OBJECT) + ": error 0x8007007f: "},
    };
    // Both commands need the service, so both must fail alike: exit code 4, nothing on standard
    // output and the same line on standard error.
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        for (const char* command : {"load ", "query "}) {
            Outcome run =
                Tqmigrate(command + std::string("--component \"") + test_case.File + "\" " +
                          LoadFile() + (std::string(command) == "query " ? " class A" : ""));
            EXPECT_EQ(run.ExitCode, 4);
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(run.Err.rfind(test_case.Expected, 0), 0U) << run.Err;
            // One line, with the system's message after the code.
            EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << run.Err;
            // The added 1 stands for the newline, so some text must follow the prefix. It also
            // rules out an empty output, for which the one-line check above would hold, as both of
            // its sides would then be npos.
            EXPECT_GT(run.Err.size(), test_case.Expected.size() + 1) << run.Err;
        }
    }
}

#if !defined(_WIN32)
// Built on the fixture without a binding parameter, so its case is a TEST_F and runs once. It
// depends on the shell's ulimit and on SIGXFSZ, hence the restriction to POSIX.
class TqmigrateFileSizeLimitTest : public tq::test::TqmigrateFixture {};

// A revision log that reaches the file size limit fails the load with the system's code for it,
// where the limit's signal would end tqmigrate before it said anything.
TEST_F(TqmigrateFileSizeLimitTest, ALogBeyondTheLimitFailsTheLoadWithItsCode) {
    // The number of classes has to outgrow the larger reading of the limit below: 64 blocks of
    // 1,024 bytes are 65,536 bytes, which 3,000 classes pass once the log spends 22 bytes on each.
    // With fewer classes the log might fit and the load succeed.
    std::string classes;
    for (int index = 0; index < 3000; ++index) {
        classes +=
            "Class \"C" + std::to_string(index) + "\" MapsTo \"D\" { Route \"x\" MapsTo \"y\" }\n";
    }
    Write("rev1.txt", "Version \"1\"\n" + classes);
    // 64 blocks of 512 bytes (or of 1,024 in some shells): room for tqmigrate's output, not for
    // the log of 3,000 classes. tqmigrate inherits the signal's disposition from this process,
    // which whoever started the tests may have left ignored.
    shell_setup_ = "ulimit -f 64; ";
    // An ignored signal stays ignored across exec, and a write past the limit would then merely
    // fail, whatever tqmigrate did about the signal. Setting the default here makes the run depend
    // on tqmigrate's own handling. The earlier disposition is put back straight after the run.
    auto previous_handler = std::signal(SIGXFSZ, SIG_DFL);
    Outcome run = Tqmigrate("load --format json " + LoadFile());
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    EXPECT_EQ(run.Out.rfind("{\"loaded\":false,\"error\":{\"hresult\":\"0x800700df\"", 0), 0U)
        << run.Out;
    EXPECT_NE(run.Out.find("Can't write to file\\\" HR=\\\"0x800700df\\\""), std::string::npos)
        << run.Out;
    // A failed load must not leave a partly written log that could be taken for a complete one.
    EXPECT_FALSE(fs::exists(folder_ / "MigrationRevision.log"));
}
#endif

// Check works on the files alone, so there is no binding to vary and the cases run once, as
// TEST_F.
class TqmigrateCheckTest : public tq::test::TqmigrateFixture {};

// tqmigrate check on the fixture's files: findings for people and as JSON Lines, and its exit
// codes, without a service.
TEST_F(TqmigrateCheckTest, ReportsFindingsAsTextAndJsonWithTheirExitCodes) {
    Outcome clean = Tqmigrate("check " + LoadFile());
    EXPECT_EQ(clean.ExitCode, 0) << clean.Err;
    EXPECT_EQ(clean.Out, "");

    Write("rev2.txt",
          "Version \"2\"\n"
          "Class \"B\" MapsTo \"C\" { Route \"Length\" MapsTo \"Extent\" }\n"
          "# the rest\n"
          "Class \"D\" MapsTo \"E\" { Route \"x\" MapsTo \"y\" }\n");
    const std::string rev2 = Text(folder_ / "rev2.txt");
    const std::string message =
        "\"#\" does not start a comment: comments start with \"!\" and run to the end of the "
        "line. The load stops reading the file here without an error, so the rest is not read: "
        "2 lines (lines 3 to 4) holding 1 statement";
    Outcome text = Tqmigrate("check " + LoadFile());
    // A warning alone leaves the exit code at 0. With --strict, below, the same finding makes it
    // 1.
    EXPECT_EQ(text.ExitCode, 0) << text.Err;
    EXPECT_EQ(text.Out, rev2 + ":3:1: warning: " + message + " [hash-comment]\n");
    EXPECT_EQ(Tqmigrate("check --strict " + LoadFile()).ExitCode, 1);

    // Quotation marks are the only characters of this message that JSON must escape, so the loop
    // handles nothing else. A reworded message with a backslash or a line break would need more.
    std::string json_message;
    for (char character : message) {
        json_message += character == '"' ? std::string("\\\"") : std::string(1, character);
    }
    Outcome json = Tqmigrate("check --format json " + LoadFile());
    EXPECT_EQ(json.ExitCode, 0) << json.Err;
    // "related" is present even when there is nothing to relate, as an empty array, so readers of
    // the JSON Lines can rely on the member.
    EXPECT_EQ(json.Out, "{\"file\":\"" + Json(rev2) +
                            "\",\"line\":3,\"column\":1,\"severity\":\"warning\",\"name\":"
                            "\"hash-comment\",\"message\":\"" +
                            json_message + "\",\"related\":[]}\n");

    // An error, with its note as a related place.
    Write("rev1.txt", "Version \"1\"\nClass \"A\" MapsTo \"B\" { Route Size MapsTo \"L\" }\n");
    Outcome error = Tqmigrate("check --format json " + LoadFile());
    EXPECT_EQ(error.ExitCode, 1);
    // Column 30 is the S of Size: Route fills columns 24 to 28 and a space follows. The comparison
    // stops inside "related", so the place is required but its contents are left open. An error
    // gives exit code 1 without --strict.
    EXPECT_EQ(error.Out.rfind("{\"file\":\"" + Json(Text(folder_ / "rev1.txt")) +
                                  "\",\"line\":2,\"column\":30,\"severity\":\"error\",\"name\":"
                                  "\"syntax-error\",\"message\":\"expected a quoted name, found "
                                  "the word Size\",\"related\":[{\"file\":",
                              0),
              0U)
        << error.Out;

    for (const char* usage : {"check", "check --format xml LOAD", "check LOAD extra"}) {
        SCOPED_TRACE(usage);
        EXPECT_EQ(Tqmigrate(WithLoadFile(usage)).ExitCode, 2);
    }
    EXPECT_NE(Tqmigrate("check --help").Out.find("--strict"), std::string::npos);
}

// The fixture's load carries A through B to C with its route Size through Length to Extent.
TEST_F(TqmigrateCheckTest, ChecksTheMappingsAgainstTheLatestAndTheOldestModels) {
    // C has just the attribute that the route ends at, and the oldest model's Mass has no mapping
    // at all. Size is therefore accounted for as Extent, while Mass would have to exist on C under
    // its own name.
    Write("latest.json", R"({"classes": {"C": {"attributes": {"Extent": ""}}}})");
    Write("oldest.json", R"({"classes": {"A": {"attributes": {"Size": "", "Mass": ""}}}})");
    const std::string latest = "\"" + Text(folder_ / "latest.json") + "\"";
    const std::string oldest = "\"" + Text(folder_ / "oldest.json") + "\"";

    Outcome fine = Tqmigrate("check --model " + latest + " " + LoadFile());
    EXPECT_EQ(fine.ExitCode, 0) << fine.Out << fine.Err;
    EXPECT_EQ(fine.Out, "");

    // The whole output is compared, so Mass must be the one finding and Size must raise none. It
    // is placed at the old model's file without a line or column, unlike findings in mapping
    // files.
    Outcome lost = Tqmigrate("check --model " + latest + " --from " + oldest + " " + LoadFile());
    EXPECT_EQ(lost.ExitCode, 1) << lost.Err;
    EXPECT_EQ(lost.Out, Text(folder_ / "oldest.json") +
                            ": error: attribute Mass of class A of the old model is never "
                            "mapped, but the latest model does not have it on class C: C has no "
                            "attribute Mass [lost-attribute]\n");

    // C stays in the model but loses its attributes, so the finding is about the route and not
    // about an unknown class. It is placed at the mapping that leads to Extent, in rev2.txt.
    Write("latest.json", R"({"classes": {"C": {}}})");
    Outcome missing = Tqmigrate("check --model " + latest + " " + LoadFile());
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_EQ(missing.Out, Text(folder_ / "rev2.txt") +
                               ":2:24: error: route Length of class B maps to Extent on class C, "
                               "but the latest model does not have it: C has no attribute Extent "
                               "[unknown-route]\n");

    // The oldest model is measured against the latest, which must be given; an unreadable
    // model is a usage error like query's.
    EXPECT_EQ(Tqmigrate("check --from " + oldest + " " + LoadFile()).ExitCode, 2);
    // The file was never written, and the exit code is 2, which keeps a check that could not run
    // apart from one that found errors and exits with 1.
    EXPECT_EQ(
        Tqmigrate("check --model \"" + Text(folder_ / "none.json") + "\" " + LoadFile()).ExitCode,
        2);
}

}  // namespace
