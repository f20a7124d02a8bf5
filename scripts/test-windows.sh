#!/usr/bin/env bash
# Cross-builds the Windows VST3 (scripts/build-windows.sh), then, under Wine in a throw-away prefix
# inside the build folder and a virtual X display:
#   1. checks the module's exports and that it needs only Windows' own DLLs;
#   2. runs vst3info.exe on the bundle and fails unless a Windows host sees the right identity,
#      parameters with their default texts, programs, latency and a processed block;
#   3. runs the portable test suites and the Windows ones (ctest).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISVANE_WINDOWS_BUILD_DIR:-$root/build-windows}"

if [ "${1:-}" != "--under-display" ]; then
    "$root/scripts/build-windows.sh"
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "${BASH_SOURCE[0]}" --under-display
fi

export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installers in the prefix

# Wine's first start in a new prefix takes a while: done once per build folder.
trap 'wineserver -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Preparing the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi

# One Wine server for the whole run, so each test program starts quickly; it goes when we do.
wineserver -p

bundle="$build/Brisvane_artefacts/Release/VST3/Brisvane.vst3"
module="$bundle/Contents/x86_64-win/Brisvane.vst3"
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# --------------------------------------------------------------------------------------------------
echo "== The module"
[ -f "$module" ] || { echo "No module at $module"; exit 1; }
dump="$(x86_64-w64-mingw32-objdump -p "$module")"
grep -q "file format pei-x86-64" <<<"$dump" || fail "not a 64-bit Windows module"

for symbol in GetPluginFactory InitDll ExitDll; do
    if grep -Eq "^\s*\[ *[0-9]+\] ${symbol}$" <<<"$dump"; then echo "exports $symbol"; else fail "does not export $symbol"; fi
done

# Linked statically: every DLL it imports must be one of Windows' own (Wine has each in system32).
imports="$(awk '/DLL Name:/ { print $3 }' <<<"$dump" | sort -uf)"
echo "imports: $(tr '\n' ' ' <<<"$imports")"
system32="$WINEPREFIX/drive_c/windows/system32"
for dll in $imports; do
    [ -n "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ] || fail "needs a DLL that is not part of Windows: $dll"
done

# --------------------------------------------------------------------------------------------------
echo
echo "== vst3info.exe on the bundle"
probe="$(wine "$build/tools/vst3info.exe" "$(winepath -w "$bundle")" 2>&1 | tr -d '\r')" || fail "vst3info.exe failed"
echo "$probe"
echo

# The version the build was configured with (project(VERSION), written by CMake).
version="$(cat "$build/version.txt")"

expected=(
    "Name:        Brisvane"
    "Vendor:      Valmorin"
    "Version:     $version"
    "Categories:  Fx|EQ|Mastering"
    "Format:      VST3 effect"
    "Buses:       in 2 ch, out 2 ch"
    "Latency:     4 samples at 48 kHz"
    "Has editor:  yes"
    # The 14 parameters and the host's program-list parameter the wrapper adds.
    "Parameters:  15"
    "   0  Mode              Air"
    "   1  Brightness        35 %"
    "   2  Warmth            25 %"
    "   3  Tube Drive        30 %"
    "   4  Tube Bias         55 %"
    "   5  Tube Tone         50 %"
    "   6  Tube Mix          100 %"
    "   7  Depth             35 %"
    "   8  Phone Translate   0 %"
    "   9  Phone Check       Off"
    "  10  Mix               100 %"
    "  11  Output            0.0 dB"
    "  12  Ceiling           -0.3 dB"
    "  13  Bypass            Off"
    "  14  Program           Init"
    "Bypass:      Bypass"
    "Programs:    19"
    "   0  Init"
    "  18  Instagram Story Voice-over"
)

for line in "${expected[@]}"; do
    grep -Fxq -- "$line" <<<"$probe" || fail "vst3info.exe did not print: $line"
done

[ "$(grep -Ec '^ {2}[ 0-9][0-9]  ' <<<"$probe")" -eq $((15 + 19)) ] || fail "unexpected number of parameter and program lines"

# A block of a -12 dBFS sine comes out finite and audible (vst3info.exe also fails otherwise).
grep -Eq '^Block: +512 samples of a -12 dBFS sine, 2 ch, output peak -[0-9]+\.[0-9] dBFS$' <<<"$probe" \
    || fail "no processed block with a finite, audible output"

# --------------------------------------------------------------------------------------------------
echo "== Test suites under Wine"
cd "$build"
# Each test runs once. Only a start that Wine fails before the program runs (exit status 1, no
# output at all) is made again, by the test program's launcher (tests/windows/run-under-wine.sh);
# a test that runs and fails, fails.
ctest --output-on-failure -j "$(nproc)" || fail "test suites"

if [ "$failures" -ne 0 ]; then
    echo "$failures Windows check(s) failed"
    exit 1
fi

echo "Windows build checked under Wine"
