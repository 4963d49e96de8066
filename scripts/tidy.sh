#!/usr/bin/env bash
# clang-tidy with the repository's .clang-tidy over the project's own sources: each translation
# unit of a configured build's compile database (build/default unless another build folder is
# named) that lies in one of the project's folders, once, as many at a time as there are cores.
#
# The run fails on any finding of the groups .clang-tidy's WarningsAsErrors names (bugprone-*,
# performance-*) and on any source clang cannot parse. By default only those groups run, so
# that a clean run prints one line; --all runs every group .clang-tidy configures and shows
# the findings of the others as well, without failing on them.
#
# What clang-tidy said of a source is kept in the build folder (tidy/cache), under a digest of
# the source as preprocessed with its comments, its compile, the checks and clang-tidy's
# version: a source whose digest is unchanged is not checked again.
#
# A folder of the Windows cross build (whose compiler is MinGW-w64's g++) is checked as clang
# compiles for that target, with the cross compiler's C++ library headers. Without a folder
# named, build/default is checked and then, when build/windows is configured, the sources only
# it compiles (platform/src/windows/); scripts/tidy.sh build/windows checks all it compiles.
#
#   scripts/tidy.sh [--all] [build-folder]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

all_groups=false
build=
for argument in "$@"; do
    case $argument in
        --all) all_groups=true ;;
        -*)
            echo "usage: scripts/tidy.sh [--all] [build-folder]" >&2
            exit 2
            ;;
        *) build=$argument ;;
    esac
done

checks=$(clang-tidy --dump-config | python3 "$root/scripts/tidy_support.py" checks "$all_groups")
check_build() {
    if [[ ! -f $1/compile_commands.json ]]; then
        echo "tidy: $1/compile_commands.json is missing: configure that build first" >&2
        return 1
    fi
    python3 "$root/scripts/tidy_support.py" run "$root" "$(cd "$1" && pwd)" "$checks" "${@:2}"
}

if [[ -n $build ]]; then
    check_build "$build"
    exit
fi
status=0
check_build build/default || status=1
if [[ -f build/windows/compile_commands.json ]]; then
    check_build build/windows "$root/build/default" || status=1
fi
exit "$status"
