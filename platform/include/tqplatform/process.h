// RunCommand: runs a command line through the system's shell and gives its exit code; what a
// program sets up about its own process at its start, and what it may ask about it.
#pragma once

#include <cstdlib>
#include <string>

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace tq {

// -1 when the command could not be run or did not end normally.
inline int RunCommand(const std::string& command) {
#if defined(_WIN32)
    // The shell there strips the outermost pair of quotes of a command that starts with one.
    return std::system(("\"" + command + "\"").c_str());
#else
    int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
#endif
}

// A write beyond the process's file size limit then fails with EFBIG, which the program reports
// as any failed write, where the system's signal for it would end the process without a word.
// Windows has no such limit and no such signal.
inline void ReportWritesBeyondTheFileSizeLimit() noexcept {
#if !defined(_WIN32)
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// Whether the process's standard error is a terminal that a person watches, where progress
// may be shown by rewriting one line.
inline bool StandardErrorIsTerminal() noexcept {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

}  // namespace tq
