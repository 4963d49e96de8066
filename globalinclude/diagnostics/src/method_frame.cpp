// The frame of every operation: entry trace, the catch handlers and the final publication.
#include "diagnostics/method_frame.h"

#include <exception>
#include <new>

namespace tq {

// A null source marks an operation that is not traced: the level is forced to 0 and no Enter line
// is written.
MethodFrame::MethodFrame(const OLECHAR* source, LONG trace_level,
                         const SourceLocation& catch_location) noexcept
    : CatchLocation(catch_location) {
    Record.Source = source;
    Record.TraceLevel = source != nullptr ? trace_level : 0;
    if (source != nullptr) {
        Trace(Record.TraceLevel, OLESTR('>'), source);
    }
}

void MethodFrame::CatchOwn(TQComException& caught) noexcept {
    // Identity of the error object is the test. Record.ErrorInfo is checked first, so two null
    // pointers do not count as the same record.
    if (Record.ErrorInfo && Record.ErrorInfo.Get() == caught.ErrorInfo.Get()) {
        // The body raised on this very record: its layer is there already.
        TraceLocation(CatchLocation, OLESTR("~~~~ Caught TQComException ~~~~"));
        return;
    }
    // The caught exception is emptied into the record: its result becomes S_OK and its error
    // object changes hands.
    Record.Result = std::exchange(caught.Result, S_OK);
    Record.ErrorInfo = std::move(caught.ErrorInfo);
    if (Record.Source != nullptr || Record.Activity != nullptr) {
        AddErrorLayer(Record, nullptr, 0, std::nullopt);
    }
}

void MethodFrame::CatchComError(const _com_error& error) noexcept {
    auto carried = ComPtr<IErrorInfo>::Adopt(error.ErrorInfo());
    if (carried) {
        // The carried error object is back on the thread before AddErrorLayer runs.
        SetErrorInfo(0, carried.Get());
    }
    TQComException fresh;
    AddErrorLayer(fresh, &CatchLocation, error.Error(), std::nullopt);
    CatchOwn(fresh);
}

void MethodFrame::CatchOther() noexcept {
    TraceLocation(CatchLocation, OLESTR("!!!! Unhandled Exception !!!!"));
    HRESULT carried = E_FAIL;
    try {
        // Rethrowing lets the handlers sort the exception by type. It needs an exception in
        // flight, since a bare throw outside a handler ends the process.
        throw;
    } catch (const std::bad_alloc&) {
        carried = E_OUTOFMEMORY;
    } catch (...) {
        carried = E_FAIL;
    }
    Record.Result = carried;
}

HRESULT MethodFrame::Finish() const noexcept {
    // Without an error object the thread's current one is left as it is.
    if (Record.ErrorInfo) {
        SetErrorInfo(0, Record.ErrorInfo.Get());
    }
    return Record.Result;
}

}  // namespace tq
