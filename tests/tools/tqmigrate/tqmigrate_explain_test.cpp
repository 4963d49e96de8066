// End-to-end runs of `tqmigrate explain`: its answers against the component's own answers to
// `tqmigrate query`, and the steps it gives for each kind of decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <tqplatform/oletext.h>

#include "generator.h"
#include "tqmigrate_runner.h"

namespace {

namespace fs = std::filesystem;
using tq::test::Outcome;
using tq::test::Text;

// Each word in double quotes, as the shell passes it on unchanged.
std::string Quoted(const std::vector<std::string>& words) {
    // Each word brings its own leading space, so the result can be appended straight to a command:
    // class and A become ` "class" "A"`. Quotes inside a word are not escaped, so the words must
    // hold none.
    std::string line;
    for (const std::string& word : words) {
        line += " \"" + word + "\"";
    }
    return line;
}

// Tests here check explain in two ways. ExpectSameAnswer runs query and explain side by side and
// needs no expected answer, which suits large sets of queries; the tests built on WriteStepsSet
// compare the steps with text written out in full. Either way the files must be written to the
// folder before the tool is run.
class TqmigrateExplainTest : public tq::test::TqmigrateFixture {
  protected:
    // The answer of explain must be the component's: its JSON line is the query's line with the
    // steps added before the closing brace.
    void ExpectSameAnswer(const std::string& model, const std::string& load_file,
                          const std::vector<std::string>& words) {
        // Callers run this in a loop, so each failure has to name the query it belongs to.
        SCOPED_TRACE(Quoted(words));
        // One options string serves both runs, so the two commands differ in nothing but the
        // subcommand.
        const std::string options = "--format json --model \"" + model + "\" \"" + load_file + "\"";
        Outcome query = Tqmigrate("query " + options + Quoted(words));
        Outcome explain = Tqmigrate("explain " + options + Quoted(words));
        // Without a successful query there is nothing to compare with. ASSERT leaves only this
        // helper, so a caller's loop goes on to its next query.
        ASSERT_EQ(query.ExitCode, 0) << query.Err;
        EXPECT_EQ(explain.ExitCode, 0) << explain.Err;
        // Keeps the subtraction on the next line from wrapping round when the output is empty or a
        // single character.
        ASSERT_GE(query.Out.size(), 2U);
        // For example, `{"query":["class","A"],"result":"C"}` and its newline lose the last two
        // characters, and explain's line must then begin with what is left, followed by
        // `,"steps":[`.
        const std::string answer = query.Out.substr(0, query.Out.size() - 2);  // without "}\n"
        // Calling rfind from position 0 tests for a prefix only. What the steps say is not
        // compared here; that is the work of StepsOfEachKindOfDecision.
        EXPECT_EQ(explain.Out.rfind(answer + ",\"steps\":[", 0), 0U)
            << "query: " << query.Out << "explain: " << explain.Out;
    }

