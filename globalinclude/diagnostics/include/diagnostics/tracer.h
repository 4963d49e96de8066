// The process-wide trace: entry lines, error lines and catch sites, handed to an optional sink.
#pragma once

#include <atomic>

#include <tqplatform/automation.h>

namespace tq {

// A place in the component's source; only trace lines use it.
struct SourceLocation {
    const OLECHAR* File = nullptr;
    LONG Line = 0;
};

#define TQ_WIDE(text) OLESTR(text)
#define TQ_HERE (::tq::SourceLocation{TQ_WIDE(__FILE__), __LINE__})

// Receives the pieces of trace lines, one call per piece.
class TraceSink {
  public:
    virtual void Write(const OLECHAR* text) = 0;

  protected:
    ~TraceSink() = default;
};

class Tracer {
  public:
    static constexpr LONG kInitialThreshold = 1;

    // Created on first use; safe when several threads ask at once.
    static Tracer& Instance();

    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    // Writes a line of the given kind when level is above the threshold and a sink is attached.
    void Trace(LONG level, OLECHAR kind, const OLECHAR* text) const noexcept;
    // Writes "file(line) : text" without any level test.
    void TraceLocation(const SourceLocation& location, const OLECHAR* text) const noexcept;

    // Diagnosis hooks: the component itself never calls these. Both return the previous value.
    TraceSink* AttachSink(TraceSink* sink) noexcept { return Sink.exchange(sink); }
    LONG SetThreshold(LONG threshold) noexcept { return Threshold.exchange(threshold); }
    LONG GetThreshold() const noexcept { return Threshold.load(); }
    const OLECHAR* GetTag() const noexcept { return Tag; }

  private:
    Tracer() = default;

    std::atomic<LONG> Threshold{kInitialThreshold};
    OLECHAR Tag[7] = {'&', 'T', 'Q', 'C', 'E', '&', 0};
    std::atomic<TraceSink*> Sink{nullptr};
};

inline void Trace(LONG level, OLECHAR kind, const OLECHAR* text) noexcept {
    Tracer::Instance().Trace(level, kind, text);
}
inline void TraceLocation(const SourceLocation& location, const OLECHAR* text) noexcept {
    Tracer::Instance().TraceLocation(location, text);
}

}  // namespace tq
