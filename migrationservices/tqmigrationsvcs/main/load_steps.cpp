// The steps of a load, each on its own, for the service and for the authoring tools alike.
#include <tqplatform/paths.h>

#include "loadfileparser/load_file_parser.h"
#include "main/loading.h"
#include "parser/mapping_file_parser.h"

namespace tq {

OpenedFile::OpenedFile(TQComException& record, const OLECHAR* path) {
    CheckResult(record, CreateXMLFileReader(path, Reader.Put()), TQ_HERE);
}

OpenedFile::~OpenedFile() {
    if (Reader) {
        Reader->Close();
    }
}

CNameList ReadListedNames(itqXMLFileReader* load_file, ParseObserver* observer) {
    CNameList names;
    CCharacterSource source(load_file);
    CLoadFileParser parser(source);
    parser.Observer = observer;
    parser.Parse(names);
    return names;
}

CNameList ReadLoadFile(TQComException& record, const OLECHAR* load_file_path,
                       ParseObserver* observer) {
    OpenedFile load_file(record, load_file_path);
    return ReadListedNames(load_file.Get(), observer);
}

OleStringView LoadFileFolder(TQComException& record, OleStringView load_file_path) {
    const std::size_t separator = load_file_path.rfind(tq::kDirectorySeparator);
    if (separator == OleStringView::npos) {
        RaiseCode(record, E_INVALIDARG);
    }
    return load_file_path.substr(0, separator);
}

OleString MappingFilePath(OleStringView folder, const CNameString& listed_name) {
    OleString file_path(folder);
    file_path += tq::kDirectorySeparator;
    file_path += listed_name.View();
    file_path += OLESTR(".txt");
    return file_path;
}

void ReadMappingFile(TQComException& record, const OLECHAR* path, const CNameString& listed_name,
                     std::int32_t file_number, CRevisionStore& store, ParseObserver* observer,
                     CNamePool* names) {
    OpenedFile mapping_file(record, path);
    CCharacterSource source(mapping_file.Get());
    CMappingFileParser parser(source, store);
    parser.ListedName = listed_name;
    parser.FileNumber = file_number;
    parser.NamePool = names;
    parser.Attach(observer);
    // Only a file read whole stays in the store: the parser takes back a file it did not finish.
    parser.Parse();
}

}  // namespace tq
