// tqmigrate: loads revision mapping files through the migration service, as any host does, and
// answers name queries from the command line or from standard input. For those it is a real
// client of the component: it creates the service through the component's class object (or by
// program identifier through the registry). Its tools for authors of mapping files read the
// files with the component's own code, linked in, and observe what that code does.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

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
#include "service_client.h"
#include "service_connection.h"

namespace {

enum ExitCode : int {
    kFine = 0,
    kLoadFailed = 1,
    kUsage = 2,
    kQueryFailed = 3,
    kNoService = 4,
};

constexpr const char* kExitCodesHelp =
    "Exit codes: 0 all fine, 1 the load failed, 2 usage error, 3 a query failed, 4 the service "
    "could not be created (the component's file cannot be loaded, has no class object, or the "
    "program identifier is not registered).";

constexpr const OLECHAR* kProgramId = OLESTR("TQMigrationSvcs.TQMigrationSvcs");

enum class Format { Text, Json };

// tqmigrate writes codes with eight lower-case digits, in its JSON and in its messages alike.
std::string HexCode(HRESULT code) {
    return tq::HexCode(code, tq::HexLetters::Lower, tq::HexDigits::Eight);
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

// For people: the code, its name where it has one, and the chain's lines indented below it.
void PrintFailure(std::ostream& out, const std::string& heading, const Failure& failure) {
    out << heading << ": error " << HexCode(failure.Code);
    if (const char* name = CodeName(failure.Code)) {
        out << " (" << name << ")";
    }
    if (!failure.Source.empty()) {
        out << " in " << failure.Source;
    }
    out << "\n";
    std::istringstream lines(failure.Description);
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

// Why the words are no query, or nothing when they are one.
std::optional<std::string> CheckQuery(const std::vector<std::string>& words) {
    if (words.empty()) {
        return "no query kind given";
    }
    const QueryKind* kind = FindKind(words[0]);
    if (kind == nullptr) {
        return "unknown query kind '" + words[0] +
               "' (kinds: class, enum, enum-option, scripts, route, route-option)";
    }
    if (words.size() != kind->Arguments + 1) {
        return std::string("usage: ") + kind->Help;
    }
    return std::nullopt;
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

void PrintAnswer(Format format, const Answer& answer) {
    if (format == Format::Json) {
        const nlohmann::ordered_json line = AnswerJson(answer);
        std::cout << line.dump() << "\n";
        return;
    }
    if (answer.Error) {
        std::string words;
        for (const std::string& word : answer.Words) {
            words += (words.empty() ? "" : " ") + word;
        }
        PrintFailure(std::cerr, "query '" + words + "' failed", *answer.Error);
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
            std::cout << names << "\n";
        }
    } else {
        std::cout << answer.Result.get<std::string>() << "\n";
    }
}

// A failed load: in JSON one line on standard output, the component's failure with the place
// where the load failed; for people on standard error, the place first, then the failure with
// its chain. The place is where the checker's reading of the same files finds the failure.
void ReportFailedLoad(Format format, const std::string& load_file_text, const Failure& failure) {
    if (format == Format::Json) {
        nlohmann::ordered_json error = FailureJson(failure);
        AddLoadFailurePlace(error, load_file_text);
        std::cout << nlohmann::ordered_json{{"loaded", false}, {"error", error}}.dump(
                         -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << "\n";
    } else {
        std::cerr << LoadFailurePlaceText(load_file_text);
        PrintFailure(std::cerr, "load failed", failure);
    }
}

// Loads the mapping files; prints the outcome unless quiet_success and it succeeded.
bool Load(ServiceClient& service, Format format, const std::string& load_file_text,
          bool quiet_success) {
    const std::filesystem::path load_file = tq::check::AbsoluteLoadFile(load_file_text);
    const std::string log_text =
        tq::Utf16ToUtf8(tq::PathToOle(load_file.parent_path() / "MigrationRevision.log"));

    if (std::optional<Failure> failure =
            service.LoadRevisionMappingFiles(tq::PathToOle(load_file))) {
        ReportFailedLoad(format, load_file_text, *failure);
        return false;
    }
    if (!quiet_success) {
        if (format == Format::Json) {
            std::cout << nlohmann::ordered_json{{"loaded", true}, {"log", log_text}}.dump() << "\n";
        } else {
            std::cout << "loaded " << tq::Utf16ToUtf8(tq::PathToOle(load_file)) << "\n"
                      << "revision log: " << log_text << "\n";
        }
    }
    return true;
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

int RunQueries(Format format, ServiceClient& service, const std::vector<std::string>& words) {
    if (!words.empty()) {
        Answer answer = Ask(service, words);
        PrintAnswer(format, answer);
        return answer.Error ? kQueryFailed : kFine;
    }
    int exit_code = kFine;
    std::string line;
    for (int number = 1; std::getline(std::cin, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields = SplitFields(line);
        if (std::optional<std::string> problem = CheckQuery(fields)) {
            std::cerr << "tqmigrate: standard input line " << number << ": " << *problem << "\n";
            if (exit_code == kFine) {
                exit_code = kUsage;
            }
            continue;
        }
        Answer answer = Ask(service, fields);
        PrintAnswer(format, answer);
        if (answer.Error) {
            exit_code = kQueryFailed;
        }
    }
    return exit_code;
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
        return ClassModel::FromJson(nlohmann::ordered_json::parse(file));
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
    if (format == Format::Json) {
        nlohmann::ordered_json line = AnswerJson(answer);
        line["steps"] = StepsJson(explanation);
        std::cout << line.dump() << "\n";
    } else {
        PrintAnswer(format, answer);
        std::cout << StepsText(explanation);
    }
    return answer.Error ? kQueryFailed : kFine;
}

// How tqmigrate reaches the service, chosen on its command line.
struct ServiceChoice {
    std::string ComponentFile;  // empty: the component beside tqmigrate
    bool Registered = false;
    bool LateBound = false;
};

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
    app.require_subcommand(1);
    app.footer(kExitCodesHelp);

    std::string format_name = "text";
    std::string load_file;
    std::vector<std::string> query_words;
    ServiceChoice choice;

    CLI::App* load =
        app.add_subcommand("load", "Load the mapping files and write the revision log");
    load->add_option("--format", format_name, "Output format")
        ->check(CLI::IsMember({"text", "json"}));
    AddServiceOptions(*load, choice);
    load->add_option("LOADFILE", load_file, "The load file")->required();
    load->footer(kExitCodesHelp);

    std::string kinds_help = "The query: ";
    for (const QueryKind& kind : kQueryKinds) {
        kinds_help += std::string("\n  ") + kind.Help;
    }
    kinds_help +=
        "\nWithout one, each line of standard input is a query, its fields separated by TAB.";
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
    query->add_option("LOADFILE", load_file, "The load file")->required();
    query->add_option("QUERY", query_words, kinds_help);
    query->footer(kExitCodesHelp);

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
            if (std::optional<std::string> problem = CheckQuery(query_words)) {
                throw CLI::ValidationError("QUERY", *problem);
            }
        }
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kUsage;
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
    if (!Load(*service, format, load_file, query->parsed())) {
        return kLoadFailed;
    }
    if (load->parsed()) {
        return kFine;
    }
    ComPtr<ModelHost> host = tq::MakeObject<ModelHost>(std::move(model));
    if (std::optional<Failure> failure = service->Initialise(host.Get())) {
        PrintFailure(std::cerr, "giving the service its host failed", *failure);
        return kQueryFailed;
    }
    int exit_code = RunQueries(format, *service, query_words);
    // The service lets go of the host, which it would otherwise keep to its own end.
    if (std::optional<Failure> failure = service->Initialise(nullptr)) {
        PrintFailure(std::cerr, "taking the host away from the service failed", *failure);
        exit_code = kQueryFailed;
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
