// tqmigrate as scripts and pipelines use it: one output line for every line of standard input,
// answers on standard output and everything else on standard error, exit codes to branch on,
// the revision log's place, the progress of a load and the counts of what was loaded. Each
// case runs with the service called early-bound and late-bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "tqmigrate_runner.h"

#ifndef TQ_OLDER_COMPONENT_PATH
#error "the build names the older test component in TQ_OLDER_COMPONENT_PATH"
#endif

namespace {

namespace fs = std::filesystem;
using tq::test::Outcome;
using tq::test::Text;

class TqmigratePipelineTest : public tq::test::BoundTqmigrateFixture {
  protected:
    static std::string OlderComponent() {
        return "--component \"" + std::string(TQ_OLDER_COMPONENT_PATH) + "\" ";
    }
};

INSTANTIATE_TEST_SUITE_P(Bindings, TqmigratePipelineTest,
                         ::testing::Values(tq::test::kEarlyBound, tq::test::kLateBound),
                         tq::test::BindingName);

constexpr const char* kKinds = "(kinds: class, enum, enum-option, scripts, route, route-option)";

// Each line of a batch, and the one line that answers it in JSON and in text. The batch has
// lines to skip before every case, so the numbers count those too.
TEST_P(TqmigratePipelineTest, EveryInputLineGetsExactlyOneLineInOrder) {
    struct Case {
        std::string Input;
        std::string Json;  // with N for the line's number
        std::string Text;
    };
    const std::vector<Case> cases = {
        {"class\tA", R"({"query":["class","A"],"result":"C"})", "C"},
        {"class\tCaf\xE9",
         R"({"line":N,"error":{"kind":"invalid-utf8","message":"field 2 is not valid UTF-8: )"
         R"(byte 0xE9 at byte 4 of the field"}})",
         "line N: error: field 2 is not valid UTF-8: byte 0xE9 at byte 4 of the field"},
        {"route\tA\tItems((3)",
         R"({"line":N,"error":{"kind":"malformed-route","message":"the route text \"Items((3)\" )"
         R"(has unbalanced brackets: a \"(\" at character 7 opens an index inside another )"
         R"(index"}})",
         "line N: error: the route text \"Items((3)\" has unbalanced brackets: a \"(\" at "
         "character 7 opens an index inside another index"},
        {"route\tA\tSize.",
         R"({"line":N,"error":{"kind":"malformed-route","message":"the route text \"Size.\" has )"
         R"(an empty step: it ends with \".\", after its last step"}})",
         "line N: error: the route text \"Size.\" has an empty step: it ends with \".\", after "
         "its last step"},
        {"route\tA\tNothing", R"({"query":["route","A","Nothing"],"result":null})", "(not mapped)"},
        {"colour\tA",
         std::string(R"({"line":N,"error":{"kind":"unknown-kind","message":"unknown query )"
                     R"(kind 'colour' )") +
             kKinds + "\"}}",
         std::string("line N: error: unknown query kind 'colour' ") + kKinds},
        {"enum\tE\tF",
         R"({"line":N,"error":{"kind":"field-count","message":"usage: enum NAME: the )"
         R"(enumeration's name in the latest revision"}})",
         "line N: error: usage: enum NAME: the enumeration's name in the latest revision"},
        {"route-option\tA\tSize",
         R"({"line":N,"error":{"kind":"field-count","message":"usage: route-option CLASS )"
         R"(ROUTE OPTION: the name of an option of the value the route reaches"}})",
         "line N: error: usage: route-option CLASS ROUTE OPTION: the name of an option of the "
         "value the route reaches"},
        {"enum-option\tE\tx", R"({"query":["enum-option","E","x"],"result":"z"})", "z"},
    };
    const char* const skipped[] = {"", "# a comment", " \t ", "#class\tA"};
    std::string input;
    std::string expected_json;
    std::string expected_text;
    int number = 0;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        input += std::string(skipped[index % std::size(skipped)]) + "\n";
        ++number;
        input += cases[index].Input + (index % 2 == 0 ? "\n" : "\r\n");
        ++number;
        auto numbered = [&](std::string line) {
            if (std::size_t at = line.find('N');
                at != std::string::npos && line.rfind("line N", 0) == 0) {
                line.replace(at, 1, std::to_string(number));
            } else if (std::size_t json_at = line.find("\"line\":N");
                       json_at != std::string::npos) {
                line.replace(json_at + 7, 1, std::to_string(number));
            }
            return line + "\n";
        };
        expected_json += numbered(cases[index].Json);
        expected_text += numbered(cases[index].Text);
    }

    Outcome json = Tqmigrate("query --format json " + LoadFile(), input);
    EXPECT_EQ(json.ExitCode, 2) << json.Err;
    EXPECT_EQ(json.Out, expected_json);
    // For people, the bad lines on standard error as well.
    EXPECT_NE(json.Err.find("tqmigrate: standard input line 4: field 2 is not valid UTF-8"),
              std::string::npos)
        << json.Err;

    Outcome text = Tqmigrate("query " + LoadFile(), input);
    EXPECT_EQ(text.ExitCode, 2) << text.Err;
    EXPECT_EQ(text.Out, expected_text);
}

