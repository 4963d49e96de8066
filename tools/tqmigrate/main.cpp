// tqmigrate: loads revision mapping files through the migration service, as any host does, and
// answers name queries from the command line or from standard input. For those it is a real
// client of the component: it creates the service through the component's class object (or by
// program identifier through the registry). Its tools for authors of mapping files read the
// files with the component's own code, linked in, and observe what that code does.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/commandline.h>
#include <tqplatform/comptr.h>
#include <tqplatform/error_text.h>
#include <tqplatform/implements.h>
#include <tqplatform/paths.h>
#include <tqplatform/process.h>

#include "check.h"
#include "check_output.h"
#include "explain.h"
#include "model_host.h"
#include "progress_host.h"
#include "route_lint.h"
#include "service_client.h"
#include "service_connection.h"
#include "version_report.h"

namespace {

enum ExitCode : int {
    kFine = 0,
    kLoadFailed = 1,
    kUsage = 2,
    kQueryFailed = 3,
    kNoService = 4,
};

constexpr const char* kExitCodesHelp =
    "Exit codes: 0 all fine, 1 the load failed, 2 usage error or a line of standard input that "
    "is no query, 3 a query failed (before 2), 4 the service could not be created (the "
    "component's file cannot be loaded, has no class object, or the program identifier is not "
    "registered) or has no ITQMigrationSvcs2 for --log or --no-log.";

constexpr const char* kPipelineExample =
    "cut -f1,2 names.tsv | tqmigrate query --format json load.txt | jq -r '.result // \"-\"'";

constexpr const OLECHAR* kProgramId = OLESTR("TQMigrationSvcs.TQMigrationSvcs");

enum class Format { Text, Json };

// tqmigrate writes codes with eight lower-case digits, in its JSON and in its messages alike.
std::string HexCode(HRESULT code) {
    return tq::HexCode(code, tq::HexLetters::Lower, tq::HexDigits::Eight);
}

// What tqmigrate writes never stops at what its input holds: bytes that are not UTF-8 are
// written as U+FFFD, in JSON and in text alike.
std::string JsonText(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string Printable(const std::string& text) {
    return tq::Utf16ToUtf8(tq::Utf8ToUtf16(text));
}

nlohmann::ordered_json FailureJson(const Failure& failure) {
    return {{"hresult", HexCode(failure.Code)},
            {"source", failure.Source},
            {"description", failure.Description}};
}

// The names of the common codes, which say more to people than their numbers.
const char* CodeName(HRESULT code) {
    struct Name {
        ULONG Code;
        const char* Text;
    };
    static constexpr Name kNames[] = {
        {0x80004001, "E_NOTIMPL"},     {0x80004002, "E_NOINTERFACE"},
        {0x80004003, "E_POINTER"},     {0x80004005, "E_FAIL"},
        {0x8000FFFF, "E_UNEXPECTED"},  {0x80070005, "E_ACCESSDENIED"},
        {0x8007000E, "E_OUTOFMEMORY"}, {0x80070057, "E_INVALIDARG"},
    };
    for (const Name& name : kNames) {
        if (name.Code == static_cast<ULONG>(code)) {
            return name.Text;
        }
    }
    return nullptr;
}

// "error CODE (NAME) in SOURCE", the name where the code has one.
std::string FailureHeading(const Failure& failure) {
    std::string heading = "error " + HexCode(failure.Code);
    if (const char* name = CodeName(failure.Code)) {
        heading += std::string(" (") + name + ")";
    }
    if (!failure.Source.empty()) {
        heading += " in " + Printable(failure.Source);
    }
    return heading;
}

// For people: the code, its name where it has one, and the chain's lines indented below it.
void PrintFailure(std::ostream& out, const std::string& heading, const Failure& failure) {
    out << heading << ": " << FailureHeading(failure) << "\n";
    std::istringstream lines(Printable(failure.Description));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out << "  " << line << "\n";
    }
}

// One query: its words as given, and either an answer or a failure.
struct Answer {
    std::vector<std::string> Words;
    nlohmann::ordered_json Result;  // null when nothing maps
    std::optional<Failure> Error;
};

struct QueryKind {
    const char* Name;
    std::size_t Arguments;
    const char* Help;
};

constexpr QueryKind kQueryKinds[] = {
    {"class", 1, "class NAME: the class's name in the latest revision"},
    {"enum", 1, "enum NAME: the enumeration's name in the latest revision"},
    {"enum-option", 2, "enum-option ENUM OPTION: the option's name in the latest revision"},
    {"scripts", 1, "scripts CLASS: the scripts that apply to the class"},
    {"route", 2, "route CLASS ROUTE: the route's text in the latest revision"},
    {"route-option", 3,
     "route-option CLASS ROUTE OPTION: the name of an option of the value the route reaches"},
};

const QueryKind* FindKind(const std::string& name) {
    for (const QueryKind& kind : kQueryKinds) {
        if (name == kind.Name) {
            return &kind;
        }
    }
    return nullptr;
}

// Why words are no query: one of a few fixed kinds, for scripts to branch on, and a message
// for people.
struct BadQuery {
    const char* Kind;
    std::string Message;
};

constexpr const char* kInvalidUtf8 = "invalid-utf8";
constexpr const char* kUnknownKind = "unknown-kind";
constexpr const char* kFieldCount = "field-count";
constexpr const char* kMalformedRoute = "malformed-route";

// Where the first byte stands that is not well-formed UTF-8, or nothing when all are: the
// platform's conversion replaces exactly those bytes, so the text and its round trip part
// there.
std::optional<std::size_t> FirstNonUtf8Byte(const std::string& text) {
    const std::string round_trip = Printable(text);
    if (round_trip == text) {
        return std::nullopt;
    }
    std::size_t at = static_cast<std::size_t>(
        std::mismatch(text.begin(), text.end(), round_trip.begin(), round_trip.end()).first -
        text.begin());
    // The parting may fall inside the ill-formed bytes, or after all of them when they began
    // like the replacement character itself: the sequence starts at its leading byte.
    at = std::min(at, text.size() - 1);
    for (int back = 0;
         back < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U; ++back) {
        --at;
    }
    return at;
}

std::string ByteText(char byte) {
    constexpr const char* kDigits = "0123456789ABCDEF";
    const auto value = static_cast<unsigned char>(byte);
    return std::string("0x") + kDigits[value >> 4U] + kDigits[value & 0xFU];
}

// The index of the route among the words of a query of the kind, or 0 when it has none.
std::size_t RouteWord(const std::string& kind) {
    return kind == "route" || kind == "route-option" ? 2 : 0;
}

// Why the words are no query, or nothing when they are one. Their route, if any, is judged after
// the service has answered (MalformedRoute).
std::optional<BadQuery> CheckQuery(const std::vector<std::string>& words) {
    for (std::size_t index = 0; index < words.size(); ++index) {
        if (std::optional<std::size_t> at = FirstNonUtf8Byte(words[index])) {
            return BadQuery{kInvalidUtf8, "field " + std::to_string(index + 1) +
                                              " is not valid UTF-8: byte " +
                                              ByteText(words[index][*at]) + " at byte " +
                                              std::to_string(*at + 1) + " of the field"};
        }
    }
    if (words.empty()) {
        return BadQuery{kUnknownKind, "no query kind given"};
    }
    const QueryKind* kind = FindKind(words[0]);
    if (kind == nullptr) {
        return BadQuery{kUnknownKind,
                        "unknown query kind '" + words[0] +
                            "' (kinds: class, enum, enum-option, scripts, route, route-option)"};
    }
    if (words.size() != kind->Arguments + 1) {
        return BadQuery{kFieldCount, std::string("usage: ") + kind->Help};
    }
    return std::nullopt;
}

// What is wrong with the route of a query, by the component's own rules for route texts as the
// checker of mapping files reads them; nothing when it is sound or the query has none. A route
// that is no route by these rules may still be mapped word for word by an exact route mapping,
// so it is judged only once the service has answered that nothing maps.
std::optional<BadQuery> MalformedRoute(const std::vector<std::string>& words) {
    const std::size_t route = RouteWord(words[0]);
    if (route == 0) {
        return std::nullopt;
    }
    const std::vector<tq::check::RouteProblem> problems = tq::check::LintRouteText(
        tq::CNameString(OleStringView(tq::Utf8ToUtf16(words[route]))), "route");
    if (problems.empty()) {
        return std::nullopt;
    }
    std::string message;
    for (const tq::check::RouteProblem& problem : problems) {
        message += (message.empty() ? "" : "; ") + problem.Message;
    }
    return BadQuery{kMalformedRoute, message};
}

// The answer's complaint about its route: when nothing maps and the route is no route.
std::optional<BadQuery> UnmappedMalformedRoute(const Answer& answer) {
    if (answer.Error || !answer.Result.is_null()) {
        return std::nullopt;
    }
    return MalformedRoute(answer.Words);
}

void Record(CallResult<MappedName> call, Answer& answer) {
    if (call.Error) {
        answer.Error = std::move(call.Error);
    } else if (call.Answer) {
        answer.Result = *call.Answer;
    } else {
        answer.Result = nullptr;
    }
}

void Record(CallResult<std::vector<std::string>> call, Answer& answer) {
    if (call.Error) {
        answer.Error = std::move(call.Error);
    } else {
        answer.Result = call.Answer;
    }
}

// The words have been checked by CheckQuery: the kind is known and its arguments are there.
Answer Ask(ServiceClient& service, const std::vector<std::string>& words) {
    Answer answer;
    answer.Words = words;
    const std::string& kind = words[0];
    std::vector<OleString> arguments;
    for (std::size_t index = 1; index < words.size(); ++index) {
        arguments.push_back(tq::Utf8ToUtf16(words[index]));
    }
    if (kind == "class") {
        Record(service.MapClass(arguments[0]), answer);
    } else if (kind == "enum") {
        Record(service.MapEnumeration(arguments[0]), answer);
    } else if (kind == "enum-option") {
        Record(service.MapEnumerationOption(arguments[0], arguments[1]), answer);
    } else if (kind == "route") {
        Record(service.MapRoute(arguments[0], arguments[1]), answer);
    } else if (kind == "route-option") {
        Record(service.MapRouteOption(arguments[0], arguments[1], arguments[2]), answer);
    } else if (kind == "scripts") {
        Record(service.ScriptNames(arguments[0]), answer);
    }
    return answer;
}

// {"query":[...],"result":...}, or the error in place of the result.
nlohmann::ordered_json AnswerJson(const Answer& answer) {
    nlohmann::ordered_json line = {{"query", answer.Words}};
    if (answer.Error) {
        line["error"] = FailureJson(*answer.Error);
    } else {
        line["result"] = answer.Result;
    }
    return line;
}

// "line N: " before what is said of a line of standard input; nothing for a query given on the
// command line.
std::string LinePrefix(std::optional<int> line_number) {
    return line_number ? "line " + std::to_string(*line_number) + ": " : std::string();
}

// Exactly one line on standard output for every query. A failed one says so there in text too;
// the chain follows on standard error.
void PrintAnswer(Format format, const Answer& answer, std::optional<int> line_number) {
    if (format == Format::Json) {
        std::cout << JsonText(AnswerJson(answer)) << "\n";
        return;
    }
    if (answer.Error) {
        std::cout << LinePrefix(line_number)
                  << "error: query failed: " << FailureHeading(*answer.Error) << "\n";
        std::string words;
        for (const std::string& word : answer.Words) {
            words += (words.empty() ? "" : " ") + word;
        }
        PrintFailure(std::cerr, LinePrefix(line_number) + "query '" + Printable(words) + "' failed",
                     *answer.Error);
        return;
    }
    if (answer.Result.is_null()) {
        std::cout << "(not mapped)\n";
    } else if (answer.Result.is_array()) {
        if (answer.Result.empty()) {
            std::cout << "(no scripts)\n";
        } else {
            std::string names;
            for (const auto& name : answer.Result) {
                names += (names.empty() ? "" : ", ") + name.get<std::string>();
            }
            std::cout << Printable(names) << "\n";
        }
    } else {
        std::cout << Printable(answer.Result.get<std::string>()) << "\n";
    }
}

// A line of standard input that is no query: its one line on standard output, in JSON for
// readers of JSON and then for people on standard error too.
void PrintBadLine(Format format, int line_number, const BadQuery& bad) {
    if (format == Format::Json) {
        std::cout << JsonText({{"line", line_number},
                               {"error", {{"kind", bad.Kind}, {"message", bad.Message}}}})
                  << "\n";
        std::cerr << "tqmigrate: standard input line " << line_number << ": "
                  << Printable(bad.Message) << "\n";
    } else {
        std::cout << "line " << line_number << ": error: " << Printable(bad.Message) << "\n";
    }
}

// A failed load: in JSON one line on standard output, the component's failure with the place
// where the load failed; for people on standard error in both formats, the place first, then
// the failure with its chain. The place is where the checker's reading of the same files finds
// the failure.
void ReportFailedLoad(Format format, const std::string& load_file_text, const Failure& failure) {
    if (format == Format::Json) {
        nlohmann::ordered_json error = FailureJson(failure);
        AddLoadFailurePlace(error, load_file_text);
        std::cout << JsonText({{"loaded", false}, {"error", error}}) << "\n";
    }
    std::cerr << Printable(LoadFailurePlaceText(load_file_text));
    PrintFailure(std::cerr, "load failed", failure);
}

// Where the revision log of a load goes.
enum class LogPlace {
    // The component's own choice: MigrationRevision.log beside the load file.
    BesideLoadFile,
    AtPathGiven,
    None,
};

struct LoadChoice {
    LogPlace Log = LogPlace::BesideLoadFile;
    std::string LogPath;  // for AtPathGiven, as given
    ProgressShown Progress = ProgressShown::OnSlowLoadsToATerminal;
    bool Terminal = false;  // whether standard error is one
};

// The counts of what was loaded under lower-case names, for JSON and for text.
nlohmann::ordered_json SummaryJson(const std::vector<LoadCount>& counts) {
    nlohmann::ordered_json summary = nlohmann::ordered_json::object();
    for (const LoadCount& count : counts) {
        std::string name = count.Name;
        std::transform(name.begin(), name.end(), name.begin(), [](char character) {
            return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                        : character;
        });
        summary[name] = count.Count;
    }
    return summary;
}

std::string SummaryText(const nlohmann::ordered_json& summary) {
    std::string text;
    for (const auto& [name, count] : summary.items()) {
        text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count.get<long>());
    }
    return text;
}

