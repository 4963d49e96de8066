// For tests only: a hook that makes the POSIX layer's file reads and writes fail on demand, so
// that a test can fail every read or write of an operation in turn. Nothing in a product sets
// it; while it is unset each read and write only tests one pointer. On Windows the files are
// the C runtime's, and this hook does not exist there.
#pragma once

#if !defined(_WIN32)

#include "tqplatform/automation.h"

namespace tq::test_hooks {

enum class FileCall : unsigned char { Read, Write };

// Called before each read or write of a text file's contents; a non-zero POSIX error number
// makes that call fail with it, as the system would. nullptr (the default) turns the hook off.
using FileFailureHook = int (*)(FileCall call) noexcept;

TQPLATFORM_API void SetFileFailure(FileFailureHook hook) noexcept;

}  // namespace tq::test_hooks

#endif