TEST_P(TqmigratePipelineTest, OnlySkippedAndGoodLinesExitWithZero) {
    Outcome run = Tqmigrate("query " + LoadFile(), "# queries\n\nclass\tA\n  \n#x\tA\nenum\tE\n");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "C\nG\n");
    EXPECT_EQ(run.Err, "");
}

// A query that the service fails keeps its line, and its code 3 wins over a bad line's 2.
TEST_P(TqmigratePipelineTest, AFailedQueryHasItsLineAndWinsTheExitCode) {
    const std::string input = "class\tUnanswerable\nfoo\nclass\tA\n";
    Outcome json = Tqmigrate("query --format json " + OlderComponent() + LoadFile(), input);
    EXPECT_EQ(json.ExitCode, 3) << json.Err;
    EXPECT_EQ(json.Out,
              "{\"query\":[\"class\",\"Unanswerable\"],\"error\":{\"hresult\":\"0x80004005\","
              "\"source\":\"TQOlderMigrationSvcs::MapClass\",\"description\":\"The older "
              "component cannot answer this class\"}}\n"
              "{\"line\":2,\"error\":{\"kind\":\"unknown-kind\",\"message\":\"unknown query kind "
              "'foo' " +
                  std::string(kKinds) +
                  "\"}}\n"
                  "{\"query\":[\"class\",\"A\"],\"result\":\"C\"}\n");

    Outcome text = Tqmigrate("query " + OlderComponent() + LoadFile(), input);
    EXPECT_EQ(text.ExitCode, 3) << text.Err;
    EXPECT_EQ(text.Out,
              "line 1: error: query failed: error 0x80004005 (E_FAIL) in "
              "TQOlderMigrationSvcs::MapClass\n"
              "line 2: error: unknown query kind 'foo' " +
                  std::string(kKinds) + "\nC\n");
    // The chain for people on standard error.
    EXPECT_NE(text.Err.find("line 1: query 'class Unanswerable' failed: error 0x80004005 (E_FAIL) "
                            "in TQOlderMigrationSvcs::MapClass\n  The older component cannot "
                            "answer this class\n"),
              std::string::npos)
        << text.Err;

    Outcome single = Tqmigrate("query " + OlderComponent() + LoadFile() + " class Unanswerable");
    EXPECT_EQ(single.ExitCode, 3);
    EXPECT_EQ(single.Out,
              "error: query failed: error 0x80004005 (E_FAIL) in TQOlderMigrationSvcs::MapClass\n");
}

// A route given on the command line that nothing maps is read by the same rules: a usage error.
TEST_P(TqmigratePipelineTest, AMalformedRouteOnTheCommandLineIsAUsageError) {
    for (const char* route : {"Items((3)", "Items(3", "Size..Length", "(3).Size"}) {
        SCOPED_TRACE(route);
        Outcome run = Tqmigrate("query " + LoadFile() + " route A \"" + route + "\"");
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find(std::string("the route text \"") + route + "\""), std::string::npos)
            << run.Err;
    }
    Outcome fine = Tqmigrate("query " + LoadFile() + " route A \"Items(*).Size\"");
    EXPECT_EQ(fine.ExitCode, 0) << fine.Err;
}