// Loads the mapping files; prints the outcome with the counts of what was loaded unless
// quiet_success and it succeeded. The load goes through LoadRevisionMappingFilesWithLog when
// the log's place is chosen or the load's progress may be shown; otherwise through
// LoadRevisionMappingFiles, whose log and failures are the component's of old.
int Load(ServiceClient& service, ProgressHost& host, Format format,
         const std::string& load_file_text, const LoadChoice& choice, bool quiet_success) {
    const std::filesystem::path load_file = tq::check::AbsoluteLoadFile(load_file_text);
    const bool second_interface = service.HasSecondInterface();
    if (choice.Log != LogPlace::BesideLoadFile && !second_interface) {
        std::cerr << "tqmigrate: " << (choice.Log == LogPlace::None ? "--no-log" : "--log")
                  << " needs the interface ITQMigrationSvcs2, which this component does not "
                     "have\n";
        return kNoService;
    }
    std::filesystem::path log_file;
    if (choice.Log == LogPlace::BesideLoadFile) {
        log_file = load_file.parent_path() / "MigrationRevision.log";
    } else if (choice.Log == LogPlace::AtPathGiven) {
        log_file = std::filesystem::absolute(tq::PathFromUtf8(choice.LogPath));
    }
    const bool progress_shown =
        choice.Progress == ProgressShown::Always ||
        (choice.Progress == ProgressShown::OnSlowLoadsToATerminal && choice.Terminal);
    if (choice.Progress == ProgressShown::Always && !second_interface) {
        std::cerr << "tqmigrate: note: the component has no ITQMigrationSvcs2: its load shows no "
                     "progress\n";
    }

    host.LoadStarting();
    std::optional<Failure> failure =
        second_interface && (choice.Log != LogPlace::BesideLoadFile || progress_shown)
            ? service.LoadRevisionMappingFilesWithLog(tq::PathToOle(load_file),
                                                      tq::PathToOle(log_file))
            : service.LoadRevisionMappingFiles(tq::PathToOle(load_file));
    host.LoadEnded();
    if (failure) {
        ReportFailedLoad(format, load_file_text, *failure);
        return kLoadFailed;
    }
    if (quiet_success) {
        return kFine;
    }

    std::optional<nlohmann::ordered_json> summary;
    int exit_code = kFine;
    if (!second_interface) {
        std::cerr << "tqmigrate: note: the component has no ITQMigrationSvcs2: the counts of "
                     "what was loaded are not known\n";
    } else if (CallResult<std::vector<LoadCount>> counts = service.LoadSummary(); counts.Error) {
        PrintFailure(std::cerr, "reading the counts of what was loaded failed", *counts.Error);
        exit_code = kQueryFailed;
    } else {
        summary = SummaryJson(counts.Answer);
    }
    const std::string log_text = tq::Utf16ToUtf8(tq::PathToOle(log_file));
    if (format == Format::Json) {
        nlohmann::ordered_json line = {{"loaded", true}};
        line["log"] =
            log_file.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(log_text);
        if (summary) {
            line["summary"] = *summary;
        }
        std::cout << JsonText(line) << "\n";
    } else {
        std::cout << "loaded " << tq::Utf16ToUtf8(tq::PathToOle(load_file)) << "\n"
                  << "revision log: " << (log_file.empty() ? std::string("none") : log_text)
                  << "\n";
        if (summary) {
            std::cout << "summary: " << SummaryText(*summary) << "\n";
        }
    }
    return exit_code;
}

