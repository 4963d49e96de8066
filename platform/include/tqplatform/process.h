// RunCommand: runs a command line through the system's shell and gives its exit code.
#pragma once

#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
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

}  // namespace tq
