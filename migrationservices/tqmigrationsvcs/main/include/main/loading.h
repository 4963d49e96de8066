// The steps of a load: the load file's list, the path of each listed file, and the reading of
// one mapping file into a store. The service runs them in order; the authoring tools run the
// same steps with an observer attached, so that they read the files exactly as a load does.
#pragma once

#include <cstdint>

#include <tqplatform/comptr.h>
#include <tqplatform/oletext.h>
#include <tqxmlutils/tqxmlutils.h>

#include "classmapping/name_list.h"
#include "classmapping/name_pool.h"
#include "classmapping/revision_mapping.h"
#include "diagnostics/tqcomexception.h"
#include "parser/parse_observer.h"

namespace tq {

// An open reader that is closed, then released, on every way out of the scope.
class OpenedFile {
  public:
    // Raises the reader's failure on the record.
    OpenedFile(TQComException& record, const OLECHAR* path);
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile();
    itqXMLFileReader* Get() const noexcept { return Reader.Get(); }

  private:
    ComPtr<itqXMLFileReader> Reader;
};

// The names that an open load file lists, in file order. Raises the load file's syntax error.
CNameList ReadListedNames(itqXMLFileReader* load_file, ParseObserver* observer = nullptr);

// The same for the load file at the path, which it opens and closes. Raises the reader's
// failure or the syntax error on the record.
CNameList ReadLoadFile(TQComException& record, const OLECHAR* load_file_path,
                       ParseObserver* observer = nullptr);

// The folder of the load file: everything before its path's last directory separator. A path
// without one is no place to look for mapping files: E_INVALIDARG is raised on the record.
OleStringView LoadFileFolder(TQComException& record, OleStringView load_file_path);

// The folder, a separator, the listed name exactly as written (no trimming, no check for an
// extension) and ".txt".
OleString MappingFilePath(OleStringView folder, const CNameString& listed_name);

// Reads one listed mapping file into `store`, which keeps it only once it has been read
// whole; on a failure (the reader's, a syntax error, std::bad_alloc) the store is left exactly
// as it was. The records added carry `file_number` as the file of their origin. Names are made
// through `names`, the load's pool, when one is given.
void ReadMappingFile(TQComException& record, const OLECHAR* path, const CNameString& listed_name,
                     std::int32_t file_number, CRevisionStore& store,
                     ParseObserver* observer = nullptr, CNamePool* names = nullptr);

}  // namespace tq
