// The command line of a program as UTF-8 texts, whatever the platform hands to main.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "oletext.h"

#if defined(_WIN32)
#include <shellapi.h>
#endif

namespace tq {

inline std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
#if defined(_WIN32)
    // main's arguments are in the ANSI code page there; the wide command line is exact.
    static_cast<void>(argc);
    static_cast<void>(argv);
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        arguments.reserve(static_cast<std::size_t>(count));
        for (int index = 0; index < count; ++index) {
            arguments.push_back(Utf16ToUtf8(wide[index]));
        }
        LocalFree(wide);
    }
#else
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int index = 0; index < argc; ++index) {
        arguments.emplace_back(argv[index]);
    }
#endif
    return arguments;
}

}  // namespace tq
