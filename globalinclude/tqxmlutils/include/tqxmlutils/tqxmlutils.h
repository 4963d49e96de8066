// The text file reader and writer objects, their interfaces, creation functions and the
// growable text buffer that a line is read into.
#pragma once

#include <tqplatform/automation.h>

namespace tq {

// A growable, 0-terminated UTF-16 buffer. It may start on storage that its owner supplies;
// once it grows, its storage is its own.
class TextBuffer {
  public:
    TextBuffer() noexcept = default;
    // Starts on the owner's storage of `capacity` units, which must hold at least one unit.
    TextBuffer(OLECHAR* storage, LONG capacity) noexcept;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer();

    // Nothing when n + 1 is below the capacity; otherwise the capacity becomes
    // ((n + 1) rounded down to a multiple of 512) + 512 units, the text is kept and the new
    // storage is owned. Throws std::bad_alloc.
    void Reserve(LONG count);
    void Clear() noexcept;

    OLECHAR* Text = nullptr;
    LONG Length = 0;
    LONG Capacity = 0;
    bool Owned = false;
};

// The XML formatting layer of the file writer; every piece of output goes to WriteRaw.
struct itqXMLWriter : IUnknown {
    virtual bool STDMETHODCALLTYPE GetIndent() = 0;
    virtual void STDMETHODCALLTYPE SetIndent(bool indent) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteStartDocument() = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteAttributeVariant(const OLECHAR* name,
                                                            const VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteAttributeDouble(const OLECHAR* name, double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteAttributeInt(const OLECHAR* name, LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteAttributeBool(const OLECHAR* name, bool value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteAttribute(const OLECHAR* name, const OLECHAR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteStartElement(const OLECHAR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteEndElement(const OLECHAR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE CloseStartTag() = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteCData(const OLECHAR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteString(const OLECHAR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteElementVariant(const OLECHAR* name,
                                                          const VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteElementDouble(const OLECHAR* name, double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteElementInt(const OLECHAR* name, LONG value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteElementBool(const OLECHAR* name, bool value) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteElementString(const OLECHAR* name,
                                                         const OLECHAR* text) = 0;
    // count is in 16-bit units; the text need not be terminated.
    virtual HRESULT STDMETHODCALLTYPE WriteRaw(const OLECHAR* text, LONG count) = 0;

  protected:
    ~itqXMLWriter() = default;
};

// The file is written beside its path under a name of its own and takes the path's place, in
// one step, when Close (or the last Release) has written it whole; Open removes the file that
// stood there before.
struct itqXMLFileWriter : itqXMLWriter {
    virtual HRESULT STDMETHODCALLTYPE Open(const OLECHAR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Closes without keeping what was written: nothing takes the path's place. Nothing to do
    // when no file is open, as after Close.
    virtual HRESULT STDMETHODCALLTYPE Discard() = 0;

  protected:
    ~itqXMLFileWriter() = default;
};

struct itqXMLFileReader : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Open(const OLECHAR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual bool STDMETHODCALLTYPE IsEOF() = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadChars(OLECHAR* buffer, LONG count, LONG* read) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadLine(TextBuffer* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadLineToBuffer(OLECHAR* buffer, LONG capacity) = 0;
    // As ReadChars, except that once it has a unit it stops short of any unit for which the
    // system would have to be asked for more of the file, and that it succeeds with S_OK
    // whenever it delivers a unit: a caller that reads ahead in blocks makes the same reads of
    // the system, at the same units, as a caller that reads one unit at a time. S_FALSE when
    // it delivers nothing (count <= 0 apart), which is the end of the file.
    virtual HRESULT STDMETHODCALLTYPE ReadAvailableChars(OLECHAR* buffer, LONG count,
                                                         LONG* read) = 0;

  protected:
    ~itqXMLFileReader() = default;
};

}  // namespace tq

extern "C" {
extern const IID IID_itqXMLWriter;      // {8B027601-...}
extern const IID IID_itqXMLFileWriter;  // {8B027602-...}
extern const IID IID_itqXMLFileReader;  // {8B027603-...}
}

TQ_INTERFACE_TRAITS(tq::itqXMLWriter, IID_itqXMLWriter, IUnknown);
TQ_INTERFACE_TRAITS(tq::itqXMLFileWriter, IID_itqXMLFileWriter, tq::itqXMLWriter);
TQ_INTERFACE_TRAITS(tq::itqXMLFileReader, IID_itqXMLFileReader, IUnknown);

namespace tq {

// Open a UTF-8 text file for reading, or create one anew for writing; on success the out
// place holds one reference, which the caller releases.
HRESULT CreateXMLFileReader(const OLECHAR* path, itqXMLFileReader** reader) noexcept;
HRESULT CreateXMLFileWriter(const OLECHAR* path, itqXMLFileWriter** writer) noexcept;

}  // namespace tq