    // A set of mapping files for the steps' cases: renames over two revisions, exact routes,
    // patterns, a partial route with OfClass, a superclass's route, options, a script, and a
    // second file whose reading ends quietly at a misspelt keyword.
    void WriteStepsSet() {
        // The load file names the mapping files without their extension, while the files
        // themselves are written with .txt.
        Write("load.txt", "{\n  FileName \"rev1\"\n  FileName \"rev2\"\n}\n");
        Write("rev1.txt",
              "Version \"1\"\n"
              "Class \"A\" MapsTo \"B\"\n"
              "{\n"
              "  Route \"Size\" MapsTo \"Length\"\n"
              "  Route \"Items(*).Weight\" MapsTo \"Entries(*).Mass\"\n"
              "  Route \"Items(*).Size\" MapsTo \"Entries(*).Length\"\n"
              "  Route \"Parts(*)\" MapsTo \"Pieces(*)\" OfClass \"P\"\n"
              "  Route \"Colour\" MapsTo \"Colour\" { Option \"Red\" MapsTo \"Crimson\" }\n"
              "}\n"
              "Class \"P\" MapsTo \"P\" { Route \"Depth\" MapsTo \"Thickness\" }\n"
              "Class \"Base\" MapsTo \"Base\" { Route \"Tag\" MapsTo \"TagNumber\" }\n"
              "Script \"S1\" AppliesTo { \"A\" }\n"
              "{ Enum \"E\" MapsTo \"F\" { Option \"x\" MapsTo \"y\" } }\n");
        Write("rev2.txt",
              "Version \"2\"\n"
              "Class \"B\" MapsTo \"C\" { Route \"Length\" MapsTo \"Extent\" }\n"
              "Clas \"Typo\" MapsTo \"X\"\n"
              "Class \"F\" MapsTo \"G\"\n");
        // The attributes carry the names that the routes map to, such as Entries and not Items,
        // because it is the produced route that gets validated. They sit under the class name A,
        // not B, since the expected host calls pass the class as it was asked for.
        Write("model.json",
              R"({"classes": {"A": {"superclasses": ["Base"], "attributes": )"
              R"({"Entries": "Entry", "Pieces": "P", "Colour": ""}},)"
              R"( "Entry": {"attributes": {"Length": ""}}, "P": {"attributes": {"Thickness": ""}},)"
              R"( "Base": {"attributes": {"TagNumber": ""}}}})");
    }

    // Gives the path as it reads inside a JSON string, without the surrounding quotes, which the
    // expected texts supply themselves. ModelPath gives the plain path, as the command line needs
    // it.
    std::string FileJson(const char* name) const { return Json(Text(folder_ / name)); }
    std::string ModelPath() const { return Text(folder_ / "model.json"); }
};

// The example files are copied next to each other into the test's folder and the tool runs on the
// copies; only the list of queries is read from where it lies.
TEST_F(TqmigrateExplainTest, AnswersAsTheComponentDoesForThePlantsQueries) {
    for (const char* file : {"load.txt", "rev2_0.txt", "rev3_0.txt", "rev3_1.txt", "model.json"}) {
        fs::copy_file(fs::path(TQ_PLANT_EXAMPLES) / file, folder_ / file,
                      fs::copy_options::overwrite_existing);
    }
    std::ifstream queries(fs::path(TQ_PLANT_EXAMPLES) / "queries.tsv");
    int count = 0;
    for (std::string line; std::getline(queries, line);) {
        // A file with Windows line endings leaves a carriage return after getline on systems that
        // do not strip it, and it would become part of the last word of the query.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> words;
        // Fields are split at tabs alone, so a name that contains spaces stays one word.
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) {
            words.push_back(field);
        }
        ExpectSameAnswer(ModelPath(), Text(folder_ / "load.txt"), words);
        ++count;
    }
    // If the list could not be opened, the loop would run no query at all and the test would pass
    // without having checked anything.
    EXPECT_GT(count, 0);
}

// The class model of a generated set, as the JSON that --model reads.
std::string ModelJson(const tq::bench::HostModel& model) {
    // The host model keeps superclasses and attributes in two flat maps, while --model wants both
    // gathered under each class. The text is put together without escaping, so the generated names
    // must need none.
    std::string classes;
    // Goes through the whole attribute map for each class and picks out the keys that belong to
    // it, which is quick enough for the small sets generated here.
    auto add_class = [&](const std::string& name) {
        std::string supers;
        // A class may be known only through its attributes; it then gets an empty "superclasses"
        // array.
        if (auto found = model.SuperClasses.find(tq::Utf8ToUtf16(name));
            found != model.SuperClasses.end()) {
            for (const OleString& super : found->second) {
                // The first entry opens with a quote and later ones with a comma and a quote, so
                // no trailing comma has to be removed. The attributes and classes below are joined
                // in the same way.
                supers += (supers.empty() ? "\"" : ",\"") + tq::Utf16ToUtf8(super) + "\"";
            }
        }
        std::string attributes;
        for (const auto& [key, value_class] : model.Attributes) {
            const std::string text = tq::Utf16ToUtf8(key);
            // A key is the class name, the character 0x1F and the attribute name. The text before
            // the separator is compared whole, so a class named Pump does not collect the
            // attributes of PumpSet.
            const std::size_t separator = text.find('\x1f');
            if (text.substr(0, separator) == name) {
                attributes += (attributes.empty() ? "\"" : ",\"") + text.substr(separator + 1) +
                              "\":\"" + tq::Utf16ToUtf8(value_class) + "\"";
            }
        }
        classes += (classes.empty() ? "\"" : ",\"") + name + R"(":{"superclasses":[)" + supers +
                   "],\"attributes\":{" + attributes + "}}";
    };
    // Names are collected from both maps, because a class may appear in just one of them.
    std::vector<std::string> names;
    for (const auto& [name, supers] : model.SuperClasses) {
        names.push_back(tq::Utf16ToUtf8(name));
    }
    for (const auto& [key, value_class] : model.Attributes) {
        const std::string text = tq::Utf16ToUtf8(key);
        names.push_back(text.substr(0, text.find('\x1f')));
    }
    // A class turns up once for each of its attributes and once more if it has superclasses.
    // std::unique removes only neighbouring duplicates, hence the sort; a name left in twice would
    // write the same JSON key twice.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        add_class(name);
    }
    return "{\"classes\":{" + classes + "}}";
}

