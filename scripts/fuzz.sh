#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer harness in parallel for the given number of
# seconds (default 60), each on a scratch copy of its seed corpus, so that new inputs never
# land in the source tree. Exits non-zero when any harness finds a crash, a leak, a timeout
# or an out-of-memory. Crash inputs and each harness's log stay in the scratch folder, whose
# path is printed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-60}

harnesses=(
    load_file_parser_fuzzer
    mapping_file_parser_fuzzer
    load_mapping_files_fuzzer
    route_text_fuzzer
    map_route_fuzzer
    check_fuzzer
)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)" --target "${harnesses[@]}" fuzz_dictionary
# Written by the build from the parsers' lexicon (fuzz/mapping_dictionary.cpp).
dictionary="$root/build/fuzz/fuzz/mapping.dict"
if [[ ! -s $dictionary ]]; then
    echo "fuzz: the build wrote no dictionary at $dictionary" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tqfuzz-run.XXXXXX")
echo "fuzz: ${seconds} s per harness; corpora, logs and findings in $work"

# The harnesses keep their per-process scratch folders under TMPDIR: inside the run folder.
export TMPDIR="$work"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

pids=()
for harness in "${harnesses[@]}"; do
    mkdir -p "$work/$harness/corpus" "$work/$harness/findings"
    cp "$root/fuzz/corpus/$harness/"* "$work/$harness/corpus/"
    # Inputs larger than a few kilobytes only slow the search: real mapping files are of that
    # size, and every construct fits in much less. A run of one input over a second is a hang.
    (cd "$work/$harness/findings" &&
        "$root/build/fuzz/bin/$harness" "$work/$harness/corpus" \
            -dict="$dictionary" -max_len=4096 -timeout=5 -rss_limit_mb=2048 \
            -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/$harness/findings/" \
            >"$work/$harness/log" 2>&1) &
    pids+=($!)
done

failed=0
for index in "${!harnesses[@]}"; do
    harness=${harnesses[$index]}
    if wait "${pids[$index]}"; then
        status=ok
    else
        status=FAILED
        failed=1
    fi
    executed=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$harness/log" | awk '{print $2}' || true)
    coverage=$(grep -o 'cov: [0-9]*' "$work/$harness/log" | tail -1 | awk '{print $2}' || true)
    echo "fuzz: $harness $status executions=${executed:-?} coverage=${coverage:-?}"
    if [[ $status == FAILED ]]; then
        tail -n 40 "$work/$harness/log"
        ls "$work/$harness/findings"
    fi
done
exit "$failed"
