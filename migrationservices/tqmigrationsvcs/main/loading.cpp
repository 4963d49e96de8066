// Loading: the load file's list of mapping files, each merged into the store, which keeps a
// file only once it has been read whole, then the revision log.
#include "diagnostics/method_frame.h"
#include "main/loading.h"
#include "main/main.h"
#include "main/revision_log.h"

namespace tq {

HRESULT STDMETHODCALLTYPE Main::LoadRevisionMappingFiles(BSTR bstrLoadFilePath) {
    return RunOperation(
        OLESTR("TQMigrationSvcs::LoadRevisionMappingFiles"), 1, TQ_HERE,
        [&](TQComException& record) {
            RequireNoQueryRunning(record, OLESTR("Mapping files cannot be loaded"));
            // Forgetting the previous load comes before anything else that can fail.
            RevisionIndex.Clear();
            ClearRevisions(Revisions);

            // The load file stays open until the log is written, as it always has.
            OpenedFile load_file(record, bstrLoadFilePath);
            const CNameList names = ReadListedNames(load_file.Get());

            const OleStringView folder = LoadFileFolder(
                record,
                bstrLoadFilePath == nullptr ? OleStringView() : OleStringView(bstrLoadFilePath));
            {
                // Each distinct name of the load's files is made once; the records keep theirs,
                // and the pool's table goes before the index and the log are made.
                CNamePool load_names;
                std::int32_t file_number = 0;
                for (const CNameString& name : names) {
                    const OleString file_path = MappingFilePath(folder, name);
                    ReadMappingFile(record, file_path.c_str(), name, file_number++, Revisions,
                                    nullptr, &load_names);
                }
            }

            RevisionIndex.Build(Revisions);
            CRevisionLog log(Revisions);
            CheckResult(record, log.WriteRevisionMappingsDataToFile(bstrLoadFilePath), TQ_HERE);
        });
}

}  // namespace tq