// Fields separated by TAB; an empty field is an empty name.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Nothing to answer on a line: one that is empty or only spaces and tabs, or one whose first
// character is "#".
bool SkippedLine(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos || line.front() == '#';
}

// The query on the command line, or one query a line of standard input, each answered by
// exactly one line of output, in order. A failed query wins the exit code over a bad line.
int RunQueries(Format format, ServiceClient& service, const std::vector<std::string>& words) {
    if (!words.empty()) {
        Answer answer = Ask(service, words);
        if (std::optional<BadQuery> bad = UnmappedMalformedRoute(answer)) {
            // A usage error, as a query with too few words is.
            std::cerr << "tqmigrate: QUERY: " << Printable(bad->Message) << "\n";
            return kUsage;
        }
        PrintAnswer(format, answer, std::nullopt);
        return answer.Error ? kQueryFailed : kFine;
    }
    bool bad_line = false;
    bool failed_query = false;
    std::string line;
    for (int number = 1; std::getline(std::cin, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (SkippedLine(line)) {
            continue;
        }
        std::vector<std::string> fields = SplitFields(line);
        if (std::optional<BadQuery> bad = CheckQuery(fields)) {
            PrintBadLine(format, number, *bad);
            bad_line = true;
            continue;
        }
        Answer answer = Ask(service, fields);
        if (std::optional<BadQuery> bad = UnmappedMalformedRoute(answer)) {
            PrintBadLine(format, number, *bad);
            bad_line = true;
            continue;
        }
        PrintAnswer(format, answer, number);
        failed_query = failed_query || answer.Error.has_value();
    }
    if (failed_query) {
        return kQueryFailed;
    }
    return bad_line ? kUsage : kFine;
}

// The class model of a JSON file; a file that is missing, cannot be read or is not a model is
// reported. Only a regular file is opened: a folder cannot be read as a stream, and opening a
// FIFO would wait for a writer that may never come.
std::optional<ClassModel> ReadModel(const std::string& path_text) {
    const std::filesystem::path path = tq::PathFromUtf8(path_text);
    std::error_code unknown_status;
    const std::filesystem::file_status status = std::filesystem::status(path, unknown_status);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        std::cerr << "tqmigrate: cannot read the model file " << path_text
                  << ": it is not a regular file\n";
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "tqmigrate: cannot read the model file " << path_text << "\n";
        return std::nullopt;
    }
    try {
        return ClassModel::FromJsonText(file);
    } catch (const nlohmann::ordered_json::exception& error) {
        std::cerr << "tqmigrate: the model file " << path_text
                  << " is not valid JSON: " << error.what() << "\n";
    } catch (const std::invalid_argument& error) {
        std::cerr << "tqmigrate: the model file " << path_text
                  << " is not a class model: " << error.what() << "\n";
    } catch (const std::ios_base::failure& error) {
        // The stream's own failure while reading, which the system reports.
        std::cerr << "tqmigrate: cannot read the model file " << path_text << ": " << error.what()
                  << "\n";
    }
    return std::nullopt;
}

