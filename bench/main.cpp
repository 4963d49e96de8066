// tq_bench: generates mapping sets, checks that a small one loads and answers as generated,
// then runs the cases that the command line selects.
#include <benchmark/benchmark.h>

#include "bench_cases.h"
#include "sets.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    // Every set is checked on first use; this one fails fast, before any timing, when the
    // generator and the component disagree.
    static_cast<void>(tq::bench::SetOf(3, 20));
    tq::bench::RegisterLoadCases();
    tq::bench::RegisterQueryCases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tq::bench::RemoveSets();
    return 0;
}
