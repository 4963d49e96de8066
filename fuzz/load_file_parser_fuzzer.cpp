// The load-file parser over any bytes, read from a real file through the real reader, so that
// byte-order marks, UTF-8 decoding and line ends are part of what is fuzzed.
#include <cstddef>
#include <cstdint>
#include <new>

#include <tqxmlutils/tqxmlutils.h>

#include "diagnostics/tqcomexception.h"
#include "fuzz_support.h"
#include "loadfileparser/load_file_parser.h"

// The harness names the component's types as the component does.
using namespace tq;  // NOLINT(google-build-using-namespace)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const OleString path =
        tq::PathToOle(tq::fuzz::WriteScratchFile("load.txt", tq::fuzz::AsText(data, size)));
    ComPtr<itqXMLFileReader> reader;
    if (FAILED(CreateXMLFileReader(path.c_str(), reader.Put()))) {
        __builtin_trap();  // the file was just written: failing to open it is a fault
    }
    CNameList names;
    try {
        CCharacterSource source(reader.Get());
        CLoadFileParser parser(source);
        parser.Parse(names);
    } catch (const TQComException& error) {
        if (error.Result != static_cast<HRESULT>(0x80040200)) {
            __builtin_trap();  // only a syntax error is an expected way out
        }
    }
    for (const CNameString& name : names) {
        if (name.View().find(OLECHAR(0)) != OleStringView::npos) {
            __builtin_trap();  // a name becomes a path, which a U+0000 would cut short
        }
    }
    reader->Close();
    tq::fuzz::ClearThreadError();
    return 0;
}
