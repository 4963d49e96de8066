// `tqmigrate --version`: tqmigrate's own version, the component's as its type library states
// it, and the platform tqmigrate was built for.
#pragma once

#include <filesystem>
#include <string>

#include <tqplatform/automation.h>

// What the type library of the component says of itself: its name, version and help string,
// or why it cannot be read.
struct ComponentVersion {
    bool Read = false;
    std::string Name;
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string HelpString;
    std::string File;   // the component's file, when known
    std::string Error;  // when it cannot be read
};

// The type library in the component's file.
ComponentVersion ReadComponentVersion(const std::filesystem::path& component_file);
// The type library of the component's file that the registry names for the program
// identifier's class.
ComponentVersion ReadRegisteredComponentVersion(const OLECHAR* program_id);

// The lines that --version prints, each ended.
std::string VersionText(const ComponentVersion& component);