// A route that is no route by the rules of route texts may still be mapped word for word by an
// exact route mapping: its answer is given, on standard input and on the command line alike.
TEST_P(TqmigratePipelineTest, AMalformedRouteThatAMappingNamesIsAnswered) {
    Write("load.txt", "{ FileName \"odd\" }\n");
    Write("odd.txt",
          "Version \"1\"\nClass \"A\" MapsTo \"A\" { Route \"Items((3)\" MapsTo \"Items(3)\" "
          "Route \"Size.\" MapsTo \"Size\" }\n");
    Outcome batch =
        Tqmigrate("query --format json " + LoadFile(), "route\tA\tItems((3)\nroute\tA\tSize.\n");
    EXPECT_EQ(batch.ExitCode, 0) << batch.Err;
    EXPECT_EQ(batch.Out,
              "{\"query\":[\"route\",\"A\",\"Items((3)\"],\"result\":\"Items(3)\"}\n"
              "{\"query\":[\"route\",\"A\",\"Size.\"],\"result\":\"Size\"}\n");
    Outcome single = Tqmigrate("query " + LoadFile() + " route A \"Items((3)\"");
    EXPECT_EQ(single.ExitCode, 0) << single.Err;
    EXPECT_EQ(single.Out, "Items(3)\n");
    // What nothing maps is still no route.
    Outcome unmapped = Tqmigrate("query " + LoadFile() + " route A \"Items((4)\"");
    EXPECT_EQ(unmapped.ExitCode, 2);
    EXPECT_EQ(unmapped.Out, "");
}

// A failed load: the JSON reader's object on standard output, the report for people on
// standard error in both formats.
TEST_P(TqmigratePipelineTest, AFailedLoadGoesToStandardErrorForPeople) {
    Write("load.txt", "FileName \"rev1\"\n");
    struct Case {
        const char* Format;
        bool JsonOnStandardOutput;
    };
    for (const Case& test_case : {Case{"", false}, Case{"--format json ", true}}) {
        for (const char* command : {"load ", "query "}) {
            SCOPED_TRACE(std::string(command) + test_case.Format);
            Outcome run = Tqmigrate(command + std::string(test_case.Format) + LoadFile() +
                                    (std::string(command) == "query " ? " class A" : ""));
            EXPECT_EQ(run.ExitCode, 1);
            EXPECT_EQ(run.Out.rfind("{\"loaded\":false,", 0) == 0, test_case.JsonOnStandardOutput)
                << run.Out;
            if (!test_case.JsonOnStandardOutput) {
                EXPECT_EQ(run.Out, "");
            }
            EXPECT_NE(run.Err.find(":2:1: error: the load file's closing brace is missing"),
                      std::string::npos)
                << run.Err;
            EXPECT_NE(run.Err.find("load failed: error 0x80040200 in "
                                   "TQMigrationSvcs::LoadRevisionMappingFiles\n"),
                      std::string::npos)
                << run.Err;
        }
    }
}

// Where the revision log goes: beside the load file, at the path given, or nowhere.
TEST_P(TqmigratePipelineTest, TheLogGoesWhereTheOptionsSay) {
    const fs::path beside = folder_ / "MigrationRevision.log";
    const fs::path elsewhere = folder_ / "logs" / "revisions.log";
    fs::create_directory(folder_ / "logs");
    struct Case {
        std::string Options;
        fs::path Log;  // empty: none
    };
    const Case cases[] = {
        {"", beside},
        {"--log \"" + Text(elsewhere) + "\" ", elsewhere},
        {"--no-log ", fs::path()},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Options);
        fs::remove(beside);
        fs::remove(elsewhere);
        Outcome run = Tqmigrate("load --format json " + test_case.Options + LoadFile());
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        const std::string log_json =
            test_case.Log.empty() ? "null" : "\"" + Json(Text(test_case.Log)) + "\"";
        EXPECT_EQ(run.Out.rfind("{\"loaded\":true,\"log\":" + log_json + ",\"summary\":{", 0), 0U)
            << run.Out;
        EXPECT_EQ(fs::exists(beside), test_case.Log == beside);
        EXPECT_EQ(fs::exists(elsewhere), test_case.Log == elsewhere);
        if (!test_case.Log.empty()) {
            // After the byte order mark that the log starts with.
            EXPECT_EQ(tq::test::ReadWhole(test_case.Log)
                          .rfind("\xEF\xBB\xBFMigration Revision "
                                 "Output ",
                                 0),
                      0U);
        }
        Outcome text = Tqmigrate("load " + test_case.Options + LoadFile());
        EXPECT_EQ(text.ExitCode, 0) << text.Err;
        EXPECT_NE(text.Out.find(
                      "\nrevision log: " +
                      (test_case.Log.empty() ? std::string("none") : Text(test_case.Log)) + "\n"),
                  std::string::npos)
            << text.Out;
        // Queries see the same load whichever way it went.
        Outcome query = Tqmigrate("query " + test_case.Options + LoadFile() + " class A");
        EXPECT_EQ(query.ExitCode, 0) << query.Err;
        EXPECT_EQ(query.Out, "C\n");
    }
    Outcome both = Tqmigrate("load --no-log --log \"" + Text(elsewhere) + "\" " + LoadFile());
    EXPECT_EQ(both.ExitCode, 2);
    EXPECT_NE(both.Err.find("excludes"), std::string::npos) << both.Err;
}