// Explains one query: the mapping files read in-process by the component's own load steps, the
// query answered by its own engine, the host reached through its own adapter over the model.
int RunExplain(Format format, ClassModel model, const std::string& load_file_text,
               const std::vector<std::string>& words) {
    const std::filesystem::path load_file = tq::check::AbsoluteLoadFile(load_file_text);
    std::optional<Failure> failure;
    std::unique_ptr<ExplainSession> session =
        ExplainSession::Load(load_file, load_file_text, failure);
    if (!session) {
        // Reported as a failed load of the service is.
        ReportFailedLoad(format, load_file_text, *failure);
        return kLoadFailed;
    }
    ComPtr<ModelHost> host = tq::MakeObject<ModelHost>(std::move(model));
    Explanation explanation = session->Explain(words, host.Get());
    Answer answer{explanation.Words, explanation.Result, explanation.Error};
    if (std::optional<BadQuery> bad = UnmappedMalformedRoute(answer)) {
        std::cerr << "tqmigrate: QUERY: " << Printable(bad->Message) << "\n";
        return kUsage;
    }
    if (format == Format::Json) {
        nlohmann::ordered_json line = AnswerJson(answer);
        line["steps"] = StepsJson(explanation);
        std::cout << JsonText(line) << "\n";
    } else {
        PrintAnswer(format, answer, std::nullopt);
        std::cout << Printable(StepsText(explanation));
    }
    return answer.Error ? kQueryFailed : kFine;
}

