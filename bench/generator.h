// A deterministic generator of revision mapping sets for the benchmarks: real load and mapping
// files in a folder of their own, and the class model that a host needs to answer the
// service's questions about them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <tqplatform/oletext.h>

namespace tq::bench {

struct MappingSetShape {
    std::uint32_t Seed = 1;
    int Revisions = 1;
    int ClassesPerRevision = 100;
    // At least three: an exact route with options, a pattern with options and an OFCLASS
    // partial route; every fourth of the rest is a pattern too.
    int RoutesPerClass = 8;
    // One enumeration for every this many classes, each with OptionsPerEnum options.
    int ClassesPerEnum = 10;
    int OptionsPerEnum = 4;
    // One script for every this many classes, applying to two of them.
    int ClassesPerScript = 10;
    // Conflicting second statements per revision, which the loader sets aside.
    int DuplicatesPerRevision = 3;
};

// The host's side of a generated set: superclasses and attributes (with the class of their
// value) by class name, as exact texts.
struct HostModel {
    std::unordered_map<OleString, std::vector<OleString>> SuperClasses;
    // Keyed by class name, a unit separator (U+001F) and the attribute name.
    std::unordered_map<OleString, OleString> Attributes;

    static OleString AttributeKey(OleStringView class_name, OleStringView attribute);
};

// Names that the query benchmarks ask for, with what the service must answer for each.
struct QueryName {
    std::string Name;
    std::string Expected;  // empty: nothing maps it
};

struct GeneratedSet {
    MappingSetShape Shape;
    std::filesystem::path Folder;
    std::filesystem::path LoadFile;
    std::vector<std::filesystem::path> MappingFiles;
    std::uintmax_t MappingBytes = 0;  // all mapping files together, without the load file
    // What the store holds after the load: records that map something.
    std::size_t ClassMappings = 0;
    std::size_t RouteMappings = 0;
    std::size_t EnumMappings = 0;
    std::size_t OptionMappings = 0;  // of routes and of enumerations
    std::size_t ScriptApplications = 0;
    std::size_t Mappings() const {
        return ClassMappings + RouteMappings + EnumMappings + OptionMappings + ScriptApplications;
    }
    // Every class-like name the store holds (classes, enumerations), for the floor's table.
    std::vector<std::string> StoredNames;

    // A class of the first revision, one of the last (the last statement of its file) and a
    // class name that no revision has; the same for enumerations and their options, and for
    // scripts. A chained class is renamed by every revision.
    QueryName ClassInFirst, ClassInLast, ClassUnmapped, ChainedClass;
    QueryName EnumInFirst, EnumInLast, EnumUnmapped;
    QueryName OptionInFirst, OptionInLast, OptionUnmapped;  // Name is the option, of EnumX.Name
    QueryName ScriptClassInFirst, ScriptClassInLast, ScriptClassUnmapped;  // Expected: 1st script
    // A class of the last revision with every kind of route.
    std::string RouteClass;
    HostModel Model;
};

// Writes the set into `folder` (created when missing, files in it replaced). The same shape
// always gives the same bytes. Throws std::runtime_error when a file cannot be written.
GeneratedSet GenerateMappingSet(const MappingSetShape& shape, const std::filesystem::path& folder);

// One revision of `classes` small classes, each with one route, written either as one file or
// as a file per class (every file names the same version): the same store either way, so that
// the split load is measured against the whole one. A split file is about 70 bytes.
enum class RevisionLayout { OneFile, FilePerClass };
GeneratedSet GenerateSplitRevision(int classes, RevisionLayout layout,
                                   const std::filesystem::path& folder);

// The route queries and the answers the service must give for the RouteClass of every
// generated set: each class has the same routes, named after its revision's classes.
struct RouteCase {
    std::string Kind;  // exact, pattern, inherited, partial
    std::string Route;
    std::string Option;  // for MapRouteOption
    std::string ExpectedRoute;
    std::string ExpectedOption;
};
std::vector<RouteCase> RouteCases();

}  // namespace tq::bench
