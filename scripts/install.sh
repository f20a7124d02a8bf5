#!/usr/bin/env bash
# Installs what the build needs, builds a Release of the plug-in, installs Brisvane.vst3 into
# ~/.vst3 and prints how a VST3 host sees the installed bundle.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISVANE_BUILD_DIR:-$root/build}"

"$root/scripts/deps.sh" build
. "$root/scripts/ccache.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${ccache_options[@]}"
cmake --build "$build" --target Brisvane_VST3 brisvane_vst3info -j "$(nproc)"

bundle="$build/Brisvane_artefacts/Release/VST3/Brisvane.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Brisvane.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Brisvane.vst3"
echo

"$build/tools/vst3info" "$HOME/.vst3/Brisvane.vst3"
