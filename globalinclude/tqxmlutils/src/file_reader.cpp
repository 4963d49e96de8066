// TQXMLFileReader: a UTF-8 text file read as UTF-16 units, in blocks, by line or as bytes.
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include <diagnostics/method_frame.h>
#include <tqplatform/implements.h>
#include <tqplatform/textfile.h>

#include "stream_results.h"
#include "tqxmlutils/tqxmlutils.h"

namespace tq {

namespace {

constexpr OLECHAR kLineFeed = OLESTR('\n');

}  // namespace

class TQXMLFileReader final
    : public tq::Implements<TQXMLFileReader, ISequentialStream, itqXMLFileReader> {
  public:
    TQXMLFileReader() noexcept = default;

    // ISequentialStream
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

    // itqXMLFileReader
    HRESULT STDMETHODCALLTYPE Open(const OLECHAR* path) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    bool STDMETHODCALLTYPE IsEOF() override;
    HRESULT STDMETHODCALLTYPE ReadChars(OLECHAR* buffer, LONG count, LONG* read) override;
    HRESULT STDMETHODCALLTYPE ReadLine(TextBuffer* buffer) override;
    HRESULT STDMETHODCALLTYPE ReadLineToBuffer(OLECHAR* buffer, LONG capacity) override;
    HRESULT STDMETHODCALLTYPE ReadAvailableChars(OLECHAR* buffer, LONG count, LONG* read) override;

  private:
    void RequireOpen(TQComException& record) const {
        if (!File.IsOpen()) {
            RaiseCode(record, E_FAIL, OLESTR("File not opened"));
        }
    }

    // A read that stopped on an error rather than at the end of the file fails, and so does
    // every read after it: a file that cannot be read on must not pass for a shorter one.
    void CheckReadError(TQComException& record) const {
        if (File.HasError()) {
            const DWORD code = File.ErrorCode();
            RaiseCode(record, HRESULT_FROM_WIN32(code == ERROR_SUCCESS ? ERROR_READ_FAULT : code),
                      OLESTR("Can't read from file"));
        }
    }

    // The body of ReadChars and ReadAvailableChars: every unit asked for, or what the file's
    // buffer holds once one unit is read.
    void ReadUnitsInto(TQComException& record, OLECHAR* buffer, LONG count, LONG* read,
                       bool buffered_only);

    tq::TextFile File;
};

HRESULT TQXMLFileReader::Open(const OLECHAR* path) {
    return RunInFrame(OLESTR("TQXMLFileReader::Open"), 0, TQ_HERE, [&](TQComException& record) {
        File.Close();
        if (path == nullptr || path[0] == 0) {
            RaiseCode(record, E_INVALIDARG, OLESTR("No filename provided"));
        }
        if (!File.OpenForReading(path)) {
            const HRESULT failure = tqxml::OpenFailure();
            RaiseCode(record, failure, OLESTR("Unable to open file %ls"), path);
        }
    });
}

HRESULT TQXMLFileReader::Close() {
    File.Close();
    return S_OK;
}

bool TQXMLFileReader::IsEOF() {
    return !File.IsOpen() || File.AtEnd() || File.HasError();
}

void TQXMLFileReader::ReadUnitsInto(TQComException& record, OLECHAR* buffer, LONG count, LONG* read,
                                    bool buffered_only) {
    if (read != nullptr) {
        *read = 0;
    }
    RequireOpen(record);
    if (count <= 0) {
        return;
    }
    CheckPointer(record, buffer);
    // The caller's units beyond those read stay as they were.
    const auto wanted = static_cast<std::size_t>(count);
    const auto done = static_cast<LONG>(buffered_only ? File.ReadBufferedUnits(buffer, wanted)
                                                      : File.ReadUnits(buffer, wanted));
    if (read != nullptr) {
        *read = done;
    }
    // A read that stops short without an error is at the end, or, reading only what is
    // buffered, at the end of the buffer; an error is reported after the units before it.
    if (done < count) {
        CheckReadError(record);
    }
    if (buffered_only) {
        record.Result = done > 0 ? S_OK : S_FALSE;
    } else {
        record.Result = done == count ? S_OK : S_FALSE;
    }
}

HRESULT TQXMLFileReader::ReadChars(OLECHAR* buffer, LONG count, LONG* read) {
    return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
        ReadUnitsInto(record, buffer, count, read, false);
    });
}

