// End-to-end runs of tqmigrate on fixture folders: its output lines and its exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <tqplatform/paths.h>
#include <tqplatform/process.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Text(const fs::path& path) {
    return tq::Utf16ToUtf8(tq::PathToOle(path));
}

// A fresh folder of mapping files per test, removed afterwards.
class TqmigrateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("tqmigrate_test_" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        folder_ = fs::canonical(folder_);
        Write("load.txt", "{\n  FileName \"rev1\"\n  FileName \"rev2\"\n}\n");
        Write("rev1.txt",
              "Version \"1\"\n"
              "Class \"A\" MapsTo \"B\" { Route \"Size\" MapsTo \"Length\" }\n"
              "Script \"S1\" AppliesTo { \"A\" }\n"
              "{ Enum \"E\" MapsTo \"F\" { Option \"x\" MapsTo \"y\" } }\n");
        Write("rev2.txt",
              "Version \"2\"\n"
              "Class \"B\" MapsTo \"C\" { Route \"Length\" MapsTo \"Extent\" }\n"
              "Script \"S2\" AppliesTo { \"A\" }\n"
              "{ Enum \"F\" MapsTo \"G\" { Option \"y\" MapsTo \"z\" } }\n");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void Write(const std::string& name, const std::string& content) {
        std::ofstream file(folder_ / name, std::ios::binary);
        file << content;
    }

    Outcome Tqmigrate(const std::string& arguments, const std::string& input = "") {
        Write("stdin.txt", input);
        const std::string command = "\"" + std::string(TQMIGRATE_PATH) + "\" " + arguments +
                                    " < \"" + Text(folder_ / "stdin.txt") + "\" > \"" +
                                    Text(folder_ / "stdout.txt") + "\" 2> \"" +
                                    Text(folder_ / "stderr.txt") + "\"";
        Outcome run;
        run.ExitCode = tq::RunCommand(command);
        run.Out = ReadWhole(folder_ / "stdout.txt");
        run.Err = ReadWhole(folder_ / "stderr.txt");
        // Text written on Windows ends its lines with CR LF.
        for (std::string* text : {&run.Out, &run.Err}) {
            std::string plain;
            for (std::size_t index = 0; index < text->size(); ++index) {
                if ((*text)[index] == '\r' && index + 1 < text->size() &&
                    (*text)[index + 1] == '\n') {
                    continue;
                }
                plain += (*text)[index];
            }
            *text = plain;
        }
        return run;
    }

    std::string LoadFile() const { return "\"" + Text(folder_ / "load.txt") + "\""; }
    std::string Json(const std::string& text) const {
        // Paths in JSON strings: backslashes (Windows separators) are escaped.
        std::string escaped;
        for (char character : text) {
            if (character == '\\') {
                escaped += '\\';
            }
            escaped += character;
        }
        return escaped;
    }

    fs::path folder_;
};

TEST_F(TqmigrateTest, LoadReportsTheLogItWrote) {
    Outcome run = Tqmigrate("load --format json " + LoadFile());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "{\"loaded\":true,\"log\":\"" +
                           Json(Text(folder_ / "MigrationRevision.log")) + "\"}\n");
    EXPECT_TRUE(fs::exists(folder_ / "MigrationRevision.log"));

    Outcome text = Tqmigrate("load " + LoadFile());
    EXPECT_EQ(text.ExitCode, 0);
    EXPECT_EQ(text.Out, "loaded " + Text(folder_ / "load.txt") +
                            "\nrevision log: " + Text(folder_ / "MigrationRevision.log") + "\n");
}

TEST_F(TqmigrateTest, QueriesFromTheCommandLine) {
    struct Case {
        const char* Query;
        const char* ExpectedJson;
        const char* ExpectedText;
    };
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

TEST_F(TqmigrateTest, QueriesFromStandardInputOneLineEach) {
    Outcome run = Tqmigrate("query --format json " + LoadFile(),
                            "class\tA\n\nenum-option\tF\ty\nclass\t\nscripts\tA\n");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out,
              "{\"query\":[\"class\",\"A\"],\"result\":\"C\"}\n"
              "{\"query\":[\"enum-option\",\"F\",\"y\"],\"result\":\"z\"}\n"
              "{\"query\":[\"class\",\"\"],\"result\":null}\n"
              "{\"query\":[\"scripts\",\"A\"],\"result\":[\"S1\",\"S2\"]}\n");
}

TEST_F(TqmigrateTest, BadInputLinesAreReportedAndTheRestAnswered) {
    Outcome run =
        Tqmigrate("query --format json " + LoadFile(), "colour\tA\tSize\nclass\tA\nenum\n");
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "{\"query\":[\"class\",\"A\"],\"result\":\"C\"}\n");
    EXPECT_NE(run.Err.find("line 1: unknown query kind 'colour'"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("line 3: usage: enum NAME"), std::string::npos) << run.Err;
}

