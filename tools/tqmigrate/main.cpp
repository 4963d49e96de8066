// tqmigrate: loads revision mapping files through the migration service, as any host does, and
// answers name queries from the command line or from standard input.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/bstr.h>
#include <tqplatform/commandline.h>
#include <tqplatform/comptr.h>
#include <tqplatform/paths.h>
#include <tqplatform/safearray.h>

#include "diagnostics/tqcomexception.h"
#include "main/main.h"
#include "model_host.h"

namespace {

enum ExitCode : int { kFine = 0, kLoadFailed = 1, kUsage = 2, kQueryFailed = 3 };

enum class Format { Text, Json };

// What the thread's error information says after a failed call.
struct Failure {
    HRESULT Code = S_OK;
    std::string Source;
    std::string Description;
};

Failure TakeFailure(HRESULT code) {
    Failure failure;
    failure.Code = code;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) == S_OK && info) {
        UniqueBstr source;
        UniqueBstr description;
        info->GetSource(source.Put());
        info->GetDescription(description.Put());
        failure.Source = tq::Utf16ToUtf8(source.View());
        failure.Description = tq::Utf16ToUtf8(description.View());
    }
    return failure;
}

std::string HexCode(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(code));
    return text;
}

nlohmann::ordered_json FailureJson(const Failure& failure) {
    return {{"hresult", HexCode(failure.Code)},
            {"source", failure.Source},
            {"description", failure.Description}};
}

