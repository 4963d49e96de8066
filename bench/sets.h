// The generated sets of one benchmark run, each made once, in a temporary folder that the run
// removes at its end, and each checked before any case uses it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <tqmigrationsvcs/TQMigrationSvcs.h>
#include <tqplatform/bstr.h>
#include <tqplatform/comptr.h>

#include "bench_host.h"
#include "generator.h"

namespace tq::bench {

struct LoadedSet {
    GeneratedSet Set;
    // A service that has loaded the set, with the set's host given to it.
    ComPtr<ITQMigrationSvcs> Service;
    BenchHost* Host = nullptr;  // owned by the service's reference
};

// The set of that shape with the default seed, generated and loaded on first use. The first
// use also checks that the load succeeds and that every query the benchmarks ask gives the
// answer the generator expects; a set that fails the check ends the program with a message.
const LoadedSet& SetOf(int revisions, int classes_per_revision);

// A new service, or the end of the program with a message.
ComPtr<ITQMigrationSvcs> NewService();
UniqueBstr Bstr(const std::string& text);
UniqueBstr PathBstr(const std::filesystem::path& path);
std::string Utf8(BSTR text);

// Ends the program with a message on standard error.
[[noreturn]] void Fail(const std::string& what);

// The folder the sets are written into; removed by RemoveSets.
std::filesystem::path SetsFolder();
void RemoveSets() noexcept;

}  // namespace tq::bench