// How tqmigrate reaches the service, chosen on its command line.
struct ServiceChoice {
    std::string ComponentFile;  // empty: the component beside tqmigrate
    bool Registered = false;
    bool LateBound = false;
};

// Where the log goes and whether the progress shows, as the command line says; git's
// --progress and --no-progress.
struct LoadOptions {
    std::string LogPath;
    bool NoLog = false;
    bool Progress = false;
    bool NoProgress = false;
};

void AddLoadOptions(CLI::App& command, LoadOptions& options) {
    CLI::Option* log = command.add_option(
        "--log", options.LogPath,
        "Write the revision log to this file rather than to MigrationRevision.log beside the load "
        "file (needs the component's ITQMigrationSvcs2)");
    command
        .add_flag("--no-log", options.NoLog,
                  "Write no revision log at all, so that mapping files in a read-only folder "
                  "load (needs the component's ITQMigrationSvcs2)")
        ->excludes(log);
    CLI::Option* progress = command.add_flag(
        "--progress", options.Progress,
        "Show the load's progress on standard error from its start, even when that is not a "
        "terminal (by default it shows when the load takes more than a second and standard "
        "error is a terminal)");
    command.add_flag("--no-progress", options.NoProgress, "Never show the load's progress")
        ->excludes(progress);
}