TEST_F(TqmigrateTest, FailedLoadsReportTheErrorChain) {
    Write("load.txt", "FileName \"rev1\"\n");  // no closing brace
    const std::string line =
        "<TQError Desc=\\\"Syntax Error at keyword  on Line 2  was expecting keyword FileName\\\" "
        "HR=\\\"0x80040200\\\" />";
    const std::string expected =
        "{\"loaded\":false,\"error\":{\"hresult\":\"0x80040200\",\"source\":"
        "\"TQMigrationSvcs::LoadRevisionMappingFiles\",\"description\":\"" +
        line + "\\r\\n" + line + "\"}}\n";
    for (const char* command : {"load --format json ", "query --format json "}) {
        SCOPED_TRACE(command);
        Outcome run = Tqmigrate(command + LoadFile() +
                                (std::string(command).rfind("query", 0) == 0 ? " class A" : ""));
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, expected);
    }

    Outcome text = Tqmigrate("load " + LoadFile());
    EXPECT_EQ(text.ExitCode, 1);
    EXPECT_EQ(
        text.Out.rfind("load failed: error 0x80040200 in "
                       "TQMigrationSvcs::LoadRevisionMappingFiles\n  <TQError Desc=\"Syntax Error",
                       0),
        0U)
        << text.Out;
}

TEST_F(TqmigrateTest, AMissingLoadFileIsTheSystemsError) {
    Outcome run = Tqmigrate("load --format json \"" + Text(folder_ / "missing.txt") + "\"");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out.rfind("{\"loaded\":false,\"error\":{\"hresult\":\"0x80070002\",\"source\":"
                            "\"TQMigrationSvcs::LoadRevisionMappingFiles\",\"description\":\"<"
                            "TQError Desc=\\\"Unable to open file ",
                            0),
              0U)
        << run.Out;
}

TEST_F(TqmigrateTest, UsageErrorsExitWithTwo) {
    const char* cases[] = {
        "",
        "frobnicate",
        "load",
        "load --format xml load.txt",
        "query LOAD class",
        "query LOAD class A B",
        "query LOAD colour A",
    };
    for (const char* arguments : cases) {
        SCOPED_TRACE(arguments);
        std::string with_file = arguments;
        if (std::size_t at = with_file.find("LOAD"); at != std::string::npos) {
            with_file.replace(at, 4, LoadFile());
        }
        Outcome run = Tqmigrate(with_file);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_FALSE(run.Err.empty());
    }
}

TEST_F(TqmigrateTest, HelpExplainsEveryCommand) {
    for (const char* arguments : {"--help", "load --help", "query --help"}) {
        SCOPED_TRACE(arguments);
        Outcome run = Tqmigrate(arguments);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_NE(run.Out.find("Usage"), std::string::npos) << run.Out;
    }
    EXPECT_NE(Tqmigrate("query --help").Out.find("enum-option ENUM OPTION"), std::string::npos);
}

TEST_F(TqmigrateTest, RouteQueriesAskTheClassModel) {
    Write("load.txt", "FileName \"rev1\" FileName \"rev2\" }");
    Write("rev1.txt",
          "Version \"1\"\n"
          "Class \"A\" MapsTo \"B\" {\n"
          "  Route \"Size\" MapsTo \"Length\"\n"
          "  Route \"Items(*).Size\" MapsTo \"Entries(*).Length\"\n"
          "  Route \"Colour\" MapsTo \"Colour\" { Option \"Red\" MapsTo \"Crimson\" }\n"
          "}\n");
    Write("rev2.txt",
          "Version \"2\" Class \"B\" MapsTo \"C\" { Route \"Length\" MapsTo \"Extent\" }");
    Write(
        "model.json",
        R"({"classes": {"a": {"attributes": {"Entries": "Entry"}}, "Entry": {"attributes": {"length": ""}}}})");
    struct Case {
        const char* Query;
        bool WithModel;
        const char* Expected;
    };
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
        std::string model =
            test_case.WithModel ? "--model \"" + Text(folder_ / "model.json") + "\" " : "";
        Outcome run =
            Tqmigrate("query --format json " + model + LoadFile() + " " + test_case.Query);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, std::string(test_case.Expected) + "\n");
    }
}

TEST_F(TqmigrateTest, AModelThatCannotBeReadIsAUsageError) {
    Write("broken.json", "{\"classes\": ");
    Write("wrong.json", "{\"classes\": {\"A\": {\"superclasses\": \"S\"}}}");
    struct Case {
        const char* File;
        const char* Complaint;
    };
    const Case cases[] = {
        {"missing.json", "cannot read the model file"},
        {"broken.json", "is not valid JSON"},
        {"wrong.json", "\"superclasses\" of class \"A\" must be an array"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.File);
        Outcome run = Tqmigrate("query --model \"" + Text(folder_ / test_case.File) + "\" " +
                                LoadFile() + " class A");
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_NE(run.Err.find(test_case.Complaint), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find(test_case.File), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
}

}  // namespace
