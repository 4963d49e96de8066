// Loading: whole sets through LoadRevisionMappingFiles, one file through the parser alone,
// the same bytes through the file reader, and a plain read of them, which is the floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <string>

#include <tqxmlutils/tqxmlutils.h>

#include "allocation_counter.h"
#include "bench_cases.h"
#include "parser/mapping_file_parser.h"
#include "sets.h"

namespace tq::bench {

namespace {

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        Fail("cannot read " + path.string());
    }
    return text;
}

void SetLoadCounters(benchmark::State& state, const GeneratedSet& set) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(set.MappingBytes));
    state.counters["mappings"] = benchmark::Counter(static_cast<double>(set.Mappings()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["files"] = static_cast<double>(set.Shape.Revisions);
    state.counters["store_mappings"] = static_cast<double>(set.Mappings());
}

// A new service for every load, made and destroyed outside the timing, so that each load
// starts on an empty store as a host's first load does.
void Load(benchmark::State& state, int revisions, int classes) {
    const GeneratedSet& set = SetOf(revisions, classes).Set;
    const UniqueBstr path = PathBstr(set.LoadFile);
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<ITQMigrationSvcs> service = NewService();
        state.ResumeTiming();
        if (service->LoadRevisionMappingFiles(path.Get()) != S_OK) {
            state.SkipWithError("load failed");
            break;
        }
        state.PauseTiming();
        service.Reset();
        state.ResumeTiming();
    }
    SetLoadCounters(state, set);
}

void LoadFloor(benchmark::State& state, int revisions, int classes) {
    const GeneratedSet& set = SetOf(revisions, classes).Set;
    for (auto _ : state) {
        for (const std::filesystem::path& file : set.MappingFiles) {
            std::string text = ReadWhole(file);
            benchmark::DoNotOptimize(text.data());
        }
    }
    SetLoadCounters(state, set);
}

// The bytes of the set's single mapping file.
void SetFileBytes(benchmark::State& state, const GeneratedSet& set) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(set.MappingBytes));
}

ComPtr<itqXMLFileReader> OpenReader(const GeneratedSet& set) {
    ComPtr<itqXMLFileReader> reader;
    if (CreateXMLFileReader(PathBstr(set.MappingFiles.front()).Get(), reader.Put()) != S_OK) {
        Fail("cannot open " + set.MappingFiles.front().string());
    }
    return reader;
}

// The parser's own classes on one file into an empty store, as the loader does for a first
// file, without the load file and the revision log.
void Parse(benchmark::State& state, int classes) {
    const GeneratedSet& set = SetOf(1, classes).Set;
    for (auto _ : state) {
        ComPtr<itqXMLFileReader> reader = OpenReader(set);
        CCharacterSource source(reader.Get());
        CRevisionStore store;
        CMappingFileParser parser(source, store);
        parser.Parse();
        benchmark::DoNotOptimize(parser.Revisions.size());
        reader->Close();
    }
    SetFileBytes(state, set);
}

// Every unit through ReadChars one at a time, as the parser's character source asks for them.
void ReaderUnits(benchmark::State& state, int classes) {
    const GeneratedSet& set = SetOf(1, classes).Set;
    for (auto _ : state) {
        ComPtr<itqXMLFileReader> reader = OpenReader(set);
        std::size_t units = 0;
        while (!reader->IsEOF()) {
            OLECHAR unit = 0;
            LONG read = 0;
            if (FAILED(reader->ReadChars(&unit, 1, &read)) || read == 0) {
                break;
            }
            ++units;
        }
        benchmark::DoNotOptimize(units);
        reader->Close();
    }
    SetFileBytes(state, set);
}

// The same reader asked for blocks: what reading costs without a call per unit.
void ReaderBlocks(benchmark::State& state, int classes) {
    const GeneratedSet& set = SetOf(1, classes).Set;
    for (auto _ : state) {
        ComPtr<itqXMLFileReader> reader = OpenReader(set);
        OLECHAR block[4096];
        std::size_t units = 0;
        while (!reader->IsEOF()) {
            LONG read = 0;
            if (FAILED(reader->ReadChars(block, 4096, &read)) || read == 0) {
                break;
            }
            units += static_cast<std::size_t>(read);
        }
        benchmark::DoNotOptimize(units);
        reader->Close();
    }
    SetFileBytes(state, set);
}

void ReadPlain(benchmark::State& state, int classes) {
    const GeneratedSet& set = SetOf(1, classes).Set;
    for (auto _ : state) {
        std::string text = ReadWhole(set.MappingFiles.front());
        benchmark::DoNotOptimize(text.data());
    }
    SetFileBytes(state, set);
}

