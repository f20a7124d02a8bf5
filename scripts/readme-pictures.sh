#!/usr/bin/env bash
# Renders the README's picture, docs/editor.png: the editor in the night and the studio faceplate,
# painted by the plug-in's own editor code (tools/readme) under a virtual X display. Run it after a
# change to how the editor looks, look at the result, and commit it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISVANE_BUILD_DIR:-$root/build}"

"$root/scripts/deps.sh" build test
. "$root/scripts/ccache.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${ccache_options[@]}"
cmake --build "$build" --target brisvane_readme_pictures -j "$(nproc)"

mkdir -p "$root/docs"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    "$build/tools/readme/brisvane_readme_pictures" "$root/docs/editor.png"
