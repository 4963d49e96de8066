// The error record of every operation, the raise and check operations and the error chain.
#pragma once

#include <optional>

#include <tqplatform/comptr.h>
#include <tqplatform/oletext.h>

#include "diagnostics/format.h"
#include "diagnostics/tracer.h"

namespace tq {

// The record of one operation's frame and, copied, the exception that carries a failure out of
// its body. A copy shares the error-information object: identity of that object is how a
// frame recognises its own raise.
struct TQComException {
    HRESULT Result = S_OK;
    ComPtr<IErrorInfo> ErrorInfo;
    LONG TraceLevel = 0;
    const OLECHAR* Source = nullptr;
    const OLECHAR* Activity = nullptr;
};

// A message that has been formatted already, or none.
using OptionalMessage = std::optional<OleString>;

// Adds one error line for the record's failure on top of the chain found below it and makes
// the text the thread's current error information. Never throws; when memory runs out the
// text is lost and the record keeps what it had, apart from Result.
void AddErrorLayer(TQComException& record, const SourceLocation* location, HRESULT code,
                   const OptionalMessage& message) noexcept;

[[noreturn]] void RaiseAt(TQComException& record, const SourceLocation& location,
                          const OptionalMessage& message = std::nullopt);
[[noreturn]] void RaiseCode(TQComException& record, HRESULT code,
                            const OptionalMessage& message = std::nullopt);
// The message is a finished text, used as it stands and never read as a format.
[[noreturn]] void RaiseCodeAt(TQComException& record, const SourceLocation& location, HRESULT code,
                              OleStringView finished_message);
[[noreturn]] void RaiseRecord(TQComException& record,
                              const OptionalMessage& message = std::nullopt);

// Each of the three takes a callee's result into the record and raises a failure with the
// thread's error information as its cause.
// Use to check a callee's result: a failure adds this operation's line, traced at the location.
void CheckResult(TQComException& record, HRESULT hr, const SourceLocation& location);
// Use when this operation's line should say more than the callee's: it carries the message.
void CheckResult(TQComException& record, HRESULT hr, const SourceLocation& location,
                 const OptionalMessage& message);
// Use to forward a callee's failure: its chain stays as it is, topped only by a named frame's line.
void PassResultThrough(TQComException& record, HRESULT hr);

// Raises E_POINTER when the out-argument is missing; no earlier error is chained below.
void CheckPointer(TQComException& record, const void* pointer,
                  const OptionalMessage& message = std::nullopt);

void MakeErrorCurrent(TQComException& record) noexcept;
OleString RenderErrorInfo(TQComException& record) noexcept;

OleString SystemMessage(HRESULT code);
OleString DescOf(const OLECHAR* text);
OleString CodeText(HRESULT code);

// The formatting forms of the raise operations: a format in the platform's wide printf style
// with its arguments.
template <class... Args>
void AddErrorLayer(TQComException& record, const SourceLocation* location, HRESULT code,
                   const OLECHAR* format, const Args&... args) noexcept {
    OptionalMessage message;
    try {
        message = tq::Format(format, args...);
    } catch (...) {
        // Without memory for the message the layer is still added, with the fallback text.
        message.reset();
    }
    AddErrorLayer(record, location, code, message);
}
template <class... Args>
[[noreturn]] void RaiseAt(TQComException& record, const SourceLocation& location,
                          const OLECHAR* format, const Args&... args) {
    RaiseAt(record, location, OptionalMessage(tq::Format(format, args...)));
}
template <class... Args>
[[noreturn]] void RaiseCode(TQComException& record, HRESULT code, const OLECHAR* format,
                            const Args&... args) {
    RaiseCode(record, code, OptionalMessage(tq::Format(format, args...)));
}
template <class... Args>
[[noreturn]] void RaiseRecord(TQComException& record, const OLECHAR* format, const Args&... args) {
    RaiseRecord(record, OptionalMessage(tq::Format(format, args...)));
}
template <class... Args>
void CheckPointer(TQComException& record, const void* pointer, const OLECHAR* format,
                  const Args&... args) {
    if (pointer == nullptr) {
        CheckPointer(record, pointer, OptionalMessage(tq::Format(format, args...)));
    }
}

// A text is an error chain when it is longer than 8 characters and starts with "<TQError"
// in any letter case.
bool IsErrorChain(OleStringView text) noexcept;
// The description of an error-information object; empty for none.
OleString DescriptionOf(IErrorInfo* info);

}  // namespace tq