// Mapping files where no log can be written beside them: the default load fails there, and
// loads with --no-log or with --log elsewhere.
TEST_P(TqmigratePipelineTest, FilesWhereNoLogCanBeWrittenLoadWithoutALogBesideThem) {
    // A folder under the log's name cannot be written as a file, by any user.
    fs::create_directory(folder_ / "MigrationRevision.log");
    const fs::path elsewhere = folder_.parent_path() / (folder_.filename().string() + ".log");
#if !defined(_WIN32)
    // And a folder that only its owner's privileges could write into.
    fs::permissions(folder_,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
#endif
    Outcome beside = Tqmigrate("load " + LoadFile());
    EXPECT_EQ(beside.ExitCode, 1);
    for (const std::string& options :
         {std::string("--no-log "), "--log \"" + Text(elsewhere) + "\" "}) {
        SCOPED_TRACE(options);
        Outcome run = Tqmigrate("query " + options + LoadFile(), "class\tA\n");
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, "C\n");
    }
    EXPECT_TRUE(fs::exists(elsewhere));
    fs::remove(elsewhere);
#if !defined(_WIN32)
    fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
#endif
}

TEST_P(TqmigratePipelineTest, ProgressShowsWhenForcedAndNeverOtherwiseOffATerminal) {
    const std::string steps =
        "tqmigrate: loading: 0 of 2 files read\n"
        "tqmigrate: loading: 1 of 2 files read\n"
        "tqmigrate: loading: 2 of 2 files read\n";
    struct Case {
        const char* Options;
        bool Shown;
    };
    for (const Case& test_case : {Case{"--progress ", true}, Case{"--no-progress ", false},
                                  Case{"", false}, Case{"--progress --no-log ", true}}) {
        for (const char* command : {"load ", "query "}) {
            SCOPED_TRACE(std::string(command) + test_case.Options);
            Outcome run =
                Tqmigrate(command + std::string(test_case.Options) + LoadFile(), "class\tA\n");
            EXPECT_EQ(run.ExitCode, 0) << run.Err;
            EXPECT_EQ(run.Err, test_case.Shown ? steps : "");
        }
    }
    // The beside log of a load that shows its progress is the log of every other load.
    Outcome shown = Tqmigrate("load --progress " + LoadFile());
    EXPECT_TRUE(fs::exists(folder_ / "MigrationRevision.log"));
    EXPECT_EQ(shown.Out, Tqmigrate("load " + LoadFile()).Out);
    EXPECT_EQ(Tqmigrate("load --progress --no-progress " + LoadFile()).ExitCode, 2);
}

