#!/usr/bin/env bash
# Builds and runs every test: the default preset, the sanitizer preset, a short run of the fuzz
# harnesses, then the Windows target under Wine.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/bootstrap.sh"

jobs=$(nproc 2>/dev/null || echo 2)
run_preset() {
    local preset=$1
    echo "=== preset $preset ==="
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
}

run_preset default
# clang-tidy over the project's sources: a bugprone-* or performance-* finding fails.
echo "=== clang-tidy ==="
"$root/scripts/tidy.sh"
run_preset asan

# The fuzz preset: the whole project built with clang under -Werror, then every harness run
# briefly on its seed corpus, so that a harness that no longer builds or crashes on its seeds
# shows here. The long runs are scripts/fuzz.sh with a longer time.
echo "=== preset fuzz ==="
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
"$root/scripts/fuzz.sh" 10

# The Windows leg runs in three Wine prefixes in its build folder: the unit tests', the script
# clients' and the installed package's (each of the last two with a registry of its own). Their servers are stopped at the end
# whatever the outcome, so that nothing is left running.
stop_wine() {
    local prefix
    for prefix in "$root/build/windows/wineprefix" "$root/build/windows/wineprefix-clients" \
        "$root/build/windows/wineprefix-consumers"; do
        WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    done
}
trap stop_wine EXIT
start=$(date +%s)
run_preset windows
echo "=== windows leg took $(($(date +%s) - start)) s ==="

# The release packages, built from the sources and then used from outside: the Debian package
# unpacked (never installed into the system), the zip unpacked and registered under Wine.
echo "=== release packages ==="
"$root/scripts/package.sh"
"$root/tests/packaging/check_debian_package.sh" "$root"/build/packages/*.deb
"$root/tests/packaging/check_windows_zip.sh" "$root"/build/packages/*.zip
echo "=== all tests passed ==="
