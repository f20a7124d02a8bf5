#!/usr/bin/env bash
# Installs the Debian packages of the named groups; each script asks only for what its stage needs.
# Safe to run again.
#
#   scripts/deps.sh [group...]      (no group: build and test, the ordinary build and test run)
#
#   build     compilers, CMake, ccache, the framework and the libraries it links; GoogleTest and
#             Google Benchmark, which the default configure builds against
#   test      the virtual X display the test suite runs under
#   ardour    Debian's Ardour 7, for the session test (label "host"; skipped when it is missing)
#   fuzz      clang 14 and its libFuzzer and sanitizer run-times
#   format    clang-format 14, the version the style is checked with
#   windows   the MinGW-w64 cross compilers, GoogleTest's sources, Wine and a virtual X display
set -euo pipefail

build=(
    build-essential cmake pkg-config ccache patch
    juce-modules-source
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libasound2-dev libcurl4-openssl-dev
    libjpeg-dev libpng-dev zlib1g-dev libexpat1-dev
    rapidjson-dev
    libgtest-dev libgmock-dev libbenchmark-dev
)

test=(
    xvfb xauth
)

ardour=(
    ardour
)

fuzz=(
    clang-14 libclang-rt-14-dev
)

format=(
    clang-format-14
)

windows=(
    build-essential cmake dpkg-dev ccache
    juce-modules-source googletest rapidjson-dev
    mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    wine64 wine xvfb xauth
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build test)

packages=()
for group in "${groups[@]}"; do
    case "$group" in
        build) packages+=("${build[@]}") ;;
        test) packages+=("${test[@]}") ;;
        ardour) packages+=("${ardour[@]}") ;;
        fuzz) packages+=("${fuzz[@]}") ;;
        format) packages+=("${format[@]}") ;;
        windows) packages+=("${windows[@]}") ;;
        *) echo "deps.sh: unknown package group: $group" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

# One name once, in the order first asked for.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
