#!/usr/bin/env bash
# The Windows release zip, checked from outside as a Windows user would use it: unpacked into a
# scratch folder, its DLL registered with regsvr32 from there under Wine (in a Wine prefix of
# this test's own), driven by a VBScript client, its tqmigrate.exe run, then unregistered.
#   tests/packaging/check_windows_zip.sh ZIP
set -euo pipefail

zip=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch="$root/build/packages/check-windows"
wine_prefix="$scratch-wineprefix"
wine_run=("$root/scripts/wine-run.sh" "$wine_prefix")
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
windows_path() {
    local path=$1
    echo "Z:${path//\//\\}"
}

unzip -q "$zip" -d "$scratch"
release="$scratch/$(basename "$zip" .zip)"
[[ -d "$release" ]] || fail "the zip holds no folder $(basename "$release")"
for file in bin/TQMigrationSvcs.dll bin/tqmigrate.exe lib/TQMigrationSvcs.tlb \
    include/tqmigrationsvcs/TQMigrationSvcs.h include/tqmigrationsvcs/TQMigrationSvcs.idl \
    include/tqplatform/automation.h lib/cmake/TQMigrationSvcs/TQMigrationSvcsConfig.cmake \
    share/doc/tqmigrationsvcs/docs/tqmigrate.md share/doc/tqmigrationsvcs/examples/plant/load.txt \
    README.txt; do
    [[ -f "$release/$file" ]] || fail "the zip lacks $file"
done
grep -q "regsvr32 TQMigrationSvcs.dll" "$release/README.txt" || fail "README.txt has no regsvr32 step"
grep -q $'\r$' "$release/README.txt" || fail "README.txt has no CR LF line ends"

# The examples are loaded from a copy: loading writes its log beside the load file.
cp -r "$release/share/doc/tqmigrationsvcs/examples/plant" "$scratch/plant"
dll=$(windows_path "$release/bin/TQMigrationSvcs.dll")
load_file=$(windows_path "$scratch/plant/load.txt")

"${wine_run[@]}" regsvr32 /s "$dll" || fail "regsvr32 /s $dll"
output=$("${wine_run[@]}" cscript //nologo "$(windows_path "$here/package_client.vbs")" \
    "$load_file" "$dll" 2>&1) || true
echo "$output"
[[ "$output" =~ [1-9][0-9]*\ passed,\ 0\ failed ]] && [[ "$output" != *FAIL* ]] ||
    fail "the VBScript client of the registered zip"

"${wine_run[@]}" regsvr32 /u /s "$dll" || fail "regsvr32 /u /s $dll"
after=$("${wine_run[@]}" cscript //nologo "$(windows_path "$root/tests/clients/unregistered.vbs")" 2>&1) || true
[[ "$after" =~ [1-9][0-9]*\ passed,\ 0\ failed ]] && [[ "$after" != *FAIL* ]] ||
    fail "the component is still reachable after regsvr32 /u: $after"

# tqmigrate.exe needs no registration: it loads the DLL beside it.
rm -f "$scratch/plant/MigrationRevision.log"
loaded=$("${wine_run[@]}" "$(windows_path "$release/bin/tqmigrate.exe")" load "$load_file" 2>&1) ||
    fail "tqmigrate.exe load: $loaded"
echo "$loaded"
[[ "$loaded" == *"summary: files 3, revisions 3, classes 9"* ]] || fail "tqmigrate.exe loaded nothing"
version=$("${wine_run[@]}" "$(windows_path "$release/bin/tqmigrate.exe")" --version 2>&1)
[[ "$version" == "tqmigrate 38.0"* ]] || fail "tqmigrate.exe --version: $version"
echo "the Windows zip served its client"
