// Loading: whole sets through LoadRevisionMappingFiles, one file through the parser alone,
// the same bytes through the file reader, and a plain read of them, which is the floor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <tqplatform/oletext.h>
#include <tqxmlutils/tqxmlutils.h>

#include "allocation_counter.h"
#include "bench_cases.h"
#include "main/main.h"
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
void TimeLoads(benchmark::State& state, const GeneratedSet& set) {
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

void Load(benchmark::State& state, int revisions, int classes) {
    TimeLoads(state, SetOf(revisions, classes).Set);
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

// A plain read and a straightforward decode of the UTF-8 into UTF-16 in one loop: what any
// reader of the file's characters must do at least. The generated files are well formed, so
// the loop has no error path.
void ReadDecode(benchmark::State& state, int classes) {
    const GeneratedSet& set = SetOf(1, classes).Set;
    std::vector<OLECHAR> units;
    for (auto _ : state) {
        const std::string text = ReadWhole(set.MappingFiles.front());
        units.resize(text.size());
        std::size_t count = 0;
        for (std::size_t at = 0; at < text.size();) {
            const auto lead = static_cast<unsigned char>(text[at]);
            if (lead < 0x80U) {
                units[count++] = lead;
                ++at;
                continue;
            }
            const std::size_t length = lead >= 0xF0U ? 4 : lead >= 0xE0U ? 3 : 2;
            std::uint32_t code = lead & (0x7FU >> length);
            for (std::size_t next = 1; next < length && at + next < text.size(); ++next) {
                code = (code << 6U) | (static_cast<unsigned char>(text[at + next]) & 0x3FU);
            }
            at += length;
            if (code >= 0x10000U) {
                code -= 0x10000U;
                units[count++] = static_cast<OLECHAR>(0xD800U + (code >> 10U));
                code = 0xDC00U + (code & 0x3FFU);
            }
            units[count++] = static_cast<OLECHAR>(code);
        }
        benchmark::DoNotOptimize(units.data());
        benchmark::DoNotOptimize(count);
    }
    SetFileBytes(state, set);
}

// Heap bytes the loaded store holds (live after the load, the service alive) and the highest
// count during the load.
void MeasureMemory(benchmark::State& state, const GeneratedSet& set) {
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

void Memory(benchmark::State& state, int revisions, int classes) {
    MeasureMemory(state, SetOf(revisions, classes).Set);
}

// One revision's classes as a file each, or all in one file; made on first use and checked to
// load into one revision holding every class.
const GeneratedSet& SplitSetOf(int classes, RevisionLayout layout) {
    static std::map<std::pair<int, RevisionLayout>, GeneratedSet> sets;
    const auto key = std::make_pair(classes, layout);
    if (auto found = sets.find(key); found != sets.end()) {
        return found->second;
    }
    const std::string folder =
        (layout == RevisionLayout::OneFile ? "whole" : "split") + std::to_string(classes);
    GeneratedSet set = GenerateSplitRevision(classes, layout, SetsFolder() / folder);
    ComPtr<ITQMigrationSvcs> service = NewService();
    if (service->LoadRevisionMappingFiles(PathBstr(set.LoadFile).Get()) != S_OK) {
        Fail("the split revision set " + set.LoadFile.string() + " does not load");
    }
    const CRevisionStore& store = MainInternals::Revisions(static_cast<Main&>(*service.Get()));
    if (store.size() != 1 || store[0].ClassMappings.size() != set.ClassMappings) {
        Fail("the split revision set " + set.LoadFile.string() + " loads into " +
             std::to_string(store.size()) + " revisions");
    }
    return sets.emplace(key, std::move(set)).first->second;
}

void LoadRevision(benchmark::State& state, int classes, RevisionLayout layout) {
    const GeneratedSet& set = SplitSetOf(classes, layout);
    TimeLoads(state, set);
    state.counters["files"] = static_cast<double>(set.MappingFiles.size());
}

// The split set's files read plainly, each opened and closed: what the system's calls for
// 16,000 files cost before any of their text is looked at.
void LoadSplitFloor(benchmark::State& state, int classes) {
    const GeneratedSet& set = SplitSetOf(classes, RevisionLayout::FilePerClass);
    for (auto _ : state) {
        for (const std::filesystem::path& file : set.MappingFiles) {
            std::string text = ReadWhole(file);
            benchmark::DoNotOptimize(text.data());
        }
    }
    SetLoadCounters(state, set);
    state.counters["files"] = static_cast<double>(set.MappingFiles.size());
}

void MemoryOfRevision(benchmark::State& state, int classes, RevisionLayout layout) {
    MeasureMemory(state, SplitSetOf(classes, layout));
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
    for (const int classes : {1000, 10000}) {
        const std::string size = SizeName(1, classes);
        using Case = void (*)(benchmark::State&, int);
        const std::pair<const char*, Case> cases[] = {{"Parse/", Parse},
                                                      {"ReaderUnits/", ReaderUnits},
                                                      {"ReaderBlocks/", ReaderBlocks},
                                                      {"ReadPlain/", ReadPlain},
                                                      {"ReadDecode/", ReadDecode}};
        for (const auto& [name, function] : cases) {
            benchmark::RegisterBenchmark((std::string(name) + size).c_str(), function, classes)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    // One revision of small classes as a file per class, against the same classes in one file.
    constexpr int kSplitClasses = 16000;
    const std::string split_size = "classes:" + std::to_string(kSplitClasses);
    const std::pair<const char*, RevisionLayout> layouts[] = {
        {"LoadSplit/", RevisionLayout::FilePerClass}, {"LoadWhole/", RevisionLayout::OneFile}};
    for (const auto& [name, layout] : layouts) {
        benchmark::RegisterBenchmark((name + split_size).c_str(), LoadRevision, kSplitClasses,
                                     layout)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(
            ((layout == RevisionLayout::OneFile ? "MemoryWhole/" : "MemorySplit/") + split_size)
                .c_str(),
            MemoryOfRevision, kSplitClasses, layout)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("LoadSplitFloor/" + split_size).c_str(), LoadSplitFloor,
                                 kSplitClasses)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace tq::bench