HRESULT TQXMLFileReader::ReadAvailableChars(OLECHAR* buffer, LONG count, LONG* read) {
    return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
        ReadUnitsInto(record, buffer, count, read, true);
    });
}

HRESULT TQXMLFileReader::ReadLineToBuffer(OLECHAR* buffer, LONG capacity) {
    return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
        RequireOpen(record);
        if (capacity <= 1) {
            record.Result = S_FALSE;
            return;
        }
        CheckPointer(record, buffer);
        LONG done = 0;
        OLECHAR unit = 0;
        while (done < capacity - 1 && File.ReadUnit(unit)) {
            buffer[done++] = unit;
            if (unit == kLineFeed) {
                break;
            }
        }
        // With nothing read the buffer keeps what it held, terminator included.
        if (done != 0) {
            buffer[done] = 0;
        }
        if (done < capacity - 1 && (done == 0 || buffer[done - 1] != kLineFeed)) {
            CheckReadError(record);
        }
        record.Result = done != 0 && buffer[done - 1] == kLineFeed ? S_OK : S_FALSE;
    });
}

HRESULT TQXMLFileReader::ReadLine(TextBuffer* buffer) {
    return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
        CheckPointer(record, buffer);
        buffer->Clear();
        if (buffer->Capacity == 0) {
            buffer->Reserve(1024);
        }
        CheckReadError(record);
        if (IsEOF()) {
            record.Result = S_FALSE;
            return;
        }
        for (;;) {
            PassResultThrough(record, ReadLineToBuffer(buffer->Text + buffer->Length,
                                                       buffer->Capacity - buffer->Length));
            buffer->Length = static_cast<LONG>(std::char_traits<OLECHAR>::length(buffer->Text));
            const bool ends_line =
                buffer->Length > 0 && buffer->Text[buffer->Length - 1] == kLineFeed;
            if (File.AtEnd() || File.HasError() || ends_line) {
                break;
            }
            // The growth rule of the buffer turns this into ((capacity + 1025) rounded down to
            // a multiple of 512) + 512.
            buffer->Reserve(buffer->Capacity + 1024);
        }
        record.Result = buffer->Length > 0 ? S_OK : S_FALSE;
    });
}

HRESULT TQXMLFileReader::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    return RunInFrame(OLESTR("TQXMLFileReader::Read"), 0, TQ_HERE, [&](TQComException& record) {
        if (pcbRead != nullptr) {
            *pcbRead = 0;
        }
        if (pv == nullptr) {
            record.Result = STG_E_INVALIDPOINTER;
            return;
        }
        RequireOpen(record);
        if (File.AtEnd()) {
            record.Result = S_FALSE;
            return;
        }
        if (cb == 0) {
            return;
        }
        // The caller's bytes need not be aligned for 16-bit units.
        auto* bytes = static_cast<unsigned char*>(pv);
        constexpr auto kUnitSize = static_cast<ULONG>(sizeof(OLECHAR));
        const ULONG wanted = cb / kUnitSize;
        ULONG done = 0;
        OLECHAR unit = 0;
        while (done < wanted && File.ReadUnit(unit)) {
            std::memcpy(bytes + std::size_t{done} * kUnitSize, &unit, kUnitSize);
            ++done;
        }
        const ULONG read = done * kUnitSize;
        if (pcbRead != nullptr) {
            *pcbRead = read;
        }
        if (done < wanted) {
            CheckReadError(record);
        }
        record.Result = read < cb ? S_FALSE : S_OK;
    });
}

HRESULT TQXMLFileReader::Write(const void*, ULONG, ULONG*) {
    return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
        AddErrorLayer(record, nullptr, STG_E_ACCESSDENIED,
                      OLESTR("Stream does not support read operations"));
    });
}

HRESULT CreateXMLFileReader(const OLECHAR* path, itqXMLFileReader** reader) noexcept {
    return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
        CheckPointer(record, reader);
        *reader = nullptr;
        ComPtr<itqXMLFileReader> made;
        try {
            made = tq::MakeObject<TQXMLFileReader>();
        } catch (const std::bad_alloc&) {
            RaiseCode(record, E_OUTOFMEMORY);
        }
        // On any failure below, `made` takes the object with it, closing what it opened.
        PassResultThrough(record, made->Open(path));
        PassResultThrough(
            record, made->QueryInterface(IID_itqXMLFileReader, reinterpret_cast<void**>(reader)));
    });
}

}  // namespace tq
