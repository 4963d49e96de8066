#!/usr/bin/env bash
# Builds the release packages from the sources, each target in a build folder of its own, and
# puts them into build/packages:
#   tqmigrationsvcs_<version>_amd64.deb      the POSIX target, installed under /usr
#   tqmigrationsvcs-<version>-win64.zip      the Windows target: the DLL, the type library,
#                                            the header and IDL, tqmigrate.exe, README.txt
#   scripts/package.sh [posix] [windows]     (both when none is named)
# The tests that unpack and use them are tests/packaging/*.sh; scripts/test.sh runs them.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/bootstrap.sh"

targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(posix windows)
fi

jobs=$(nproc 2>/dev/null || echo 2)
out="$root/build/packages"
mkdir -p "$out"
for target in "${targets[@]}"; do
    case "$target" in
    posix | windows) ;;
    *)
        echo "package.sh: no such target: $target (posix or windows)" >&2
        exit 2
        ;;
    esac
    preset="package-$target"
    echo "=== package $target ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    rm -rf "$root/build/$preset/packages"
    if [[ $target == posix ]]; then rm -f "$out"/*.deb; else rm -f "$out"/*.zip; fi
    cpack --preset "$preset"
    find "$root/build/$preset/packages" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) \
        -exec cp {} "$out/" \; -exec basename {} \;
done
