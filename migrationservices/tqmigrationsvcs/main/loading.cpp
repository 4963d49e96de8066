// Loading: the load file's list of mapping files, each merged into the store, which keeps a
// file only once it has been read whole, then the revision log.
#include <cstdint>
#include <limits>

#include "diagnostics/method_frame.h"
#include "main/loading.h"
#include "main/main.h"
#include "main/revision_log.h"

namespace tq {

namespace {

LONG ProgressCount(std::size_t count) noexcept {
    constexpr LONG kMost = std::numeric_limits<LONG>::max();
    return count > static_cast<std::size_t>(kMost) ? kMost : static_cast<LONG>(count);
}

}  // namespace

// While a load runs, the host hears of its progress and may call the service from there: the
// load holds a reference on the service so that a release in the host cannot end it, and a
// second load, which would replace the store under this one, is refused.
class Main::RunningLoad {
  public:
    explicit RunningLoad(Main& service) noexcept
        : Service(service), Self(static_cast<ITQMigrationSvcs*>(&service)) {
        Service.LoadRunning = true;
    }
    RunningLoad(const RunningLoad&) = delete;
    RunningLoad& operator=(const RunningLoad&) = delete;
    ~RunningLoad() { Service.LoadRunning = false; }

  private:
    Main& Service;
    // Let go after the flag is cleared: the flag lives in the object.
    ComPtr<ITQMigrationSvcs> Self;
};

void Main::RequireNoLoadRunning(TQComException& record, const OLECHAR* refused) const {
    if (LoadRunning) {
        RaiseCode(record, E_UNEXPECTED,
                  tq::Format(OLESTR("%ls while a load of this service is running (called from "
                                    "inside a host callback)"),
                             refused));
    }
}

void Main::LoadFiles(TQComException& record, BSTR bstrLoadFilePath, LogPlace log,
                     BSTR bstrLogFilePath) {
    RequireNoQueryRunning(record, OLESTR("Mapping files cannot be loaded"));
    RequireNoLoadRunning(record, OLESTR("Mapping files cannot be loaded"));
    const RunningLoad running(*this);
    // The callback is asked once, before the load: one that is replaced while the load runs
    // still hears of it to the end. The first load method never asks it anything.
    ComPtr<ITQMigrationProgress> progress;
    if (log == LogPlace::AtPathGiven && MigrationCB) {
        if (FAILED(MigrationCB->QueryInterface(IID_ITQMigrationProgress, progress.PutVoid()))) {
            progress = nullptr;
        }
    }
    // Forgetting the previous load comes before anything else that can fail.
    RevisionIndex.Clear();
    ClearRevisions(Revisions);
    FilesLoaded = 0;

    // The load file stays open until the log is written, as it always has.
    OpenedFile load_file(record, bstrLoadFilePath);
    const CNameList names = ReadListedNames(load_file.Get());

    const OleStringView folder = LoadFileFolder(
        record, bstrLoadFilePath == nullptr ? OleStringView() : OleStringView(bstrLoadFilePath));
    const LONG files_listed = ProgressCount(static_cast<std::size_t>(names.Count()));
    if (progress) {
        progress->LoadProgress(0, files_listed);
    }
    {
        // Each distinct name of the load's files is made once; the records keep theirs, and
        // the pool's table goes before the index and the log are made.
        CNamePool load_names;
        std::int32_t file_number = 0;
        for (const CNameString& name : names) {
            const OleString file_path = MappingFilePath(folder, name);
            ReadMappingFile(record, file_path.c_str(), name, file_number++, Revisions, nullptr,
                            &load_names);
            ++FilesLoaded;
            if (progress) {
                progress->LoadProgress(ProgressCount(FilesLoaded), files_listed);
            }
        }
    }

    RevisionIndex.Build(Revisions);
    CRevisionLog revision_log(Revisions);
    switch (log) {
        case LogPlace::BesideLoadFile:
            CheckResult(record, revision_log.WriteRevisionMappingsDataToFile(bstrLoadFilePath),
                        TQ_HERE);
            break;
        case LogPlace::AtPathGiven:
            if (SysStringLen(bstrLogFilePath) > 0) {
                CheckResult(record,
                            revision_log.WriteRevisionMappingsDataToLogFile(bstrLogFilePath),
                            TQ_HERE);
            }
            break;
    }
}

HRESULT STDMETHODCALLTYPE Main::LoadRevisionMappingFiles(BSTR bstrLoadFilePath) {
    return RunOperation(OLESTR("TQMigrationSvcs::LoadRevisionMappingFiles"), 1, TQ_HERE,
                        [&](TQComException& record) {
                            LoadFiles(record, bstrLoadFilePath, LogPlace::BesideLoadFile, nullptr);
                        });
}

HRESULT STDMETHODCALLTYPE Main::LoadRevisionMappingFilesWithLog(BSTR bstrLoadFilePath,
                                                                BSTR bstrLogFilePath) {
    return RunOperation(OLESTR("TQMigrationSvcs::LoadRevisionMappingFilesWithLog"), 1, TQ_HERE,
                        [&](TQComException& record) {
                            LoadFiles(record, bstrLoadFilePath, LogPlace::AtPathGiven,
                                      bstrLogFilePath);
                        });
}

}  // namespace tq
