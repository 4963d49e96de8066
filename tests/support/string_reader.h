// StringReader: a fake file reader over a UTF-16 text in memory, for the parser tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include <diagnostics/method_frame.h>
#include <tqplatform/oletext.h>
#include <tqxmlutils/tqxmlutils.h>

namespace tq::test {

// Only IsEOF and ReadChars are expected; every other call fails the test.
class StringReader final : public itqXMLFileReader {
  public:
    explicit StringReader(OleStringView text) : text_(text) {}
    StringReader(const StringReader&) = delete;
    StringReader& operator=(const StringReader&) = delete;
    virtual ~StringReader() = default;

    // From this character on, every read fails without delivering anything, while IsEOF
    // still answers false, as a reader whose file went away would.
    void FailFrom(std::size_t position) { fail_from_ = position; }
    // A read that reaches the failure delivers the units before it and fails in the same call,
    // with an error chain of its own, as the file reader does.
    void FailWithTheUnitsBefore() { fail_with_units_before_ = true; }
    // ReadAvailableChars delivers at most that many units a call, as a reader whose buffer
    // ends there would; ReadChars is not limited.
    void DeliverAtMost(std::size_t units) { units_per_call_ = units; }
    // What no read has taken yet.
    OleString Remaining() const { return text_.substr(position_); }

    // The parse borrows the reader: it must neither query it nor count references on it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppvObject) override {
        ADD_FAILURE() << "unexpected QueryInterface";
        if (ppvObject != nullptr) {
            *ppvObject = nullptr;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        ADD_FAILURE() << "unexpected AddRef";
        return 1;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        ADD_FAILURE() << "unexpected Release";
        return 1;
    }

    HRESULT STDMETHODCALLTYPE Open(const OLECHAR*) override {
        ADD_FAILURE() << "unexpected Open";
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        ADD_FAILURE() << "unexpected Close";
        return E_NOTIMPL;
    }
    bool STDMETHODCALLTYPE IsEOF() override { return position_ >= text_.size(); }
    // Delivers what is left, up to count units; at the end, or failing, it delivers nothing
    // and leaves the buffer untouched.
    HRESULT STDMETHODCALLTYPE ReadChars(OLECHAR* buffer, LONG count, LONG* read) override {
        return Deliver(buffer, count > 0 ? static_cast<std::size_t>(count) : 0, read);
    }
    HRESULT STDMETHODCALLTYPE ReadAvailableChars(OLECHAR* buffer, LONG count, LONG* read) override {
        const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
        return Deliver(buffer, std::min(wanted, units_per_call_), read);
    }
    HRESULT STDMETHODCALLTYPE ReadLine(TextBuffer*) override {
        ADD_FAILURE() << "unexpected ReadLine";
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ReadLineToBuffer(OLECHAR*, LONG) override {
        ADD_FAILURE() << "unexpected ReadLineToBuffer";
        return E_NOTIMPL;
    }

  private:
    HRESULT Deliver(OLECHAR* buffer, std::size_t wanted, LONG* read) {
        if (read != nullptr) {
            *read = 0;
        }
        if (position_ >= fail_from_) {
            return fail_with_units_before_ ? FailWithChain() : E_FAIL;
        }
        const std::size_t delivered =
            std::min({wanted, text_.size() - position_, fail_from_ - position_});
        std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(position_), delivered, buffer);
        position_ += delivered;
        if (read != nullptr) {
            *read = static_cast<LONG>(delivered);
        }
        if (fail_with_units_before_ && position_ >= fail_from_ && delivered < wanted) {
            return FailWithChain();
        }
        return delivered == 0 ? S_FALSE : S_OK;
    }
    static HRESULT FailWithChain() {
        return RunInFrame(OLESTR("StringReader::Read"), 0, TQ_HERE, [](TQComException& record) {
            RaiseCode(record, E_FAIL, OLESTR("Can't read from file"));
        });
    }

    OleString text_;
    std::size_t position_ = 0;
    std::size_t fail_from_ = std::numeric_limits<std::size_t>::max();
    std::size_t units_per_call_ = std::numeric_limits<std::size_t>::max();
    bool fail_with_units_before_ = false;
};

}  // namespace tq::test
