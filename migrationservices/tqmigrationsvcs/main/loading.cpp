// Loading: the load file's list of mapping files, each parsed into a copy of the store that
// replaces the store once the file has been read whole, then the revision log.
#include <tqplatform/paths.h>
#include <tqxmlutils/tqxmlutils.h>

#include "diagnostics/method_frame.h"
#include "loadfileparser/load_file_parser.h"
#include "main/main.h"
#include "main/revision_log.h"
#include "parser/mapping_file_parser.h"

namespace tq {

namespace {

// An open reader that is closed, then released, on every way out of the scope.
class OpenedFile {
  public:
    OpenedFile(TQComException& record, const OLECHAR* path) {
        CheckResult(record, CreateXMLFileReader(path, Reader.Put()), TQ_HERE);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile() {
        if (Reader) {
            Reader->Close();
        }
    }
    itqXMLFileReader* Get() const noexcept { return Reader.Get(); }

  private:
    ComPtr<itqXMLFileReader> Reader;
};

}  // namespace

HRESULT STDMETHODCALLTYPE Main::LoadRevisionMappingFiles(BSTR bstrLoadFilePath) {
    return RunOperation(
        OLESTR("TQMigrationSvcs::LoadRevisionMappingFiles"), 1, TQ_HERE,
        [&](TQComException& record) {
            RequireNoQueryRunning(record, OLESTR("Mapping files cannot be loaded"));
            // Forgetting the previous load comes before anything else that can fail.
            ClearRevisions(Revisions);

            OpenedFile load_file(record, bstrLoadFilePath);
            CNameList names;
            {
                CCharacterSource source(load_file.Get());
                CLoadFileParser parser(source);
                parser.Parse(names);
            }

            OleStringView path =
                bstrLoadFilePath == nullptr ? OleStringView() : OleStringView(bstrLoadFilePath);
            std::size_t separator = path.rfind(tq::kDirectorySeparator);
            if (separator == OleStringView::npos) {
                RaiseCode(record, E_INVALIDARG);
            }
            const OleStringView folder = path.substr(0, separator);

            for (const CNameString& name : names) {
                // The listed name exactly as written: no trimming, no check for an extension.
                OleString file_path(folder);
                file_path += tq::kDirectorySeparator;
                file_path += name.View();
                file_path += OLESTR(".txt");

                OpenedFile mapping_file(record, file_path.c_str());
                CCharacterSource source(mapping_file.Get());
                CMappingFileParser parser(source, Revisions);
                parser.ListedName = name;
                parser.Parse();
                // Only a file read whole reaches the store.
                Revisions = std::move(parser.Revisions);
            }

            CRevisionLog log(Revisions);
            CheckResult(record, log.WriteRevisionMappingsDataToFile(bstrLoadFilePath), TQ_HERE);
        });
}

}  // namespace tq
