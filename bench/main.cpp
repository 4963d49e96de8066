// tq_bench: generates mapping sets, checks that a small one loads and answers as generated,
// then runs the cases that the command line selects.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_cases.h"
#include "sets.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    // No case reaches the registry of the user who runs the benchmarks: the registry cases
    // choose files of their own, and everything else finds this one, empty.
    setenv("TQ_REGISTRY_FILE", (tq::bench::SetsFolder() / "registry.unused").c_str(), 1);
    // Every set is checked on first use; this one fails fast, before any timing, when the
    // generator and the component disagree.
    static_cast<void>(tq::bench::SetOf(3, 20));
    tq::bench::RegisterLoadCases();
    tq::bench::RegisterQueryCases();
    tq::bench::RegisterRegistryCases();
    tq::bench::RegisterModelCases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tq::bench::RemoveSets();
    return 0;
}
