// tqregsvr: registers an in-process server by calling its DllRegisterServer, or unregisters it
// by calling its DllUnregisterServer, on either target.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <tqplatform/automation.h>
#include <tqplatform/commandline.h>
#include <tqplatform/error_text.h>
#include <tqplatform/modules.h>
#include <tqplatform/oletext.h>
#include <tqplatform/paths.h>
#include <tqplatform/process.h>
#include <tqplatform/scope_exit.h>

#include "diagnostics/tqcomexception.h"

#ifndef TQ_TOOL_VERSION
#error "the build gives the product's version in TQ_TOOL_VERSION"
#endif

namespace {

enum ExitCode : int {
    kDone = 0,
    kNotLoaded = 1,
    kUsage = 2,
    kNoEntryPoint = 3,
    kCallFailed = 4,
};

constexpr const char* kUsageText =
    "usage: tqregsvr [/u] [/s] PATH\n"
    "Loads the in-process server PATH and calls its DllRegisterServer.\n"
    "  /u, -u, --unregister  call DllUnregisterServer instead\n"
    "  /s, -s, --silent      print nothing but usage errors; the exit code tells the outcome\n"
    "  -h, --help            show this text\n"
    "  --version             show tqregsvr's version\n"
    "Exit codes: 0 done, 1 the library cannot be loaded, 2 usage error,\n"
    "3 the library has no such entry point, 4 the call failed.\n";

struct Options {
    bool Unregister = false;
    bool Silent = false;
    bool Help = false;
    bool Version = false;
    std::string Path;
};

bool IsAnyOf(const std::string& argument, std::initializer_list<const char*> spellings) {
    return std::any_of(spellings.begin(), spellings.end(),
                       [&argument](const char* spelling) { return argument == spelling; });
}

// The Windows spellings of the options are single letters after a slash, which no path on
// POSIX is likely to be; any other argument with a slash is a path.
std::optional<Options> Parse(const std::vector<std::string>& arguments, std::string& problem) {
    Options options;
    bool options_done = false;
    bool have_path = false;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (!options_done && IsAnyOf(argument, {"/u", "/U", "-u", "--unregister"})) {
            options.Unregister = true;
        } else if (!options_done && IsAnyOf(argument, {"/s", "/S", "-s", "--silent"})) {
            options.Silent = true;
        } else if (!options_done && IsAnyOf(argument, {"-h", "--help", "/?", "/h", "/H"})) {
            options.Help = true;
        } else if (!options_done && argument == "--version") {
            options.Version = true;
        } else if (!options_done && argument == "--") {
            options_done = true;
        } else if (!options_done && argument.size() > 1 && argument[0] == '-') {
            problem = "unknown option " + argument;
            return std::nullopt;
        } else if (have_path) {
            problem = "only one PATH may be given";
            return std::nullopt;
        } else {
            options.Path = argument;
            have_path = true;
        }
    }
    if (!have_path && !options.Help && !options.Version) {
        problem = "PATH is missing";
        return std::nullopt;
    }
    return options;
}

// The code, in eight upper-case digits, and the system's words for it, as the failure lines end.
std::string Explained(HRESULT code) {
    return "error " + tq::HexCode(code, tq::HexLetters::Upper, tq::HexDigits::Eight) + ": " +
           tq::Utf16ToUtf8(tq::SystemMessage(code));
}

// A file that exists is loaded by its full path, so that a server which registers its own
// path registers where it really is; anything else goes to the system's search as it is.
OleString LibraryPath(const std::string& text) {
    std::filesystem::path path = tq::PathFromUtf8(text);
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (!error) {
            return tq::PathToOle(absolute);
        }
    }
    return tq::PathToOle(path);
}

int Run(const Options& options) {
    auto report = [&options](const std::string& line) {
        if (!options.Silent) {
            std::cerr << "tqregsvr: " << line << "\n";
        }
    };
    // The servers' registration code may use COM, as it may where regsvr32 calls it.
    HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    tq::ScopeExit uninitialise([initialised] {
        if (SUCCEEDED(initialised)) {
            CoUninitialize();
        }
    });

    HMODULE library = LoadLibraryW(LibraryPath(options.Path).c_str());
    if (library == nullptr) {
        std::string line =
            "cannot load " + options.Path + ": " + Explained(HRESULT_FROM_WIN32(GetLastError()));
        if (std::string detail = tq::LastModuleLoadError(); !detail.empty()) {
            line += " (" + detail + ")";
        }
        report(line);
        return kNotLoaded;
    }
    tq::ScopeExit free_library([library] { FreeLibrary(library); });

    const char* entry_name = options.Unregister ? "DllUnregisterServer" : "DllRegisterServer";
    using Entry = HRESULT(STDAPICALLTYPE*)();
    auto entry = tq::ProcedureAs<Entry>(GetProcAddress(library, entry_name));
    if (entry == nullptr) {
        report(options.Path + " has no entry point " + entry_name + ": " +
               Explained(HRESULT_FROM_WIN32(GetLastError())));
        return kNoEntryPoint;
    }
    HRESULT hr = entry();
    if (FAILED(hr)) {
        report(std::string(entry_name) + " of " + options.Path + " failed: " + Explained(hr));
        return kCallFailed;
    }
    if (!options.Silent) {
        std::cout << (options.Unregister ? "Unregistered " : "Registered ") << options.Path << "\n";
    }
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    // A registry that outgrows the file size limit fails the call with its code.
    tq::ReportWritesBeyondTheFileSizeLimit();
    try {
        std::string problem;
        std::optional<Options> options = Parse(tq::CommandLineArguments(argc, argv), problem);
        if (!options) {
            std::cerr << "tqregsvr: " << problem << "\n" << kUsageText;
            return kUsage;
        }
        if (options->Help) {
            std::cout << kUsageText;
            return kDone;
        }
        if (options->Version) {
            std::cout << "tqregsvr " TQ_TOOL_VERSION "\n";
            return kDone;
        }
        return Run(*options);
    } catch (const std::exception& error) {
        std::cerr << "tqregsvr: " << error.what() << "\n";
        return kNotLoaded;
    }
}
