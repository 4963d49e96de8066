#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix, headless and quiet:
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is created on first use; concurrent callers wait for one another while it is.
set -euo pipefail

prefix=$1
shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$prefix"
if [[ ! -f "$prefix/.tq-ready" ]]; then
    (
        flock 9
        if [[ ! -f "$prefix/.tq-ready" ]]; then
            wineboot --init >/dev/null 2>&1 || true
            wineserver -w
            touch "$prefix/.tq-ready"
        fi
    ) 9>"$prefix.lock"
fi

exec wine "$@"
