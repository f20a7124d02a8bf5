#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything (plug-in, tests, benchmarks, tools)
# and runs every test under a virtual X display.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISVANE_BUILD_DIR:-$root/build}"

# The suite includes the Ardour session test, so this stage installs Ardour.
"$root/scripts/deps.sh" build test ardour
. "$root/scripts/ccache.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${ccache_options[@]}"
cmake --build "$build" -j "$(nproc)"

# One virtual display for the whole run. -noreset keeps it as it is when a client disconnects:
# otherwise the server resets whenever its last client leaves, and a test that connects during
# the reset loses its connection (SIGPIPE) before it starts.
cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -j "$(nproc)"
