// A trace sink that records what it is given, and a fixture that attaches it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/tracer.h"
#include "test_support.h"

namespace tq::test {

class RecordingSink final : public TraceSink {
  public:
    // The text is converted into a string of its own at once, so the caller's pointer need not
    // stay valid after the call.
    void Write(const OLECHAR* text) override { pieces_.push_back(U8(text)); }
    void Clear() { pieces_.clear(); }
    const std::vector<std::string>& Pieces() const { return pieces_; }
    std::string Text() const {
        std::string all;
        for (const std::string& piece : pieces_) {
            all += piece;
        }
        return all;
    }

  private:
    std::vector<std::string> pieces_;
};

class TracedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tracer outlives the test and keeps a pointer to sink_. The earlier sink is
        // remembered here so that TearDown can put it back before sink_ is destroyed.
        previous_ = Tracer::Instance().AttachSink(&sink_);
        // An error left over from earlier code would otherwise be chained below the first one this
        // test raises.
        TakeCurrentError();
    }
    void TearDown() override {
        Tracer::Instance().AttachSink(previous_);
        TakeCurrentError();
    }

    RecordingSink sink_;
    TraceSink* previous_ = nullptr;
};

}  // namespace tq::test
