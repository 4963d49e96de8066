// CRevisionLog: the migration revision log that a load writes into the load file's folder,
// every loaded mapping as label lines and rules; each operation writes one level of the store.
#pragma once

#include <cstddef>

#include <tqplatform/comptr.h>
#include <tqplatform/oletext.h>
#include <tqxmlutils/tqxmlutils.h>

#include "classmapping/revision_mapping.h"
#include "diagnostics/tqcomexception.h"

namespace tq {

class CRevisionLog {
  public:
    // The log of that store; the store must outlive the log.
    explicit CRevisionLog(const CRevisionStore& revisions) noexcept : Revisions(revisions) {}
    CRevisionLog(const CRevisionLog&) = delete;
    CRevisionLog& operator=(const CRevisionLog&) = delete;

    // The log beside the load file, under its fixed name.
    HRESULT WriteRevisionMappingsDataToFile(const OLECHAR* load_file_path) noexcept;
    // The same log at the path a host chose for it; its frame is the one above, so that a
    // failure reads alike wherever the log goes.
    HRESULT WriteRevisionMappingsDataToLogFile(const OLECHAR* log_file_path) noexcept;
    HRESULT WriteMigrationClassDataToFile(const CRevisionMapping& revision) noexcept;
    HRESULT WriteMigrationEnumDataToFile(const CRevisionMapping& revision) noexcept;
    HRESULT WriteClassMappingDataToFile(const CClassMapping& mapping) noexcept;
    HRESULT WriteRouteMappingDataToFile(const CRouteMapping& mapping) noexcept;
    HRESULT WriteEnumMappingDataToFile(const CEnumMapping& mapping) noexcept;

  private:
    void WriteLog(TQComException& record, const OLECHAR* log_file_path);

    // The lines of the log; a failed write fails the log.
    void WriteText(TQComException& record, OleStringView text);
    void WriteLabelLine(TQComException& record, const OLECHAR* label, const CNameString& value);
    void WriteCountLine(TQComException& record, const OLECHAR* label, std::size_t count);
    void WriteRule(TQComException& record);
    void WriteEmptyLine(TQComException& record);

    const CRevisionStore& Revisions;
    ComPtr<itqXMLFileWriter> LogWriter;  // set only while the log is being written
    OleString LineBuffer;                // the line being written, its storage kept
};

}  // namespace tq