LoadChoice ChosenLoad(const LoadOptions& options) {
    LoadChoice choice;
    if (options.NoLog) {
        choice.Log = LogPlace::None;
    } else if (!options.LogPath.empty()) {
        choice.Log = LogPlace::AtPathGiven;
        choice.LogPath = options.LogPath;
    }
    if (options.Progress) {
        choice.Progress = ProgressShown::Always;
    } else if (options.NoProgress) {
        choice.Progress = ProgressShown::Never;
    }
    choice.Terminal = tq::StandardErrorIsTerminal();
    return choice;
}

void AddServiceOptions(CLI::App& command, ServiceChoice& choice) {
    CLI::Option* component =
        command.add_option("--component", choice.ComponentFile,
                           "The component's file to load (by default the one beside tqmigrate)");
    command
        .add_flag("--registered", choice.Registered,
                  "Create the service through the registry by its program identifier "
                  "TQMigrationSvcs.TQMigrationSvcs rather than from the component's file")
        ->excludes(component);
    command.add_flag("--late-bound", choice.LateBound,
                     "Call the service by name through IDispatch, as scripts do; the output is "
                     "the same");
}

// The service as the choice says, or nothing after saying on standard error what failed.
std::unique_ptr<ServiceClient> Connect(const ServiceChoice& choice, ServiceConnection& connection) {
    auto create = [&](REFIID iid, void** object) {
        if (choice.Registered) {
            return connection.CreateRegistered(kProgramId, iid, object);
        }
        return connection.CreateFromFile(choice.ComponentFile.empty()
                                             ? DefaultComponentFile()
                                             : tq::PathFromUtf8(choice.ComponentFile),
                                         iid, object);
    };
    std::unique_ptr<ServiceClient> client;
    std::optional<CreationFailure> failure;
    if (choice.LateBound) {
        ComPtr<IDispatch> service;
        failure = create(IID_IDispatch, service.PutVoid());
        if (!failure) {
            client = MakeLateBoundClient(std::move(service));
        }
    } else {
        ComPtr<ITQMigrationSvcs> service;
        failure = create(IID_ITQMigrationSvcs, service.PutVoid());
        if (!failure) {
            client = MakeEarlyBoundClient(std::move(service));
        }
    }
    if (failure) {
        std::string message = SystemMessage(failure->Code);
        std::cerr << "tqmigrate: " << failure->What << ": error " << HexCode(failure->Code)
                  << (message.empty() ? "" : ": " + message) << "\n";
    }
    return client;
}

