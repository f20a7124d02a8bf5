#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of their own, then runs each from its regression corpus for a fixed time
# (BRISVANE_FUZZ_SECONDS, 60 by default). Fails on any report: a crash, a sanitizer finding, a
# hang, or a failed invariant. Inputs that fail are kept in $BRISVANE_FUZZ_ARTIFACTS (default
# build-fuzz/artifacts) and printed in base64 at the end, with the report, so that a CI log alone
# is enough to replay them; add each, once mended, to the target's folder in fuzz/corpus/.
# The random seed is fixed (BRISVANE_FUZZ_SEED, 1 by default), so a run can be repeated.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${BRISVANE_FUZZ_SECONDS:-60}"
seed="${BRISVANE_FUZZ_SEED:-1}"
artifacts="${BRISVANE_FUZZ_ARTIFACTS:-$build/artifacts}"

"$root/scripts/deps.sh" build fuzz
. "$root/scripts/ccache.sh"
launcher=("${ccache_options[@]}")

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

failed=()

# Per target: its corpus folder and the largest input: each takes inputs up to the product's own
# size limits (64 KB of state text and the 9 bytes around it, a 1 MiB feed body, a 2 MiB file).
# Any input slower than a second fails, and so does any report of a slow unit. The state target
# tries lengths up to its limit from the start (its inputs are small enough to do so quickly).
for entry in StateBlobFuzzer:state:65545 FeedFuzzer:feed:1048576 StateFileFuzzer:statefile:2097152; do
    IFS=: read -r target corpus max_len <<< "$entry"
    mkdir -p "$work/$corpus"
    echo "== $target for ${seconds} s, seed $seed"

    limits=(-timeout=1 -max_len="$max_len" -report_slow_units=1)
    [ "$target" = StateBlobFuzzer ] && limits+=(-len_control=0)

    if ! "$build/fuzz/$target" -seed="$seed" -max_total_time="$seconds" "${limits[@]}" -rss_limit_mb=4096 \
             -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 \
             -artifact_prefix="$artifacts/$target-" "$work/$corpus" "$root/fuzz/corpus/$corpus" \
             2>&1 | tee "$work/$target.log" \
         || grep -q "^Slowest unit:" "$work/$target.log"; then
        echo "== $target FAILED (input kept under $artifacts)"
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -eq 0 ]; then
    echo "== Fuzzing: no findings"
    exit 0
fi

# The findings again, at the end of the log where they are read first.
for target in "${failed[@]}"; do
    echo
    echo "== Finding of $target"
    grep -E -A 12 "^Invariant failed|ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error:|^SUMMARY:|^Slowest unit:" \
        "$work/$target.log" | head -n 60 || true

    for input in "$artifacts/$target"-*; do
        [ -f "$input" ] || continue
        echo "-- input $input ($(stat -c %s "$input") bytes), base64:"
        head -c 65536 "$input" | base64 -w 120
    done
done

echo
echo "== Fuzzing FAILED: ${failed[*]}"
exit 1
