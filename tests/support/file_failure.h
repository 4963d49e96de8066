// Failure injection for the POSIX layer's file reads and writes: a test arms it to make the
// n-th read (or write) from now on fail with a given error number; the calls after it go on.
#pragma once

#if !defined(_WIN32)

#include <cstdint>

#include <tqplatform/testing/io_failure_hook.h>

namespace tq::test {

using tq::test_hooks::FileCall;

// Arms on construction, disarms on destruction; one at a time.
class FileFailureScope {
  public:
    FileFailureScope(FileCall call, std::int64_t calls_before_failure, int error_number) noexcept {
        Armed() = State{call, calls_before_failure, error_number, false};
        tq::test_hooks::SetFileFailure(&FailArmedCall);
    }
    FileFailureScope(const FileFailureScope&) = delete;
    FileFailureScope& operator=(const FileFailureScope&) = delete;
    ~FileFailureScope() {
        tq::test_hooks::SetFileFailure(nullptr);
        Armed().Remaining = -1;
    }
    // Whether the armed call has been reached.
    static bool Happened() noexcept { return Armed().Happened; }

  private:
    struct State {
        FileCall Call = FileCall::Read;
        std::int64_t Remaining = -1;  // below 0: nothing armed
        int ErrorNumber = 0;
        bool Happened = false;
    };
    static State& Armed() noexcept {
        static State state;
        return state;
    }
    static int FailArmedCall(FileCall call) noexcept {
        State& armed = Armed();
        if (call != armed.Call || armed.Remaining < 0) {
            return 0;
        }
        if (armed.Remaining-- == 0) {
            armed.Happened = true;
            return armed.ErrorNumber;
        }
        return 0;
    }
};

}  // namespace tq::test

#endif