// What the plant example loads, counted by the service.
TEST_P(TqmigratePipelineTest, LoadCountsWhatThePlantExampleHolds) {
    for (const char* file : {"load.txt", "rev2_0.txt", "rev3_0.txt", "rev3_1.txt"}) {
        fs::copy_file(fs::path(TQ_PLANT_EXAMPLES) / file, folder_ / file,
                      fs::copy_options::overwrite_existing);
    }
    Outcome json = Tqmigrate("load --format json --no-log " + LoadFile());
    EXPECT_EQ(json.ExitCode, 0) << json.Err;
    EXPECT_EQ(json.Out,
              "{\"loaded\":true,\"log\":null,\"summary\":{\"files\":3,\"revisions\":3,"
              "\"classes\":9,\"routes\":12,\"enumerations\":4,\"options\":8,\"scripts\":4,"
              "\"duplicates\":1}}\n");
    Outcome text = Tqmigrate("load --no-log " + LoadFile());
    EXPECT_NE(text.Out.find("\nsummary: files 3, revisions 3, classes 9, routes 12, "
                            "enumerations 4, options 8, scripts 4, duplicates 1\n"),
              std::string::npos)
        << text.Out;
}

// A component without ITQMigrationSvcs2: loads and queries as before, without the counts, and
// refuses the options that need the second interface in one line naming both.
TEST_P(TqmigratePipelineTest, AnOlderComponentSaysWhatItCannotDo) {
    Outcome load = Tqmigrate("load --format json " + OlderComponent() + LoadFile());
    EXPECT_EQ(load.ExitCode, 0) << load.Err;
    EXPECT_EQ(load.Out, "{\"loaded\":true,\"log\":\"" +
                            Json(Text(folder_ / "MigrationRevision.log")) + "\"}\n");
    EXPECT_EQ(load.Err,
              "tqmigrate: note: the component has no ITQMigrationSvcs2: the counts of what was "
              "loaded are not known\n");
    Outcome query = Tqmigrate("query " + OlderComponent() + LoadFile(), "class\tA\n");
    EXPECT_EQ(query.ExitCode, 0) << query.Err;
    EXPECT_EQ(query.Out, "C\n");

    struct Case {
        std::string Options;
        std::string Option;
    };
    const Case cases[] = {
        {"--no-log ", "--no-log"},
        {"--log \"" + Text(folder_ / "other.log") + "\" ", "--log"},
    };
    for (const Case& test_case : cases) {
        for (const char* command : {"load ", "query "}) {
            SCOPED_TRACE(command + test_case.Options);
            Outcome run = Tqmigrate(command + test_case.Options + OlderComponent() + LoadFile(),
                                    "class\tA\n");
            EXPECT_EQ(run.ExitCode, 4);
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(run.Err, "tqmigrate: " + test_case.Option +
                                   " needs the interface ITQMigrationSvcs2, which this component "
                                   "does not have\n");
        }
    }
    EXPECT_FALSE(fs::exists(folder_ / "other.log"));
    Outcome progress = Tqmigrate("load --progress " + OlderComponent() + LoadFile());
    EXPECT_EQ(progress.ExitCode, 0) << progress.Err;
    EXPECT_NE(progress.Err.find("tqmigrate: note: the component has no ITQMigrationSvcs2: its "
                                "load shows no progress\n"),
              std::string::npos)
        << progress.Err;
}

class TqmigrateVersionTest : public tq::test::TqmigrateFixture {};

TEST_F(TqmigrateVersionTest, NamesTheToolTheComponentAndThePlatform) {
    Outcome run = Tqmigrate("--version");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const std::string component = std::string(TQ_COMPONENT_PATH);
    const std::string first = "tqmigrate " TQ_PROJECT_VERSION
                              "\ncomponent: TQMigrationSvcs "
                              "380.0 (TQMigrationSvcs Version 38.0) in ";
    EXPECT_EQ(run.Out.rfind(first, 0), 0U) << run.Out;
    EXPECT_NE(run.Out.find("\nplatform: "), std::string::npos) << run.Out;
    EXPECT_EQ(Tqmigrate("--version --component \"" + component + "\"").Out, run.Out);

    // A file without a type library, and one that is missing: the component's line says why.
    for (const std::string& file :
         {std::string(TQ_OLDER_COMPONENT_PATH), Text(folder_ / "missing.so")}) {
        SCOPED_TRACE(file);
        Outcome unread = Tqmigrate("--version --component \"" + file + "\"");
        EXPECT_EQ(unread.ExitCode, 0);
        EXPECT_NE(unread.Out.find("\ncomponent: unknown: cannot read the type library of " + file +
                                  ": error 0x"),
                  std::string::npos)
            << unread.Out;
    }
    EXPECT_EQ(Tqmigrate("--component x").ExitCode, 2);
}

}  // namespace
