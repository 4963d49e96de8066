// TQXMLFileWriter: a new UTF-8 text file written from UTF-16 text, and the XML writer's state.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include <diagnostics/method_frame.h>
#include <tqplatform/implements.h>
#include <tqplatform/textfile.h>

#include "stream_results.h"
#include "tqxmlutils/tqxmlutils.h"
#include "xml_writer_impl.h"

namespace tq {

class TQXMLFileWriter final
    : public tq::Implements<TQXMLFileWriter, TQXMLWriterImpl<TQXMLFileWriter, itqXMLFileWriter>,
                            ISequentialStream> {
  public:
    TQXMLFileWriter() noexcept = default;

    // itqXMLWriter: the XML formatting operations come from TQXMLWriterImpl and all end here.
    HRESULT STDMETHODCALLTYPE WriteRaw(const OLECHAR* text, LONG count) override;

    // itqXMLFileWriter
    HRESULT STDMETHODCALLTYPE Open(const OLECHAR* path) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE Discard() override;

    // ISequentialStream
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

  private:
    friend class TQXMLWriterImpl<TQXMLFileWriter, itqXMLFileWriter>;

    void RequireOpen(TQComException& record) const {
        if (!File.IsOpen()) {
            RaiseCode(record, E_FAIL, OLESTR("File not opened"));
        }
    }
    // A short write counts as a failure only when the system names a reason.
    static void CheckWritten(TQComException& record, std::size_t written, std::size_t wanted) {
        if (written < wanted) {
            const DWORD code = GetLastError();
            if (code != ERROR_SUCCESS) {
                RaiseCode(record, HRESULT_FROM_WIN32(code), OLESTR("Can't write to file"));
            }
        }
    }

    // The XML formatting state, read and changed only by TQXMLWriterImpl. The file operations
    // never touch it, and Open and Close leave it as it is.
    bool StartTagPending = false;
    bool IndentOn = true;
    bool LastOutputWasEndTag = false;
    LONG OpenElementCount = 0;

    tq::TextFile File;
};

HRESULT TQXMLFileWriter::Open(const OLECHAR* path) {
    return RunInFrame(OLESTR("TQXMLFileWriter::Open"), 0, TQ_HERE, [&](TQComException& record) {
        File.Close();
        if (path == nullptr || path[0] == 0) {
            RaiseCode(record, E_INVALIDARG, OLESTR("No filename provided"));
        }
        // The old file goes even when the new one cannot be made or is never finished, so that
        // no earlier file stands for this one; that is not reported. Removing a link there
        // removes the link, never what it points to.
        tq::DeleteFileAtPath(path);
        if (!File.CreateForWriting(path)) {
            const HRESULT failure = tqxml::OpenFailure();
            RaiseCode(record, failure, OLESTR("Open failed for %s"), path);
        }
    });
}

// What is still buffered is written out here: a failure to do so is a failed write, not a
// successful close.
HRESULT TQXMLFileWriter::Close() {
    return RunInFrame(OLESTR("TQXMLFileWriter::Close"), 0, TQ_HERE, [&](TQComException& record) {
        if (!File.Close()) {
            const DWORD code = GetLastError();
            if (code != ERROR_SUCCESS) {
                RaiseCode(record, HRESULT_FROM_WIN32(code), OLESTR("Can't write to file"));
            }
        }
    });
}

HRESULT TQXMLFileWriter::Discard() {
    File.Discard();
    return S_OK;
}

HRESULT TQXMLFileWriter::WriteRaw(const OLECHAR* text, LONG count) {
    return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
        if (count <= 0) {
            return;
        }
        RequireOpen(record);
        CheckPointer(record, text);
        const auto wanted = static_cast<std::size_t>(count);
        CheckWritten(record, File.Write(text, wanted), wanted);
    });
}

HRESULT TQXMLFileWriter::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    return RunInFrame(OLESTR("TQXMLFileWriter::Write"), 0, TQ_HERE, [&](TQComException& record) {
        if (pcbWritten != nullptr) {
            *pcbWritten = 0;
        }
        RequireOpen(record);
        if (cb == 0) {
            return;
        }
        if (pv == nullptr) {
            record.Result = STG_E_INVALIDPOINTER;
            return;
        }
        // The caller's bytes need not be aligned for 16-bit units: they go through a block.
        const auto* bytes = static_cast<const unsigned char*>(pv);
        const std::size_t wanted = cb / sizeof(OLECHAR);
        std::size_t written = 0;
        OLECHAR block[256];
        while (written < wanted) {
            // A surrogate pair split between two blocks is still written as one character.
            const std::size_t units = std::min(wanted - written, std::size(block));
            std::memcpy(block, bytes + written * sizeof(OLECHAR), units * sizeof(OLECHAR));
            const std::size_t put = File.Write(block, units);
            written += put;
            if (put < units) {
                break;
            }
        }
        if (pcbWritten != nullptr) {
            *pcbWritten = static_cast<ULONG>(written * sizeof(OLECHAR));
        }
        CheckWritten(record, written, wanted);
    });
}

HRESULT TQXMLFileWriter::Read(void*, ULONG, ULONG*) {
    return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
        AddErrorLayer(record, nullptr, STG_E_ACCESSDENIED,
                      OLESTR("Stream does not support Read operations"));
    });
}

HRESULT CreateXMLFileWriter(const OLECHAR* path, itqXMLFileWriter** writer) noexcept {
    return RunInFrame(nullptr, 0, TQ_HERE, [&](TQComException& record) {
        CheckPointer(record, writer);
        *writer = nullptr;
        ComPtr<itqXMLFileWriter> made;
        try {
            made = tq::MakeObject<TQXMLFileWriter>();
        } catch (const std::bad_alloc&) {
            RaiseCode(record, E_OUTOFMEMORY);
        }
        // On any failure below, `made` takes the object with it, closing what it opened.
        PassResultThrough(record, made->Open(path));
        PassResultThrough(
            record, made->QueryInterface(IID_itqXMLFileWriter, reinterpret_cast<void**>(writer)));
    });
}

}  // namespace tq
