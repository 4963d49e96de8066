// The migration revision log: every loaded mapping as label lines and rules, written after a load.
#include "main/revision_log.h"

#include <string>

#include <tqplatform/bstr.h>
#include <tqplatform/paths.h>
#include <tqplatform/scope_exit.h>

#include "diagnostics/method_frame.h"

namespace tq {

namespace {

constexpr const OLECHAR* kLogFileName = OLESTR("MigrationRevision.log");
constexpr const OLECHAR* kRule =
    OLESTR("-------------------------------------------------------------------\n\n");

// The local time to the second, as the user's locale writes a date and time; a time that an
// automation date cannot hold reads "Invalid DateTime".
OleString LocalTimeText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    now.wMilliseconds = 0;
    DATE date = 0;
    SYSTEMTIME back{};
    if (SystemTimeToVariantTime(&now, &date) == FALSE ||
        VariantTimeToSystemTime(date, &back) == FALSE || back.wYear != now.wYear ||
        back.wMonth != now.wMonth || back.wDay != now.wDay || back.wHour != now.wHour ||
        back.wMinute != now.wMinute || back.wSecond != now.wSecond) {
        return OLESTR("Invalid DateTime");
    }
    UniqueBstr text;
    if (FAILED(VarBstrFromDate(date, LOCALE_USER_DEFAULT, 0, text.Put()))) {
        return OLESTR("Invalid DateTime");
    }
    return OleString(text.View());
}

}  // namespace

void CRevisionLog::WriteText(TQComException& record, OleStringView text) {
    CheckResult(record, LogWriter->WriteRaw(text.data(), static_cast<LONG>(text.size())), TQ_HERE);
}

// A label line holds the whole value, however long, then its line feed; an absent name is an
// empty value.
void CRevisionLog::WriteLabelLine(TQComException& record, const OLECHAR* label,
                                  const CNameString& value) {
    // One buffer for every line of the log, so that a line costs no allocation of its own.
    LineBuffer.assign(label);
    LineBuffer += OLESTR(' ');
    LineBuffer += value.View();
    LineBuffer += OLESTR('\n');
    WriteText(record, LineBuffer);
}

void CRevisionLog::WriteCountLine(TQComException& record, const OLECHAR* label, std::size_t count) {
    // As "%ls %llu\n" would format it.
    LineBuffer.assign(label);
    LineBuffer += OLESTR(' ');
    for (const char digit : std::to_string(count)) {
        LineBuffer += static_cast<OLECHAR>(digit);
    }
    LineBuffer += OLESTR('\n');
    WriteText(record, LineBuffer);
}

void CRevisionLog::WriteRule(TQComException& record) {
    WriteText(record, kRule);
}

void CRevisionLog::WriteEmptyLine(TQComException& record) {
    WriteText(record, OLESTR("\n"));
}

HRESULT CRevisionLog::WriteRevisionMappingsDataToFile(const OLECHAR* load_file_path) noexcept {
    return RunInFrame(OLESTR("TQMigrationSvcs::WriteRevisionMappingsDataToFile"), 1, TQ_HERE,
                      [&](TQComException& record) {
                          OleStringView path = load_file_path == nullptr
                                                   ? OleStringView()
                                                   : OleStringView(load_file_path);
                          std::size_t separator = path.rfind(tq::kDirectorySeparator);
                          if (separator == OleStringView::npos) {
                              RaiseCode(record, E_INVALIDARG);
                          }
                          OleString log_path(path.substr(0, separator + 1));
                          log_path += kLogFileName;
                          WriteLog(record, log_path.c_str());
                      });
}

HRESULT CRevisionLog::WriteRevisionMappingsDataToLogFile(const OLECHAR* log_file_path) noexcept {
    return RunInFrame(OLESTR("TQMigrationSvcs::WriteRevisionMappingsDataToFile"), 1, TQ_HERE,
                      [&](TQComException& record) { WriteLog(record, log_file_path); });
}

void CRevisionLog::WriteLog(TQComException& record, const OLECHAR* log_file_path) {
    // Whatever happens, the writer does not outlive this call: a log that failed halfway is
    // thrown away, so that nothing of it stands under the log's name, and the next load starts
    // afresh. After a successful close there is nothing left to throw away.
    tq::ScopeExit release_writer([this] {
        if (LogWriter) {
            LogWriter->Discard();
        }
        LogWriter = nullptr;
    });
    if (!LogWriter) {
        CheckResult(record, CreateXMLFileWriter(log_file_path, LogWriter.Put()), TQ_HERE,
                    OptionalMessage(OLESTR("Unable to open log file")));
    }
    WriteLabelLine(record, OLESTR("Migration Revision Output"),
                   CNameString(OleStringView(LocalTimeText())));
    WriteRule(record);
    for (const CRevisionMapping& revision : Revisions) {
        CheckResult(record, WriteMigrationClassDataToFile(revision), TQ_HERE);
        CheckResult(record, WriteMigrationEnumDataToFile(revision), TQ_HERE);
    }
    CheckResult(record, LogWriter->Close(), TQ_HERE,
                OptionalMessage(OLESTR("Unable to close log file")));
}

