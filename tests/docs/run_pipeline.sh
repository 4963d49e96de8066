#!/bin/sh
# Runs the pipeline that docs/tqmigrate.md shows under "In a pipeline" (and the README shows
# the same line) with the built tqmigrate first on the PATH, in a folder of its own, and checks
# what comes out of jq: one line for each line of names.tsv.
#
#   run_pipeline.sh DOCUMENT README PROGRAM_FOLDER WORK_FOLDER
set -eu
document=$1
readme=$2
programs=$(cd "$3" && pwd)
work=$4

# The first line of the first sh block after the heading.
first_sh_line() {
    awk -v heading="$2" '
        $0 == heading { inside = 1; next }
        inside && /^```sh/ { getline; print; exit }
    ' "$1"
}
pipeline=$(first_sh_line "$document" "#### In a pipeline")
shown=$(first_sh_line "$readme" "### tqmigrate in pipelines")
if [ -z "$pipeline" ]; then
    echo "FAIL: $document shows no pipeline"
    exit 1
fi
if [ "$pipeline" != "$shown" ]; then
    echo "FAIL: the README shows another pipeline: $shown"
    exit 1
fi
# tqmigrate query --help shows it too.
if ! "$programs/tqmigrate" query --help | grep -qxF "  $pipeline"; then
    echo "FAIL: tqmigrate query --help shows another pipeline"
    exit 1
fi
command -v jq >/dev/null || { echo "FAIL: jq is missing (scripts/bootstrap.sh installs it)"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cd "$work"
printf '{ FileName "rev1" }\n' > load.txt
printf 'Version "1"\nClass "Belt" MapsTo "Conveyor" { Route "Width" MapsTo "Span" }\n{ Enum "Speed" MapsTo "BeltSpeed" }\n' > rev1.txt
# A third column that cut leaves out, a line that is no query, and one that nothing maps.
printf 'class\tBelt\tthe conveyor of hall 1\nenum\tSpeed\tits speed\ncolour\tRed\tno query\nclass\tMotor\tnot in the files\n' > names.tsv

echo "\$ $pipeline"
answers=$(PATH="$programs:$PATH" sh -c "$pipeline")
printf '%s\n' "$answers"
expected=$(printf 'Conveyor\nBeltSpeed\n-\n-')
if [ "$answers" != "$expected" ]; then
    echo "FAIL: expected"
    printf '%s\n' "$expected"
    exit 1
fi
echo "the pipeline answered every line"
