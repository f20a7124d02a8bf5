#!/usr/bin/env bash
# Runs a Windows test program under Wine for ctest and for the test discovery (the test
# program's CROSSCOMPILING_EMULATOR).
#
# One case is retried, once: Wine failing to start the program at all. Under a loaded machine,
# with many Wine processes starting at once against one wine server, a start now and then ends
# in a few hundredths of a second with exit status 1 and no output, before the Windows program
# runs (a started test program always prints GoogleTest's banner or its test list first). Such
# a start is made again, and said so on the output. A program that ran and failed is never
# retried: its status and output are ctest's as they are.
set -uo pipefail

output="$(mktemp)"
trap 'rm -f "$output"' EXIT

for start in 1 2; do
    wine "$@" 2>&1 | tee "$output"
    status=${PIPESTATUS[0]}

    if [ "$status" -ne 1 ] || [ -s "$output" ] || [ "$start" -eq 2 ]; then
        exit "$status"
    fi

    echo "run-under-wine: Wine did not start $1 (exit status $status, no output); starting it once more"
done
