// ServiceConnection: makes tqmigrate's service object the two ways a host can, and keeps what
// the object's code needs for as long as the object may live.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <tqplatform/automation.h>
#include <tqplatform/oletext.h>

// The step of making the service that failed, naming the file or program identifier it was
// about, and the code it failed with.
struct CreationFailure {
    std::string What;
    HRESULT Code = E_FAIL;
};

class ServiceConnection {
  public:
    ServiceConnection() = default;
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;
    // Every object made through the connection must have been released by now: the component's
    // file is freed (when it says it can be) and the apartment left.
    ~ServiceConnection();

    // Loads the component's file and asks its class object for a new service object, as the
    // platform does for an in-process server, without the registry.
    std::optional<CreationFailure> CreateFromFile(const std::filesystem::path& file, REFIID iid,
                                                  void** object);
    // Enters an apartment and creates the class that the registry names for the program
    // identifier.
    std::optional<CreationFailure> CreateRegistered(const OleString& program_id, REFIID iid,
                                                    void** object);

  private:
    HMODULE module_ = nullptr;
    bool in_apartment_ = false;
};

// The component's file beside the running program, where the build puts the two, or else,
// when that is missing, where an installation puts it relative to the program.
std::filesystem::path DefaultComponentFile();

// The system's message for a code, on one line; empty when the system has none.
std::string SystemMessage(HRESULT code);