// Expected answers are not written down here, since ExpectSameAnswer takes them from query. That
// lets the generator change its names or its rules without any change to this test.
TEST_F(TqmigrateExplainTest, AnswersAsTheComponentDoesForGeneratedSets) {
    tq::bench::MappingSetShape shape;
    shape.Revisions = 3;
    shape.ClassesPerRevision = 20;
    // The generated files go into a folder of their own, while the class model is written beside
    // it in the test's folder. The set must be generated first, because the model and the names to
    // ask for come out of it.
    const tq::bench::GeneratedSet set = tq::bench::GenerateMappingSet(shape, folder_ / "set");
    Write("set-model.json", ModelJson(set.Model));
    std::vector<std::vector<std::string>> queries = {
        {"class", set.ClassInFirst.Name},
        {"class", set.ClassInLast.Name},
        {"class", set.ClassUnmapped.Name},
        {"class", set.ChainedClass.Name},
        {"enum", set.EnumInLast.Name},
        {"enum-option", set.EnumInLast.Name, set.OptionInLast.Name},
        {"enum-option", set.EnumInLast.Name, set.OptionUnmapped.Name},
        {"scripts", set.ScriptClassInLast.Name},
    };
    // Every route case is asked twice, once for the route alone and once with its option, so both
    // kinds of query pass through the same route.
    for (const tq::bench::RouteCase& route : tq::bench::RouteCases()) {
        queries.push_back({"route", set.RouteClass, route.Route});
        queries.push_back({"route-option", set.RouteClass, route.Route, route.Option});
    }
    for (const std::vector<std::string>& words : queries) {
        ExpectSameAnswer(Text(folder_ / "set-model.json"), Text(set.LoadFile), words);
    }
}

