// MethodFrame: the one shape of every operation. The body runs guarded; whatever it raises
// becomes the returned HRESULT and the thread's current error information.
#pragma once

#include <utility>

#include "diagnostics/tqcomexception.h"

namespace tq {

class MethodFrame {
  public:
    // A frame without a name traces nothing and runs at trace level 0.
    MethodFrame(const OLECHAR* source, LONG trace_level,
                const SourceLocation& catch_location) noexcept;
    MethodFrame(const MethodFrame&) = delete;
    MethodFrame& operator=(const MethodFrame&) = delete;

    // Runs body(record) and returns the record's Result. No exception leaves it.
    template <class Body>
    HRESULT Run(Body&& body) noexcept {
        try {
            std::forward<Body>(body)(Record);
        } catch (TQComException& caught) {
            CatchOwn(caught);
        } catch (_com_error& error) {
            CatchComError(error);
        } catch (...) {
            CatchOther();
        }
        return Finish();
    }

    TQComException& GetRecord() noexcept { return Record; }

  private:
    void CatchOwn(TQComException& caught) noexcept;
    void CatchComError(const _com_error& error) noexcept;
    // Called inside a catch handler: classifies the exception in flight.
    void CatchOther() noexcept;
    HRESULT Finish() const noexcept;

    TQComException Record;
    SourceLocation CatchLocation;
};

// The usual form: RunInFrame(OLESTR("TQMigrationSvcs::MapClass"), 1, TQ_HERE, [&](auto& record)
// {...}).
template <class Body>
HRESULT RunInFrame(const OLECHAR* source, LONG trace_level, const SourceLocation& catch_location,
                   Body&& body) noexcept {
    MethodFrame frame(source, trace_level, catch_location);
    return frame.Run(std::forward<Body>(body));
}

// The frame of an operation that a host calls. Its chain starts clean: error information that
// an earlier call left on the thread is never taken as the cause of this call's failure, while
// what its callees leave during the call still is.
template <class Body>
HRESULT RunOperation(const OLECHAR* source, LONG trace_level, const SourceLocation& catch_location,
                     Body&& body) noexcept {
    SetErrorInfo(0, nullptr);
    return RunInFrame(source, trace_level, catch_location, std::forward<Body>(body));
}

}  // namespace tq