// For people: the code, its name where it has one, and the chain's lines indented below it.
void PrintFailure(std::ostream& out, const std::string& heading, const Failure& failure) {
    std::string name = tq::Utf16ToUtf8(CodeText(failure.Code));
    out << heading << ": error " << HexCode(failure.Code);
    if (name.rfind("0x", 0) != 0) {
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

UniqueBstr Bstr(const std::string& utf8) {
    return UniqueBstr(OleStringView(tq::Utf8ToUtf16(utf8)));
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

nlohmann::ordered_json MappedName(HRESULT hr, const UniqueBstr& output, Answer& answer) {
    if (FAILED(hr)) {
        answer.Error = TakeFailure(hr);
        return nullptr;
    }
    if (output.IsNull()) {
        return nullptr;
    }
    return tq::Utf16ToUtf8(output.View());
}

nlohmann::ordered_json ScriptNames(SAFEARRAY* array) {
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    LONG lower = 0;
    LONG upper = -1;
    if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        return names;
    }
    for (LONG index = lower; index <= upper; ++index) {
        VARIANT element{};
        VariantInit(&element);
        if (SUCCEEDED(SafeArrayGetElement(array, &index, &element)) && V_VT(&element) == VT_BSTR) {
            names.push_back(
                tq::Utf16ToUtf8(OleStringView(V_BSTR(&element), SysStringLen(V_BSTR(&element)))));
        }
        VariantClear(&element);
    }
    return names;
}

Answer Ask(ITQMigrationSvcs& service, const std::vector<std::string>& words) {
    Answer answer;
    answer.Words = words;
    const std::string& kind = words[0];
    UniqueBstr first = Bstr(words[1]);
    UniqueBstr output;
    if (kind == "class") {
        answer.Result = MappedName(service.MapClass(first.Get(), output.Put()), output, answer);
    } else if (kind == "enum") {
        answer.Result =
            MappedName(service.MapEnumeration(first.Get(), output.Put()), output, answer);
    } else if (kind == "enum-option") {
        UniqueBstr option = Bstr(words[2]);
        answer.Result = MappedName(
            service.MapEnumerationOption(first.Get(), option.Get(), output.Put()), output, answer);
    } else if (kind == "route") {
        UniqueBstr route = Bstr(words[2]);
        answer.Result =
            MappedName(service.MapRoute(first.Get(), route.Get(), output.Put()), output, answer);
    } else if (kind == "route-option") {
        UniqueBstr route = Bstr(words[2]);
        UniqueBstr option = Bstr(words[3]);
        answer.Result =
            MappedName(service.MapRouteOption(first.Get(), route.Get(), option.Get(), output.Put()),
                       output, answer);
    } else if (kind == "scripts") {
        UniqueSafeArray names;
        HRESULT hr = service.get_ScriptNames(first.Get(), names.Put());
        if (FAILED(hr)) {
            answer.Error = TakeFailure(hr);
        } else {
            answer.Result = ScriptNames(names.Get());
        }
    }
    return answer;
}

void PrintAnswer(Format format, const Answer& answer) {
    if (format == Format::Json) {
        nlohmann::ordered_json line = {{"query", answer.Words}};
        if (answer.Error) {
            line["error"] = FailureJson(*answer.Error);
        } else {
            line["result"] = answer.Result;
        }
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

struct Loaded {
    ComPtr<ITQMigrationSvcs> Service;
    std::filesystem::path LoadFile;
    std::filesystem::path Log;
};

// Loads the mapping files; prints the outcome unless quiet_success and it succeeded.
std::optional<Loaded> Load(Format format, const std::string& load_file_text, bool quiet_success) {
    Loaded loaded;
    std::error_code ignored;
    loaded.LoadFile =
        std::filesystem::absolute(tq::PathFromUtf8(load_file_text), ignored).lexically_normal();
    loaded.Log = loaded.LoadFile.parent_path() / "MigrationRevision.log";
    const std::string log_text = tq::Utf16ToUtf8(tq::PathToOle(loaded.Log));

    HRESULT hr = CreateMigrationService(IID_ITQMigrationSvcs, loaded.Service.PutVoid());
    if (SUCCEEDED(hr)) {
        UniqueBstr path(OleStringView(tq::PathToOle(loaded.LoadFile)));
        hr = loaded.Service->LoadRevisionMappingFiles(path.Get());
    }
    if (FAILED(hr)) {
        Failure failure = TakeFailure(hr);
        if (format == Format::Json) {
            std::cout
                << nlohmann::ordered_json{{"loaded", false}, {"error", FailureJson(failure)}}.dump()
                << "\n";
        } else {
            PrintFailure(std::cout, "load failed", failure);
        }
        return std::nullopt;
    }
    if (!quiet_success) {
        if (format == Format::Json) {
            std::cout << nlohmann::ordered_json{{"loaded", true}, {"log", log_text}}.dump() << "\n";
        } else {
            std::cout << "loaded " << tq::Utf16ToUtf8(tq::PathToOle(loaded.LoadFile)) << "\n"
                      << "revision log: " << log_text << "\n";
        }
    }
    return loaded;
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

int RunQueries(Format format, ITQMigrationSvcs& service, const std::vector<std::string>& words) {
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

// The class model of a JSON file; a file that is missing or not a model is reported.
std::optional<ClassModel> ReadModel(const std::string& path_text) {
    std::ifstream file(tq::PathFromUtf8(path_text), std::ios::binary);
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
    }
    return std::nullopt;
}

int Run(const std::vector<std::string>& arguments) {
    CLI::App app{
        "Carries the names of a host's saved data to the latest revision of its object "
        "model, as the revision mapping files named by a load file describe it."};
    app.name("tqmigrate");
    app.require_subcommand(1);

    std::string format_name = "text";
    std::string load_file;
    std::vector<std::string> query_words;

    CLI::App* load =
        app.add_subcommand("load", "Load the mapping files and write the revision log");
    load->add_option("--format", format_name, "Output format")
        ->check(CLI::IsMember({"text", "json"}));
    load->add_option("LOADFILE", load_file, "The load file")->required();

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
    query->add_option("--model", model_file,
                      "A JSON class model that answers the service's questions about classes: "
                      "{\"classes\": {\"A\": {\"superclasses\": [\"S\"], \"attributes\": "
                      "{\"Items\": \"Element\", \"Size\": \"\"}}}}");
    query->add_option("LOADFILE", load_file, "The load file")->required();
    query->add_option("QUERY", query_words, kinds_help);

    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        if (query->parsed() && !query_words.empty()) {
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
    std::optional<Loaded> loaded = Load(format, load_file, query->parsed());
    if (!loaded) {
        return kLoadFailed;
    }
    if (load->parsed()) {
        return kFine;
    }
    ComPtr<ModelHost> host = tq::MakeObject<ModelHost>(std::move(model));
    loaded->Service->Initialise(host.Get());
    int exit_code = RunQueries(format, *loaded->Service.Get(), query_words);
    loaded->Service->Initialise(nullptr);
    return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(tq::CommandLineArguments(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "tqmigrate: " << error.what() << "\n";
        return kLoadFailed;
    }
}
