// ServiceClient: the calls tqmigrate makes on the migration service, one method each, so that
// the query code is written once whether the service is called through its interface's
// function table (early-bound) or by name through IDispatch (late-bound, as scripts call it).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/comptr.h>
#include <tqplatform/oletext.h>

// What a failed call says: its code, and the source and description of its error information
// (early-bound) or of its exception (late-bound).
struct Failure {
    HRESULT Code = S_OK;
    std::string Source;
    std::string Description;
};

// A call's answer, or its failure.
template <class Value>
struct CallResult {
    std::optional<Failure> Error;
    Value Answer{};
};

// A name that the service maps to, or nothing when nothing maps.
using MappedName = std::optional<std::string>;

// One count of what the last load left in the service, under the service's name for it.
struct LoadCount {
    std::string Name;
    long Count = 0;
};

class ServiceClient {
  public:
    ServiceClient() = default;
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;
    virtual ~ServiceClient() = default;

    // Nothing on success. A null host takes the service's host away.
    virtual std::optional<Failure> Initialise(ITQMigrationCB* host) = 0;
    virtual std::optional<Failure> LoadRevisionMappingFiles(OleStringView load_file) = 0;

    // Whether the service has its second interface, ITQMigrationSvcs2 (early-bound: it answers
    // QueryInterface; late-bound: IDispatch knows the names of its members). An older component
    // has only the first; the two calls below then fail without calling anything.
    virtual bool HasSecondInterface() = 0;
    // The log goes to log_file exactly; an empty one means no log.
    virtual std::optional<Failure> LoadRevisionMappingFilesWithLog(OleStringView load_file,
                                                                   OleStringView log_file) = 0;
    virtual CallResult<std::vector<LoadCount>> LoadSummary() = 0;

    virtual CallResult<MappedName> MapClass(OleStringView class_name) = 0;
    virtual CallResult<MappedName> MapRoute(OleStringView class_name, OleStringView route) = 0;
    virtual CallResult<MappedName> MapRouteOption(OleStringView class_name, OleStringView route,
                                                  OleStringView option) = 0;
    virtual CallResult<MappedName> MapEnumeration(OleStringView enum_name) = 0;
    virtual CallResult<MappedName> MapEnumerationOption(OleStringView enum_name,
                                                        OleStringView option) = 0;
    virtual CallResult<std::vector<std::string>> ScriptNames(OleStringView class_name) = 0;
};

// Both keep one reference on the service until they are destroyed.
std::unique_ptr<ServiceClient> MakeEarlyBoundClient(ComPtr<ITQMigrationSvcs> service);
std::unique_ptr<ServiceClient> MakeLateBoundClient(ComPtr<IDispatch> service);

// The thread's error information after a call failed with code; empty texts without one.
Failure TakeFailure(HRESULT code);
