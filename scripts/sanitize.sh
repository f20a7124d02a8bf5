#!/usr/bin/env bash
# Builds the plug-in and the test suite under AddressSanitizer with UndefinedBehaviorSanitizer, and
# again under ThreadSanitizer, and runs the whole suite with each. A sanitizer report stops the test
# that caused it, so any report fails the run. Both runs always happen; the exit status is non-zero
# when either failed.
#
#   scripts/sanitize.sh                 both builds, in build-asan/ and build-tsan/
#   scripts/sanitize.sh address         only the AddressSanitizer + UndefinedBehaviorSanitizer run
#   scripts/sanitize.sh thread          only the ThreadSanitizer run
#
# Extra arguments after the first go to ctest (for example -R Stress).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# No Ardour: its session test is left to the regular run (see below).
"$root/scripts/deps.sh" build test
. "$root/scripts/ccache.sh"

case "${1:-all}" in
    all) runs=(address thread) ;;
    address | thread) runs=("$1") ;;
    *) echo "usage: $0 [all|address|thread] [ctest arguments...]" >&2; exit 2 ;;
esac
shift || true

# Reports stop the process at once (abort, so ctest sees the test fail), with a stack trace.
common="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
# intercept_tls_get_addr=0: GCC 12's runtime guesses the bounds of a dynamically loaded library's
# thread-local block from the block's address (a layout glibc dropped in 2.25). When the block
# happens to start 16 bytes into a page, it reads two unrelated words as the block's start and
# size, and the leak check at exit crashes scanning that range ("Tracer caught signal 11", a
# "DTLS" range such as 0x12f5-0x7000023f7). Without the guess, the leak check still counts the
# blocks glibc's loader allocates, thread-local ones among them, as reachable and scans them.
export ASAN_OPTIONS="$common:detect_leaks=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="$common:suppressions=$root/scripts/ubsan.supp"
export TSAN_OPTIONS="$common:second_deadlock_stack=1"

status=0

for run in "${runs[@]}"; do
    if [ "$run" = address ]; then
        # float-cast-overflow is not part of GCC's "undefined": a float or double out of an
        # integer's range (NaN among them) converted to that integer.
        sanitizers="address,undefined,float-cast-overflow"
        build="$root/build-asan"
    else
        sanitizers="thread"
        build="$root/build-tsan"
    fi

    echo "=== $sanitizers: building in $build"
    start=$SECONDS
    # Only what the suite runs: the tests and the bundle they load.
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRISVANE_SANITIZE="$sanitizers" \
        -DBRISVANE_BUILD_BENCHMARKS=OFF -DBRISVANE_BUILD_TOOLS=OFF "${ccache_options[@]}"
    cmake --build "$build" --target brisvane_tests -j "$jobs"
    built=$SECONDS

    echo "=== $sanitizers: running the suite"
    # The same stable display as the regular test command (see scripts/test.sh). The Ardour session
    # test (label "host") is left to the regular run: an instrumented bundle cannot be loaded into
    # Ardour's own, uninstrumented process.
    if (cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
            ctest --output-on-failure -j "$jobs" -LE host "$@"); then
        result=passed
    else
        result=FAILED
        status=1
    fi

    echo "=== $sanitizers: $result (build $((built - start)) s, tests $((SECONDS - built)) s)"
done

exit $status