HRESULT CRevisionLog::WriteMigrationClassDataToFile(const CRevisionMapping& revision) noexcept {
    return RunInFrame(
        OLESTR("TQMigrationSvcs::WriteMigrationClassDataToFile"), 1, TQ_HERE,
        [&](TQComException& record) {
            WriteRule(record);
            WriteLabelLine(record, OLESTR("VersionName"), revision.VersionName);
            WriteRule(record);
            WriteCountLine(record, OLESTR("Class Mappings Count"), revision.ClassMappings.size());
            WriteRule(record);
            for (const CClassMapping& mapping : revision.ClassMappings) {
                CheckResult(record, WriteClassMappingDataToFile(mapping), TQ_HERE);
            }
            if (!revision.DuplicateClassMappings.empty()) {
                WriteCountLine(record, OLESTR("Duplicate Class Mappings Count"),
                               revision.DuplicateClassMappings.size());
                WriteRule(record);
                for (const CClassMapping& mapping : revision.DuplicateClassMappings) {
                    CheckResult(record, WriteClassMappingDataToFile(mapping), TQ_HERE);
                }
            }
        });
}

HRESULT CRevisionLog::WriteMigrationEnumDataToFile(const CRevisionMapping& revision) noexcept {
    return RunInFrame(OLESTR("TQMigrationSvcs::WriteMigrationEnumDataToFile"), 1, TQ_HERE,
                      [&](TQComException& record) {
                          if (revision.EnumMappings.empty()) {
                              return;
                          }
                          WriteCountLine(record, OLESTR("Enumeration Mappings Count"),
                                         revision.EnumMappings.size());
                          WriteRule(record);
                          for (const CEnumMapping& mapping : revision.EnumMappings) {
                              CheckResult(record, WriteEnumMappingDataToFile(mapping), TQ_HERE);
                          }
                          if (!revision.DuplicateEnumMappings.empty()) {
                              WriteCountLine(record, OLESTR("Duplicate Enumeration Mappings Count"),
                                             revision.DuplicateEnumMappings.size());
                              WriteRule(record);
                              for (const CEnumMapping& mapping : revision.DuplicateEnumMappings) {
                                  CheckResult(record, WriteEnumMappingDataToFile(mapping), TQ_HERE);
                              }
                          }
                      });
}

HRESULT CRevisionLog::WriteClassMappingDataToFile(const CClassMapping& mapping) noexcept {
    return RunInFrame(OLESTR("TQMigrationSvcs::WriteClassMappingDataToFile"), 1, TQ_HERE,
                      [&](TQComException& record) {
                          WriteLabelLine(record, OLESTR("Class Name"), mapping.ClassName);
                          WriteLabelLine(record, OLESTR("Maps To"), mapping.MapsTo);
                          WriteRule(record);
                          WriteCountLine(record, OLESTR("Route Mappings Count"),
                                         mapping.RouteMappings.size());
                          WriteRule(record);
                          for (const CRouteMapping& route : mapping.RouteMappings) {
                              CheckResult(record, WriteRouteMappingDataToFile(route), TQ_HERE);
                          }
                          WriteRule(record);
                          if (!mapping.DuplicateRouteMappings.empty()) {
                              WriteCountLine(record, OLESTR("Duplicate Route Mappings Count"),
                                             mapping.DuplicateRouteMappings.size());
                              WriteEmptyLine(record);
                              for (const CRouteMapping& route : mapping.DuplicateRouteMappings) {
                                  CheckResult(record, WriteRouteMappingDataToFile(route), TQ_HERE);
                              }
                              WriteRule(record);
                          }
                          if (mapping.Scripts.Count() > 0) {
                              WriteCountLine(record, OLESTR("Scripts Count"),
                                             static_cast<std::size_t>(mapping.Scripts.Count()));
                              for (const CNameString& script : mapping.Scripts) {
                                  WriteLabelLine(record, OLESTR("Script Name"), script);
                              }
                              WriteRule(record);
                          }
                      });
}

HRESULT CRevisionLog::WriteRouteMappingDataToFile(const CRouteMapping& mapping) noexcept {
    return RunInFrame(OLESTR("TQMigrationSvcs::WriteRouteMappingDataToFile"), 1, TQ_HERE,
                      [&](TQComException& record) {
                          WriteLabelLine(record, OLESTR("Route"), mapping.Route);
                          WriteLabelLine(record, OLESTR("MapsTo"), mapping.MapsTo);
                          WriteLabelLine(record, OLESTR("OfClass"), mapping.OfClass);
                          WriteEmptyLine(record);
                          if (!mapping.OptionMappings.empty()) {
                              WriteCountLine(record, OLESTR("Option Mappings Count"),
                                             mapping.OptionMappings.size());
                              for (const COptionMapping& option : mapping.OptionMappings) {
                                  WriteLabelLine(record, OLESTR("Option"), option.Option);
                                  WriteLabelLine(record, OLESTR("MapsTo"), option.MapsTo);
                                  WriteEmptyLine(record);
                              }
                          }
                      });
}

HRESULT CRevisionLog::WriteEnumMappingDataToFile(const CEnumMapping& mapping) noexcept {
    return RunInFrame(OLESTR("TQMigrationSvcs::WriteEnumMappingDataToFile"), 1, TQ_HERE,
                      [&](TQComException& record) {
                          WriteLabelLine(record, OLESTR("Enum Name"), mapping.EnumName);
                          WriteLabelLine(record, OLESTR("Maps To"), mapping.MapsTo);
                          if (!mapping.OptionMappings.empty()) {
                              WriteCountLine(record, OLESTR("Option Mappings Count"),
                                             mapping.OptionMappings.size());
                              WriteRule(record);
                              for (const COptionMapping& option : mapping.OptionMappings) {
                                  WriteLabelLine(record, OLESTR("Option"), option.Option);
                                  WriteLabelLine(record, OLESTR("MapsTo"), option.MapsTo);
                                  WriteEmptyLine(record);
                              }
                          }
                      });
}

}  // namespace tq
