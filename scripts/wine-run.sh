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

# A program that ends badly says so with its status, so that a failure without any output of
# its own (Wine unable to start it, say) still leaves a trace in the test log.
status=0
wine "$@" || status=$?
if ((status != 0)); then
    echo "wine-run: $(basename "$1") ended with status $status" >&2
fi
exit "$status"