// Each case gives a query, its result and the steps that must appear. The steps are exact JSON
// fragments, so a change to a member's name, order or spelling in the output shows up here.
TEST_F(TqmigrateExplainTest, StepsOfEachKindOfDecision) {
    WriteStepsSet();
    // The paths must be in their JSON form, since they are set into the expected JSON text.
    const std::string rev1 = FileJson("rev1.txt");
    const std::string rev2 = FileJson("rev2.txt");
    struct Case {
        std::vector<std::string> Query;
        // Raw JSON as it stands after "result": a string keeps its quotes, an unmapped name is
        // null, and scripts are an array.
        const char* Result;
        std::vector<std::string> Steps;  // each in the output, in this order
    };
    // These two fragments follow the "kind" member of a step and end in a comma, so another member
    // has to come after them.
    const std::string in_1 = R"("revision":1,"version":"1",)";
    const std::string in_2 = R"("revision":2,"version":"2",)";
    // A fragment that contains a parenthesis followed by a quote, as "Parts(*)" does, would end a
    // plain raw string too early; it needs a delimiter of its own, such as the j used below.
    const Case cases[] = {
        // A class followed across the revisions, each rule with its file and line.
        {{"class", "A"},
         R"("C")",
         {R"({"kind":"class-rule",)" + in_1 + R"("class":"A","maps_to":"B","file":")" + rev1 +
              R"(","line":2})",
          R"({"kind":"class-rule",)" + in_2 + R"("class":"B","maps_to":"C","file":")" + rev2 +
              R"(","line":2})"}},
        // No rule applied in any revision.
        {{"class", "Nothing"},
         "null",
         {R"({"kind":"no-rule",)" + in_1 + R"("of":"class","name":"Nothing"})",
          R"({"kind":"no-rule",)" + in_2 + R"("of":"class","name":"Nothing"})"}},
        // An exact route in each revision, the class's rename followed between them.
        {{"route", "A", "Size"},
         R"("Extent")",
         {R"({"kind":"route-rule",)" + in_1 +
              R"("match":"exact","class":"A","route":"Size","maps_to":"Length","file":")" + rev1 +
              R"(","line":4})",
          R"({"kind":"revision-result",)" + in_1 + R"("route":"Length","class":"B"})",
          R"({"kind":"route-rule",)" + in_2 +
              R"("match":"exact","class":"B","route":"Length","maps_to":"Extent","file":")" + rev2 +
              R"(","line":2})"}},
        // A pattern, a rival of other tail dropped before it, the index it carries and the
        // host's acceptance of the produced route.
        {{"route", "A", "Items(7).Size"},
         R"("Entries(7).Length")",
         {R"({"kind":"no-rule",)" + in_1 + R"("of":"route","class":"A","route":"Items(7).Size"})",
          R"({"kind":"candidate-dropped",)" + in_1 +
              R"("route":"Items(*).Weight","maps_to":"Entries(*).Mass","file":")" + rev1 +
              R"(","line":5,"reason":"shape-differs"})",
          R"({"kind":"pattern-match",)" + in_1 +
              R"("class":"A","route":"Items(*).Size","maps_to":"Entries(*).Length","file":")" +
              rev1 + R"(","line":6})",
          R"({"kind":"rewrite",)" + in_1 +
              R"("pattern":"Items(*).Size","maps_to":"Entries(*).Length","produced":"Entries(7).Length","indices":[{"step":1,"name":"Items","index":"7"}]})",
          R"({"kind":"host-call",)" + in_1 +
              R"("method":"ValidateAttribute","class":"A","attribute":"Entries","index":"7","hresult":"0x00000000","accepted":true,"flag":-1,"value_class":"Entry"})",
          R"({"kind":"validation",)" + in_1 +
              R"("class":"A","route":"Entries(7).Length","accepted":true})"}},
        // A route that only a superclass maps.
        {{"route", "A", "Tag"},
         R"("TagNumber")",
         {R"({"kind":"host-call","method":"get_SuperClasses","class":"A","hresult":"0x00000000","superclasses":["Base"]})",
          R"({"kind":"superclass","class":"A","superclass":"Base"})",
          R"({"kind":"route-rule",)" + in_1 +
              R"("match":"exact","class":"Base","route":"Tag","maps_to":"TagNumber","file":")" +
              rev1 + R"(","line":11})"}},
        // A partial route: split after its first step, the rest sent to the OfClass class.
        {{"route", "A", "Parts(2).Depth"},
         R"("Pieces(2).Thickness")",
         {R"({"kind":"partial-route","class":"A","route":"Parts(2).Depth"})",
          R"({"kind":"route-split",)" + in_1 +
              R"j("route":"Parts(*)","maps_to":"Pieces(*)","of_class":"P","file":")j" + rev1 +
              R"(","line":7,"covered_steps":1,"rest":"Depth","rest_class":"P","rest_class_from":"OfClass"})",
          R"({"kind":"rest-of-route",)" + in_1 +
              R"("rest":"Depth","remainder":"Thickness","outcome":"mapped"})"}},
        // Options of a route and of an enumeration.
        {{"route-option", "A", "Colour", "Red"},
         R"("Crimson")",
         {R"({"kind":"option-rule",)" + in_1 + R"("option":"Red","maps_to":"Crimson","file":")" +
          rev1 + R"(","line":8})"}},
        {{"enum-option", "E", "x"},
         R"("y")",
         {R"({"kind":"enum-rule",)" + in_1 + R"("enum":"E","maps_to":"F","file":")" + rev1 +
              R"(","line":13})",
          R"({"kind":"option-rule",)" + in_1 + R"("option":"x","maps_to":"y","file":")" + rev1 +
              R"(","line":13})",
          R"({"kind":"no-rule",)" + in_2 + R"("of":"enum","name":"F"})"}},
        // Scripts with the statement that applied each.
        {{"scripts", "A"},
         R"(["S1"])",
         {R"({"kind":"scripts",)" + in_1 + R"("class":"A","scripts":[{"script":"S1","file":")" +
              rev1 + R"(","line":12}]})",
          R"({"kind":"no-rule",)" + in_2 + R"("of":"scripts","name":"A"})"}},
    };
    // All the cases share one set of files, so the step about the second file's early end is
    // expected in every output, whatever was asked.
    for (const Case& test_case : cases) {
        SCOPED_TRACE(Quoted(test_case.Query));
        Outcome run = Tqmigrate("explain --format json --model \"" + ModelPath() + "\" " +
                                LoadFile() + Quoted(test_case.Query));
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        std::string query_json;
        for (const std::string& word : test_case.Query) {
            // Rebuilds the query as the output echoes it, so route, A and Size become
            // "route","A","Size". No word in the cases needs JSON escaping.
            query_json += (query_json.empty() ? "\"" : ",\"") + word + "\"";
        }
        // The whole head of the line is matched from position 0, so the echoed query and the
        // result have to be exact, with the steps directly after them.
        EXPECT_EQ(run.Out.rfind("{\"query\":[" + query_json + "],\"result\":" + test_case.Result +
                                    ",\"steps\":[",
                                0),
                  0U)
            << run.Out;
        // The misspelt keyword that ended the second file's reading comes first.
        EXPECT_NE(run.Out.find(R"("steps":[{"kind":"file-ended-early","file":")" + rev2 +
                               R"(","line":3,"column":1,"token":"Clas","reason":"no-statement"})"),
                  std::string::npos)
            << run.Out;
        // Each search starts where the last found step ended, so the steps must come in the order
        // given. Other steps may stand between them: this checks a sequence, not the complete
        // list.
        std::size_t at = 0;
        for (const std::string& step : test_case.Steps) {
            const std::size_t found = run.Out.find(step, at);
            EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << step << "\n"
                                                << run.Out;
            // After a missing step the position stays where it was, so the remaining steps are
            // still looked for and one failure does not hide or cause others.
            at = found == std::string::npos ? at : found + step.size();
        }
    }
}

