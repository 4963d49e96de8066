// The revision mapping file parser over any bytes, read through the real reader and merged
// into a store that already holds a revision: a syntax error must leave that store as it was,
// and a parse that ends well must leave a store that copies and destroys cleanly.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include <tqxmlutils/tqxmlutils.h>

#include "diagnostics/tqcomexception.h"
#include "fuzz_support.h"
#include "parser/mapping_file_parser.h"
#include "store_check.h"
#include "store_dump.h"

// The harness names the component's types as the component does.
using namespace tq;  // NOLINT(google-build-using-namespace)

namespace {

constexpr HRESULT kSyntaxError = static_cast<HRESULT>(0x80040200);

// Parses one file into a copy of the store; absent on a syntax error, which must have taken
// the copy back to the store exactly, origins included.
std::optional<CRevisionStore> ParseInto(const std::filesystem::path& file,
                                        const CRevisionStore& store, std::int32_t file_number) {
    const OleString path = tq::PathToOle(file);
    ComPtr<itqXMLFileReader> reader;
    if (FAILED(CreateXMLFileReader(path.c_str(), reader.Put()))) {
        __builtin_trap();  // the file was just written: failing to open it is a fault
    }
    std::optional<CRevisionStore> result;
    CRevisionStore merged = store;
    try {
        CCharacterSource source(reader.Get());
        CMappingFileParser parser(source, merged);
        parser.ListedName = CNameString(OLESTR("Fuzzed"));
        parser.FileNumber = file_number;
        parser.Parse();
        result = std::move(merged);
    } catch (const TQComException& error) {
        if (error.Result != kSyntaxError) {
            __builtin_trap();  // only a syntax error is an expected way out
        }
        if (tq::test::DumpStoreWithOrigins(merged) != tq::test::DumpStoreWithOrigins(store)) {
            __builtin_trap();  // a file that fails leaves no trace
        }
    }
    reader->Close();
    tq::fuzz::ClearThreadError();
    return result;
}

// The first revision of the example model, so that files merge into existing mappings as well
// as add new ones. Its records have no origin, so that a fuzzed file (file 1) gives them one
// and a failing file must take that back too.
const CRevisionStore& BaseStore() {
    static const CRevisionStore store = [] {
        std::optional<CRevisionStore> parsed =
            ParseInto(std::filesystem::path(TQ_PLANT_EXAMPLE_DIR) / "rev2_0.txt", CRevisionStore(),
                      SourceOrigin::kNoFile);
        if (!parsed) {
            __builtin_trap();
        }
        return *parsed;
    }();
    return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CRevisionStore& base = BaseStore();
    const std::string before = tq::test::DumpStore(base);
    const std::optional<CRevisionStore> parsed =
        ParseInto(tq::fuzz::WriteScratchFile("mapping.txt", tq::fuzz::AsText(data, size)), base, 1);
    if (tq::test::DumpStore(base) != before) {
        __builtin_trap();  // the caller's store must never change
    }
    if (parsed && !tq::fuzz::StoreIsValid(*parsed)) {
        __builtin_trap();
    }
    return 0;
}
