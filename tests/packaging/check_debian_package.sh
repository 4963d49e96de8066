#!/usr/bin/env bash
# The Debian release package, checked from outside without installing it into the system:
# unpacked into a scratch root with dpkg-deb -x, its tqmigrate run from there on the packaged
# examples (finding its component and libraries relative to itself), its component registered
# with its tqregsvr into a registry file of this test's own and reached by program identifier,
# and a host built against the packaged CMake package.
#   tests/packaging/check_debian_package.sh DEB
set -euo pipefail

deb=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch="$root/build/packages/check-debian"
rm -rf "$scratch"
mkdir -p "$scratch"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

field() {
    dpkg-deb --field "$deb" "$1"
}
[[ "$(field Package)" == tqmigrationsvcs ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == 38.0 ]] || fail "Version: $(field Version)"
[[ "$(field Architecture)" == amd64 ]] || fail "Architecture: $(field Architecture)"
[[ "$(field Depends)" == *libc6* ]] || fail "Depends names no C library: $(field Depends)"

dpkg-deb -x "$deb" "$scratch/root"
usr="$scratch/root/usr"
component=$(find "$usr/lib" -path '*/tqmigrationsvcs/TQMigrationSvcs.so' -type f)
[[ -n "$component" ]] || fail "the package holds no component"
for file in bin/tqmigrate bin/tqregsvr include/tqmigrationsvcs/TQMigrationSvcs.h \
    include/tqplatform/automation.h share/man/man1/tqmigrate.1 share/man/man1/tqregsvr.1 \
    share/doc/tqmigrationsvcs/examples/plant/load.txt share/doc/tqmigrationsvcs/docs/tqmigrate.md; do
    [[ -f "$usr/$file" ]] || fail "the package lacks /usr/$file"
done
[[ -n "$(find "$usr/lib" -name 'libtqplatform.so.38' -type l)" ]] || fail "no libtqplatform.so.38"
[[ -n "$(find "$usr/lib" -name tqmigrationsvcs.pc)" ]] || fail "no tqmigrationsvcs.pc"
# No file of the package may look for libraries in the build that made it.
if readelf -d "$usr/bin/tqmigrate" "$usr/bin/tqregsvr" "$component" | grep -i 'path' | grep -v 'ORIGIN'; then
    fail "a run path that is not relative to the file"
fi

cp -r "$usr/share/doc/tqmigrationsvcs/examples/plant" "$scratch/plant"
# Nothing of the build may help it find its pieces.
run() {
    env -u LD_LIBRARY_PATH TQ_REGISTRY_FILE="$scratch/registry" "$@"
}
loaded=$(run "$usr/bin/tqmigrate" load "$scratch/plant/load.txt" 2>&1) || fail "tqmigrate load: $loaded"
echo "$loaded"
[[ "$loaded" == *"summary: files 3, revisions 3, classes 9"* ]] || fail "tqmigrate loaded nothing"
version=$(run "$usr/bin/tqmigrate" --version)
echo "$version"
[[ "$version" == *"tqmigrate 38.0"* && "$version" == *"in $component"* ]] ||
    fail "tqmigrate --version does not name the packaged component"

run "$usr/bin/tqregsvr" "$component" || fail "tqregsvr $component"
answer=$(run "$usr/bin/tqmigrate" query --registered "$scratch/plant/load.txt" class Pump) ||
    fail "tqmigrate query --registered: $answer"
[[ "$answer" == RotodynamicPump ]] || fail "the registered component answered [$answer]"
run "$usr/bin/tqregsvr" /u "$component" || fail "tqregsvr /u $component"

# The packaged CMake package, found where the package was unpacked.
cmake -S "$usr/share/doc/tqmigrationsvcs/examples/host" -B "$scratch/host" -G Ninja \
    -DCMAKE_PREFIX_PATH="$usr" >/dev/null || fail "configuring the example host against the package"
cmake --build "$scratch/host" >/dev/null || fail "building the example host against the package"
run "$usr/bin/tqregsvr" "$component" >/dev/null
hosted=$(run "$scratch/host/tq_example_host" "$scratch/plant/load.txt" 2>&1) || fail "the example host: $hosted"
run "$usr/bin/tqregsvr" /u "$component" >/dev/null
[[ "$hosted" == *'MapClass("Pump") = "RotodynamicPump"'* ]] || fail "the example host: $hosted"
echo "the Debian package served its host"