// The class query is compared as a whole, which pins the layout down to indentation and line
// breaks; the enumeration and route queries after it look only for the lines that matter to them.
TEST_F(TqmigrateExplainTest, TextGivesTheAnswerThenOneStepALine) {
    WriteStepsSet();
    // Text output prints paths as they are, so these are not the JSON forms that the test above
    // uses.
    const std::string rev1 = Text(folder_ / "rev1.txt");
    const std::string rev2 = Text(folder_ / "rev2.txt");
    // No --model is given: following a class through its renames takes only the mapping files.
    Outcome run = Tqmigrate("explain " + LoadFile() + " class A");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // Comparing the entire output also proves that no further step is printed. The answer comes
    // first, then the note on the shortened reading, then one line for each revision.
    EXPECT_EQ(run.Out,
              "C\n"
              "  the load read " +
                  rev2 +
                  " only up to line 3, column 1 (\"Clas\": no statement starts with "
                  "it); the rest of the file is not loaded\n"
                  "  revision 1 \"1\": Class \"A\" MapsTo \"B\" (" +
                  rev1 +
                  ":2)\n"
                  "  revision 2 \"2\": Class \"B\" MapsTo \"C\" (" +
                  rev2 + ":2)\n");

    // A name without a mapping is an ordinary answer, so the exit code stays 0 and the text says
    // so in place of a name.
    Outcome unmapped = Tqmigrate("explain " + LoadFile() + " enum Nothing");
    EXPECT_EQ(unmapped.ExitCode, 0) << unmapped.Err;
    EXPECT_NE(unmapped.Out.find("(not mapped)\n"), std::string::npos) << unmapped.Out;
    EXPECT_NE(unmapped.Out.find("  revision 1 \"1\": no rule for enumeration \"Nothing\"\n"),
              std::string::npos)
        << unmapped.Out;

    // This query needs the class model, because the host must accept Entries on class A before the
    // rewritten route can stand as the answer.
    Outcome route = Tqmigrate("explain --model \"" + ModelPath() + "\" " + LoadFile() +
                              " route A \"Items(7).Size\"");
    EXPECT_EQ(route.ExitCode, 0) << route.Err;
    // The lines are looked for one by one and their order is not checked. The plain literals are
    // wrapped in std::string because a braced list in a range-based for must have a single element
    // type, and the line that contains rev1 is already a std::string.
    for (const std::string& line :
         {std::string("Entries(7).Length\n"),
          R"(  revision 1 "1": pattern "Items(*).Size" of class "A" matches ()" + rev1 + ":6)\n",
          std::string("  revision 1 \"1\": rewritten through \"Entries(*).Length\" to "
                      "\"Entries(7).Length\", carrying index 7 of step 1 (Items)\n"),
          std::string("  revision 1 \"1\": host: ValidateAttribute(\"A\", \"Entries\", \"7\") -> "
                      "accepted, value class \"Entry\"\n")}) {
        EXPECT_NE(route.Out.find(line), std::string::npos) << line << route.Out;
    }
}

