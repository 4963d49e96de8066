// The straightforward load, kept as a reference for the service's: the load file's list, then
// each listed file parsed into a copy of the store so far, which replaces the store only when
// the file was read whole; the first failure ends the load, as it ends the service's. A
// differential test compares the service's store and revision log with this one's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include <tqplatform/paths.h>

#include "classmapping/revision_mapping.h"
#include "diagnostics/method_frame.h"
#include "main/loading.h"
#include "parser/mapping_file_parser.h"

namespace tq::test {

// Loads into `store` (emptied first); the load's result as a frame reports it.
inline HRESULT ReferenceLoad(const std::filesystem::path& load_file, CRevisionStore& store) {
    store.clear();
    const OleString load_path = tq::PathToOle(load_file);
    return RunInFrame(OLESTR("ReferenceLoad"), 1, TQ_HERE, [&](TQComException& record) {
        const CNameList names = ReadLoadFile(record, load_path.c_str());
        const OleStringView folder = LoadFileFolder(record, load_path);
        std::int32_t file_number = 0;
        for (const CNameString& name : names) {
            const OleString file_path = MappingFilePath(folder, name);
            OpenedFile file(record, file_path.c_str());
            CCharacterSource source(file.Get());
            CRevisionStore copy = store;
            CMappingFileParser parser(source, copy);
            parser.ListedName = name;
            parser.FileNumber = file_number++;
            parser.Parse();
            store = std::move(copy);
        }
    });
}

}  // namespace tq::test