// Heap bytes the loaded store holds (live after the load, the service alive) and the highest
// count during the load.
void Memory(benchmark::State& state, int revisions, int classes) {
    const GeneratedSet& set = SetOf(revisions, classes).Set;
    const UniqueBstr path = PathBstr(set.LoadFile);
    std::size_t held = 0;
    std::size_t peak = 0;
    for (auto _ : state) {
        ComPtr<ITQMigrationSvcs> service = NewService();
        const std::size_t before = LiveHeapBytes();
        ResetPeakHeapBytes();
        if (service->LoadRevisionMappingFiles(path.Get()) != S_OK) {
            state.SkipWithError("load failed");
            break;
        }
        held = LiveHeapBytes() - before;
        peak = PeakHeapBytes() - before;
    }
    const auto mappings = static_cast<double>(set.Mappings());
    state.counters["store_bytes"] = static_cast<double>(held);
    state.counters["bytes_per_mapping"] = static_cast<double>(held) / mappings;
    state.counters["bytes_per_class"] =
        static_cast<double>(held) / static_cast<double>(set.ClassMappings);
    state.counters["peak_bytes_per_mapping"] = static_cast<double>(peak) / mappings;
    state.counters["store_mappings"] = mappings;
}

// Tiny files, each one class of the same version, against the same classes in one file: a
// load whose cost grows with the store read so far, not with the file read, shows here.
struct TinySet {
    std::filesystem::path LoadFile;
    std::uintmax_t MappingBytes = 0;
};

const TinySet& TinySetOf(int files, int classes) {
    static std::map<std::pair<int, int>, TinySet> made;
    TinySet& set = made[{files, classes}];
    if (!set.LoadFile.empty()) {
        return set;
    }
    const std::filesystem::path folder =
        SetsFolder() / ("tiny_" + std::to_string(files) + "_" + std::to_string(classes));
    std::filesystem::create_directories(folder);
    std::string load_text = "{\n";
    const int classes_per_file = classes / files;
    for (int file = 0; file < files; ++file) {
        std::string text = "Version \"1\"\n";
        for (int index = 0; index < classes_per_file; ++index) {
            const std::string number = std::to_string(file * classes_per_file + index);
            text += "Class \"C";
            text += number;
            text += "\" MapsTo \"D";
            text += number;
            text += "\" Route \"r\" MapsTo \"s\" }\n";
        }
        const std::string name = "t" + std::to_string(file);
        std::ofstream(folder / (name + ".txt"), std::ios::binary) << text;
        set.MappingBytes += text.size();
        load_text += "    FileName \"" + name + "\"\n";
    }
    load_text += "}\n";
    std::ofstream(folder / "load.txt", std::ios::binary) << load_text;
    set.LoadFile = folder / "load.txt";
    return set;
}

void LoadTiny(benchmark::State& state, int files, int classes) {
    const TinySet& set = TinySetOf(files, classes);
    const UniqueBstr path = PathBstr(set.LoadFile);
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<ITQMigrationSvcs> service = NewService();
        state.ResumeTiming();
        if (service->LoadRevisionMappingFiles(path.Get()) != S_OK) {
            state.SkipWithError("load failed");
            break;
        }
        state.PauseTiming();
        service.Reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(set.MappingBytes));
    state.counters["files"] = static_cast<double>(files);
    state.counters["classes"] = benchmark::Counter(static_cast<double>(classes),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

std::string SizeName(int revisions, int classes) {
    return "revisions:" + std::to_string(revisions) + "/classes:" + std::to_string(classes);
}

}  // namespace

void RegisterLoadCases() {
    // Revisions swept at a fixed file size, file size swept at a fixed count, and the diagonal
    // of 10,000 classes in all, in 1, 10 and 100 files.
    const std::pair<int, int> sizes[] = {{1, 100},  {3, 100},   {10, 100},  {30, 100},  {100, 100},
                                         {1, 1000}, {1, 10000}, {10, 1000}, {10, 10000}};
    for (const auto& [revisions, classes] : sizes) {
        const std::string size = SizeName(revisions, classes);
        benchmark::RegisterBenchmark(("Load/" + size).c_str(), Load, revisions, classes)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("LoadFloor/" + size).c_str(), LoadFloor, revisions, classes)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Memory/" + size).c_str(), Memory, revisions, classes)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const int files : {1, 16000}) {
        benchmark::RegisterBenchmark(
            ("LoadTiny/files:" + std::to_string(files) + "/classes:16000").c_str(), LoadTiny, files,
            16000)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const int classes : {1000, 10000}) {
        const std::string size = SizeName(1, classes);
        using Case = void (*)(benchmark::State&, int);
        const std::pair<const char*, Case> cases[] = {{"Parse/", Parse},
                                                      {"ReaderUnits/", ReaderUnits},
                                                      {"ReaderBlocks/", ReaderBlocks},
                                                      {"ReadPlain/", ReadPlain}};
        for (const auto& [name, function] : cases) {
            benchmark::RegisterBenchmark((std::string(name) + size).c_str(), function, classes)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace tq::bench