int Run(const std::vector<std::string>& arguments) {
    CLI::App app{
        "Carries the names of a host's saved data to the latest revision of its object "
        "model, as the revision mapping files named by a load file describe it."};
    app.name("tqmigrate");
    // A command, or --version alone.
    app.require_subcommand(0, 1);
    app.footer(kExitCodesHelp);

    bool version = false;
    ServiceChoice version_choice;
    CLI::Option* version_flag = app.add_flag(
        "--version", version,
        "Print the version of tqmigrate, of the component (from its type library) and of the "
        "platform, then exit");
    CLI::Option* version_component =
        app.add_option("--component", version_choice.ComponentFile,
                       "With --version: the component's file to read (by default the one beside "
                       "tqmigrate)")
            ->needs(version_flag);
    app.add_flag("--registered", version_choice.Registered,
                 "With --version: read the component that the registry names for "
                 "TQMigrationSvcs.TQMigrationSvcs")
        ->needs(version_flag)
        ->excludes(version_component);

    std::string format_name = "text";
    std::string load_file;
    std::vector<std::string> query_words;
    ServiceChoice choice;
    LoadOptions load_options;

    CLI::App* load = app.add_subcommand(
        "load",
        "Load the mapping files, write the revision log and print what was loaded: the log's "
        "path and the counts of files, revisions, classes, routes, enumerations, options, "
        "scripts and duplicates");
    load->add_option("--format", format_name, "Output format")
        ->check(CLI::IsMember({"text", "json"}));
    AddServiceOptions(*load, choice);
    AddLoadOptions(*load, load_options);
    load->add_option("LOADFILE", load_file, "The load file")->required();
    load->footer(kExitCodesHelp);

    std::string kinds_help = "The query: ";
    for (const QueryKind& kind : kQueryKinds) {
        kinds_help += std::string("\n  ") + kind.Help;
    }
    kinds_help +=
        "\nWithout one, each line of standard input is a query, its fields separated by TAB, "
        "and each gets exactly one line of output, in order: its answer, or for a line that is "
        "no query 'line N: error: MESSAGE' (JSON: {\"line\":N,\"error\":{\"kind\":KIND,"
        "\"message\":MESSAGE}}, KIND one of field-count, unknown-kind, invalid-utf8, "
        "malformed-route), N counting every line. Empty lines, lines of only spaces and tabs and "
        "lines starting with # are skipped. A query that the service fails gives 'line N: "
        "error: query failed: ...' (JSON: its query with the error), the chain on standard "
        "error.";
    CLI::App* query = app.add_subcommand("query", "Load the mapping files, then answer queries");
    query->add_option("--format", format_name, "Output format")
        ->check(CLI::IsMember({"text", "json"}));
    std::string model_file;
    constexpr const char* kModelHelp =
        "A JSON class model that answers the service's questions about classes: "
        "{\"classes\": {\"A\": {\"superclasses\": [\"S\"], \"attributes\": "
        "{\"Items\": \"Element\", \"Size\": \"\"}}}}";
    query->add_option("--model", model_file, kModelHelp);
    AddServiceOptions(*query, choice);
    AddLoadOptions(*query, load_options);
    query->add_option("LOADFILE", load_file, "The load file")->required();
    query->add_option("QUERY", query_words, kinds_help);
    // The same pipeline as the reference and the README show, which a test runs.
    query->footer(std::string("Example, in a pipeline:\n  ") + kPipelineExample + "\n\n" +
                  kExitCodesHelp);

    bool strict = false;
    CLI::App* check = app.add_subcommand(
        "check",
        "Read the load file and every mapping file it lists as a load does, and report what "
        "the load fails on, what it reads otherwise than written and what it never reads, as "
        "PATH:LINE:COLUMN: error|warning|note: MESSAGE [NAME]");
    check->add_option("--format", format_name, "Output format (json: one object a line)")
        ->check(CLI::IsMember({"text", "json"}));
    check->add_flag("--strict", strict, "Warnings count as errors for the exit code");
    std::string latest_model_file;
    std::string oldest_model_file;
    CLI::Option* latest_model_option = check->add_option(
        "--model", latest_model_file,
        "The latest class model (JSON, as for query --model): rename targets, OfClass classes "
        "and route targets that it does not have are errors");
    check
        ->add_option("--from", oldest_model_file,
                     "The oldest class model whose data may still be met: each of its classes "
                     "and attributes, carried through all revisions, must reach a class and an "
                     "attribute of the --model")
        ->needs(latest_model_option);
    check->add_option("LOADFILE", load_file, "The load file")->required();
    check->footer(
        "Exit codes: 0 no error, 1 an error (with --strict a warning too), 2 usage error.");

    CLI::App* explain = app.add_subcommand(
        "explain",
        "Read the mapping files with the component's own code, in-process, and answer one "
        "query with every step that led to the answer: per revision the rule applied (with "
        "its file and line) or that none applied, the patterns, superclasses and partial "
        "routes tried, the candidates dropped and the host's answers");
    explain->add_option("--format", format_name, "Output format")
        ->check(CLI::IsMember({"text", "json"}));
    explain->add_option("--model", model_file, kModelHelp);
    explain->add_option("LOADFILE", load_file, "The load file")->required();
    explain->add_option("QUERY", query_words, kinds_help)->required();
    explain->footer(kExitCodesHelp);

    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        if ((query->parsed() || explain->parsed()) && !query_words.empty()) {
            if (std::optional<BadQuery> problem = CheckQuery(query_words)) {
                throw CLI::ValidationError("QUERY", Printable(problem->Message));
            }
        }
        if (!version && app.get_subcommands().empty()) {
            throw CLI::RequiredError("A command (load, query, check, explain) or --version");
        }
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kUsage;
    }

    if (version) {
        std::cout << Printable(VersionText(
            version_choice.Registered
                ? ReadRegisteredComponentVersion(kProgramId)
                : ReadComponentVersion(version_choice.ComponentFile.empty()
                                           ? DefaultComponentFile()
                                           : tq::PathFromUtf8(version_choice.ComponentFile))));
        return kFine;
    }

    if (check->parsed()) {
        std::optional<ClassModel> latest;
        std::optional<ClassModel> oldest;
        if (!latest_model_file.empty() && !(latest = ReadModel(latest_model_file))) {
            return kUsage;
        }
        if (!oldest_model_file.empty() && !(oldest = ReadModel(oldest_model_file))) {
            return kUsage;
        }
        const CheckModels models{latest ? &*latest : nullptr, latest_model_file,
                                 oldest ? &*oldest : nullptr, oldest_model_file};
        return RunCheck(load_file, format_name == "json", strict, models);
    }

    // Without a model the host knows no classes: only exact route mappings can map.
    ClassModel model;
    if (!model_file.empty()) {
        std::optional<ClassModel> read = ReadModel(model_file);
        if (!read) {
            return kUsage;
        }
        model = std::move(*read);
    }
    Format format = format_name == "json" ? Format::Json : Format::Text;
    if (explain->parsed()) {
        return RunExplain(format, std::move(model), load_file, query_words);
    }

    // Declared before the client and the host, so that it outlives every reference on the
    // service's objects: the component is freed and the apartment left only after them.
    ServiceConnection connection;
    std::unique_ptr<ServiceClient> service = Connect(choice, connection);
    if (!service) {
        return kNoService;
    }
    // The host comes before the load, which tells it of its progress.
    const LoadChoice load_choice = ChosenLoad(load_options);
    ComPtr<ProgressHost> host =
        tq::MakeObject<ProgressHost>(tq::MakeObject<ModelHost>(std::move(model)),
                                     load_choice.Progress, std::cerr, load_choice.Terminal);
    if (std::optional<Failure> failure =
            service->Initialise(static_cast<ITQMigrationCB*>(host.Get()))) {
        PrintFailure(std::cerr, "giving the service its host failed", *failure);
        return kQueryFailed;
    }
    int exit_code = Load(*service, *host, format, load_file, load_choice, query->parsed());
    if (exit_code == kFine && query->parsed()) {
        exit_code = RunQueries(format, *service, query_words);
    }
    // The service lets go of the host, which it would otherwise keep to its own end.
    if (std::optional<Failure> failure = service->Initialise(nullptr)) {
        PrintFailure(std::cerr, "taking the host away from the service failed", *failure);
        if (exit_code == kFine || exit_code == kUsage) {
            exit_code = kQueryFailed;
        }
    }
    return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
    // A revision log that outgrows the file size limit fails the load with its code.
    tq::ReportWritesBeyondTheFileSizeLimit();
    try {
        return Run(tq::CommandLineArguments(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "tqmigrate: " << error.what() << "\n";
        return kLoadFailed;
    }
}
