#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of their own, then runs each from its regression corpus for a fixed time
# (BRISVANE_FUZZ_SECONDS, 60 by default). Fails on any report: a crash, a sanitizer finding, a
# hang, or a failed invariant. Inputs that fail are kept in $BRISVANE_FUZZ_ARTIFACTS (default
# build-fuzz/artifacts); add each, once mended, to the target's folder in fuzz/corpus/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${BRISVANE_FUZZ_SECONDS:-60}"
artifacts="${BRISVANE_FUZZ_ARTIFACTS:-$build/artifacts}"

"$root/scripts/deps.sh"

packages=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" \
      -DBRISVANE_BUILD_FUZZERS=ON -DBRISVANE_BUILD_TESTS=OFF -DBRISVANE_BUILD_BENCHMARKS=OFF \
      -DBRISVANE_BUILD_TOOLS=OFF
cmake --build "$build" -j "$(nproc)" --target StateBlobFuzzer FeedFuzzer StateFileFuzzer

# Scratch space for the growing corpora and the update folder of the state-file target.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
mkdir -p "$artifacts"

# Leak checking stays off: the framework keeps function-local caches that live until exit.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

status=0

for pair in StateBlobFuzzer:state FeedFuzzer:feed StateFileFuzzer:statefile; do
    target="${pair%%:*}"
    corpus="${pair##*:}"
    mkdir -p "$work/$corpus"
    echo "== $target for ${seconds} s"

    if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=16384 \
             -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 \
             -artifact_prefix="$artifacts/$target-" "$work/$corpus" "$root/fuzz/corpus/$corpus"; then
        echo "== $target FAILED (input kept under $artifacts)"
        status=1
    fi
done

exit $status
