// tqmigrate check over a generated folder: the input is a load file and one to three revision
// mapping files (m1.txt, m2.txt, m3.txt), separated by lines of "@@@", as for
// load_mapping_files_fuzzer. The checker must say where every finding stands within its
// file, and it must find an error exactly when the component's own load of the same files
// fails.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tqplatform/bstr.h>

#include "check.h"
#include "fuzz_support.h"
#include "main/main.h"

// The harness names the component's types as the component does.
using namespace tq;  // NOLINT(google-build-using-namespace)

namespace {

void Require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// The file's end line, or nothing for a path that is none of the load's files.
const check::CheckedFile* FileOf(const check::LoadReading& reading, const std::string& path) {
    if (path == reading.LoadFile.Path) {
        return &reading.LoadFile;
    }
    for (const check::CheckedFile& file : reading.MappingFiles) {
        if (file.Path == path) {
            return &file;
        }
    }
    return nullptr;
}

// A place lies in one of the load's files, on one of its lines; a column only with a line.
void RequireWithin(const check::LoadReading& reading, const FindingLocation& where) {
    const check::CheckedFile* file = FileOf(reading, where.File);
    Require(file != nullptr);
    Require(where.Line >= 0 && where.Line <= file->EndLine);
    Require(where.Column >= 0 && (where.Line > 0 || where.Column == 0));
    Require(file->LastLine <= file->EndLine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path load_file =
        tq::fuzz::WriteLoadAndMappingFiles(tq::fuzz::AsText(data, size));

    // The component's own load of the files, as a host makes it.
    ComPtr<ITQMigrationSvcs> service;
    Require(SUCCEEDED(CreateMigrationService(IID_ITQMigrationSvcs, service.PutVoid())));
    const UniqueBstr load_path{OleStringView(tq::PathToOle(load_file))};
    const HRESULT loaded = service->LoadRevisionMappingFiles(load_path.Get());
    tq::fuzz::ClearThreadError();

    const std::string load_file_text = Utf16ToUtf8(tq::PathToOle(load_file));
    const check::LoadReading reading = check::ReadLoad(load_file_text);
    const std::vector<Finding> findings = check::CheckLoad(load_file_text);
    Require(SUCCEEDED(loaded) == !reading.LoadFailure.has_value());
    Require(SUCCEEDED(loaded) == (check::ExitCodeOf(findings, false) == 0));
    if (reading.LoadFailure) {
        RequireWithin(reading, reading.LoadFailure->Where);
    }
    for (const Finding& finding : findings) {
        Require(!finding.Name.empty() && !finding.Message.empty());
        RequireWithin(reading, finding.Where);
        for (const RelatedLocation& related : finding.Related) {
            Require(!related.Message.empty());
            RequireWithin(reading, related.Where);
        }
        Require(!check::FindingText(finding).empty());
    }
    return 0;
}
