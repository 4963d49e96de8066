#!/usr/bin/env bash
# Builds the benchmarks in the Release preset `bench`, runs every case once with JSON output
# and prints one table of the results beside their floors:
#   bench/run.sh [EXTRA BENCHMARK OPTIONS...]
# The JSON lands in build/bench/bench.json; extra options (a --benchmark_filter, say) are passed
# on to tq_bench.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/bootstrap.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset bench >/dev/null
cmake --build --preset bench --target tq_bench -j "$jobs" >/dev/null

json="$root/build/bench/bench.json"
# A short minimum time per case keeps the whole run to a few minutes; the loads of the largest
# sets run once or twice, which their size makes steady enough.
"$root/build/bench/bin/tq_bench" \
    --benchmark_min_time=0.2 \
    --benchmark_out="$json" --benchmark_out_format=json \
    "$@" >/dev/null
python3 "$root/bench/report.py" "$json"
