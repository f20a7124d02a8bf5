#!/usr/bin/env bash
# Runs a Windows test program under Wine for ctest and for the test discovery (the test
# program's CROSSCOMPILING_EMULATOR).
#
# One case is retried, once: Wine failing to start the program at all. With eight and more Wine
# processes starting at once against one wine server on a busy machine, about one start in
# several thousand ends after 0.02 s with exit status 1 and no output, inside Wine's own start-up:
# a test program that starts takes at least 0.25 s and always prints GoogleTest's banner or its
# test list first. Such a start is made again, and the output says so. A program that ran and
# failed is never retried: its status and output reach ctest as they are.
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
