// StringReader: a fake file reader over a UTF-16 text in memory, for the parser tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>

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
        if (read != nullptr) {
            *read = 0;
        }
        if (position_ >= fail_from_) {
            return E_FAIL;
        }
        const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
        const std::size_t delivered =
            std::min({wanted, text_.size() - position_, fail_from_ - position_});
        std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(position_), delivered, buffer);
        position_ += delivered;
        if (read != nullptr) {
            *read = static_cast<LONG>(delivered);
        }
        return delivered == 0 ? S_FALSE : S_OK;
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
    OleString text_;
    std::size_t position_ = 0;
    std::size_t fail_from_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace tq::test
