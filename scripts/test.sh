#!/usr/bin/env bash
# Builds and runs every test: the default preset, then the sanitizer preset.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/bootstrap.sh"

jobs=$(nproc 2>/dev/null || echo 2)
for preset in default asan; do
    echo "=== preset $preset ==="
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
echo "=== all tests passed ==="