// A load that fails is reported exactly as `tqmigrate query` reports it, with exit code 1.
TEST_F(TqmigrateExplainTest, AFailedLoadIsReportedAsTheQueryReportsIt) {
    struct Case {
        const char* Name;
        const char* LoadFile;
    };
    // The first text lacks the braces around its entries, so the load file itself cannot be read.
    // The second is well formed, and fails only when the file it names is looked for.
    const Case cases[] = {
        {"a syntax error", "FileName \"rev1\"\n"},
        {"a missing mapping file", R"({ FileName "rev1" FileName "missing" })"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        // Overwrites the load file for each case, so the two cases do not depend on each other.
        Write("load.txt", test_case.LoadFile);
        // JSON on standard output, the report for people on standard error.
        for (const std::string format : {"json", "text"}) {
            Outcome query = Tqmigrate("query --format " + format + " " + LoadFile() + " class A");
            Outcome explain =
                Tqmigrate("explain --format " + format + " " + LoadFile() + " class A");
            // Both exit codes are compared with 1 and not merely with each other, so two runs that
            // wrongly succeed cannot pass.
            EXPECT_EQ(query.ExitCode, 1);
            EXPECT_EQ(explain.ExitCode, 1);
            // Shows that there is a report on the stream this format uses. Without it, two runs
            // that print nothing would satisfy the comparisons below.
            EXPECT_FALSE((format == "json" ? explain.Out : explain.Err).empty());
            // Both streams are compared in both formats, so explain may not add a message of its
            // own on the other stream either.
            EXPECT_EQ(explain.Out, query.Out);
            EXPECT_EQ(explain.Err, query.Err);
        }
    }
}

// Exit code 2 marks a command line that cannot be used, as distinct from the 1 of a load that
// fails.
TEST_F(TqmigrateExplainTest, AQueryIsRequired) {
    // Each entry gets one part further than the one before: no load file, no query, a query kind
    // without its name, and last a complete query whose kind does not exist.
    for (const char* arguments :
         {"explain", "explain LOAD", "explain LOAD class", "explain LOAD colour A"}) {
        SCOPED_TRACE(arguments);
        Outcome run = Tqmigrate(WithLoadFile(arguments));
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_FALSE(run.Err.empty());
    }
}

}  // namespace
